#include <Engine/CMountedPath.h>

#include <Engine/CFileMgr.h>
#include <Engine/CStandardStream.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace Zenthic3D
{
CMountedPath::CMountedPath(const char* baseDirectory) : m_BaseDirectory(baseDirectory ? baseDirectory : "") {}

std::string CMountedPath::Join(const char* path) const
{
    if (!path)
        path = "";
    if (m_BaseDirectory.empty())
        return path;
    if (path[0] == '/')
        ++path;
    std::string joined = m_BaseDirectory;
    char last = joined.back();
    if (last != '/' && last != '\\')
        joined += '/';
    joined += path;
    return joined;
}

Stream* CMountedPath::Open(const char* path, bool writable)
{
    std::string joined = Join(path);
    FILE* file = std::fopen(joined.c_str(), writable ? "r+b" : "rb");
    if (!file)
        return nullptr;
    // Linux opens directories for reading; they are not files here.
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))
    {
        std::fclose(file);
        return nullptr;
    }
    return new CStandardStream(file);
}

Stream* CMountedPath::Create(const char* path)
{
    return CFileMgr::Create(Join(path).c_str());
}

bool CMountedPath::Exists(const char* path, bool wantFile, bool wantDirectory)
{
    struct stat info;
    if (stat(Join(path).c_str(), &info) != 0)
        return false;
    return (S_ISDIR(info.st_mode) && wantDirectory) || (S_ISREG(info.st_mode) && wantFile);
}

bool CMountedPath::GetHostPath(const char* path, std::string& hostPath)
{
    hostPath = Join(path);
    return true;
}

bool CMountedPath::Enumerate(const char* path, EnumerateCallback callback, void* userData)
{
    std::string directory = Join(path);
    DIR* handle = opendir(directory.c_str());
    if (!handle)
        return true;
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    bool goOn = true;
    while (dirent* item = readdir(handle))
    {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        struct stat info;
        if (stat((directory + item->d_name).c_str(), &info) != 0)
            continue;
        tDirectoryEntry entry{path ? path : "", item->d_name, S_ISREG(info.st_mode), S_ISDIR(info.st_mode)};
        if (!callback(entry, userData))
        {
            goOn = false;
            break;
        }
    }
    closedir(handle);
    return goOn;
}
} // namespace Zenthic3D
