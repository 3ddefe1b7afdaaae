#include <Engine/CFileSystem.h>

#include <Engine/CRC32Hash.h>
#include <Engine/Stream.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace Zenthic3D
{
void CFileSystem::Mount(CVirtualFileMgr* manager, const char* mountPoint, bool exclusive)
{
    if (!manager)
        return;
    if (!mountPoint)
        m_Roots.emplace_back(manager);
    else
        m_MountPoints.emplace(CRC32Hash::Calculate(mountPoint),
                              tMountPoint{std::unique_ptr<CVirtualFileMgr>(manager), exclusive});
}

template <class Attempt> bool CFileSystem::Dispatch(const char* path, Attempt&& attempt)
{
    if (!path)
        return false;
    const char* relative = path[0] == '/' ? path + 1 : path;

    if (!m_MountPoints.empty())
    {
        // The first component names the mount point; "" and "//..." paths are keyed whole.
        const char* slash = std::strchr(relative, '/');
        size_t componentLength = slash ? static_cast<size_t>(slash - relative) : std::strlen(relative);
        uint32_t key = componentLength == 0 ? CRC32Hash::Calculate(relative)
                                            : CRC32Hash::Calculate(relative, componentLength);
        const char* rest = relative + componentLength;
        auto range = m_MountPoints.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
        {
            eAttempt result = attempt(*it->second.manager, rest);
            if (result == ATTEMPT_SUCCEEDED)
                return true;
            if (result == ATTEMPT_STOPPED || it->second.exclusive)
                return false;
        }
    }

    std::string rooted;
    const char* rootPath = path;
    if (path[0] != '/')
    {
        rooted = std::string("/") + path;
        rootPath = rooted.c_str();
    }
    for (auto& root : m_Roots)
    {
        eAttempt result = attempt(*root, rootPath);
        if (result == ATTEMPT_SUCCEEDED)
            return true;
        if (result == ATTEMPT_STOPPED)
            return false;
    }
    return false;
}

Stream* CFileSystem::Open(const char* path, bool writable)
{
    Stream* stream = nullptr;
    Dispatch(path,
             [&](CVirtualFileMgr& manager, const char* subPath)
             {
                 stream = manager.Open(subPath, writable);
                 return stream ? ATTEMPT_SUCCEEDED : ATTEMPT_FAILED;
             });
    return stream;
}

Stream* CFileSystem::Create(const char* path)
{
    Stream* stream = nullptr;
    Dispatch(path,
             [&](CVirtualFileMgr& manager, const char* subPath)
             {
                 stream = manager.Create(subPath);
                 return stream ? ATTEMPT_SUCCEEDED : ATTEMPT_FAILED;
             });
    return stream;
}

bool CFileSystem::Exists(const char* path, bool wantFile, bool wantDirectory)
{
    return Dispatch(
        path, [&](CVirtualFileMgr& manager, const char* subPath)
        { return manager.Exists(subPath, wantFile, wantDirectory) ? ATTEMPT_SUCCEEDED : ATTEMPT_FAILED; });
}

CVirtualFileMgr* CFileSystem::FindHostManager(const char* path, std::string& hostPath)
{
    CVirtualFileMgr* holder = nullptr;
    CVirtualFileMgr* creator = nullptr;
    std::string creatorPath;
    Dispatch(path,
             [&](CVirtualFileMgr& manager, const char* subPath)
             {
                 std::string candidate;
                 if (!manager.GetHostPath(subPath, candidate))
                     return ATTEMPT_FAILED;
                 struct stat info;
                 if (lstat(candidate.c_str(), &info) == 0)
                 {
                     holder = &manager;
                     hostPath = std::move(candidate);
                     return ATTEMPT_SUCCEEDED;
                 }
                 if (!creator)
                 {
                     creator = &manager;
                     creatorPath = std::move(candidate);
                 }
                 return ATTEMPT_FAILED;
             });
    if (holder)
        return holder;
    hostPath = std::move(creatorPath);
    return creator;
}

bool CFileSystem::GetHostPath(const char* path, std::string& hostPath)
{
    return FindHostManager(path, hostPath) != nullptr;
}

namespace
{
// realpath of the longest existing prefix of `path`, with the rest appended as written.
std::string Canonicalise(std::string path)
{
    std::string rest;
    for (;;)
    {
        if (char* real = realpath(path.empty() ? "." : path.c_str(), nullptr))
        {
            std::string result(real);
            std::free(real);
            if (!rest.empty() && result.back() == '/')
                result.pop_back();
            return result + rest;
        }
        // Only when the working directory itself has gone.
        if (path.empty() || path == "/")
            return path + rest;
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
        {
            rest = "/" + path + rest;
            path.clear();
            continue;
        }
        rest = path.substr(slash) + rest;
        path.erase(slash == 0 ? 1 : slash);
    }
}
} // namespace

bool CFileSystem::IsWithin(const char* path, const char* folder)
{
    std::string hostPath;
    CVirtualFileMgr* holder = FindHostManager(path, hostPath);
    if (!holder)
        return true;
    // The folder through the same manager: a folder spread over several roots is judged where the
    // file is.
    std::string hostFolder;
    Dispatch(folder,
             [&](CVirtualFileMgr& manager, const char* subPath)
             {
                 return &manager == holder && manager.GetHostPath(subPath, hostFolder) ? ATTEMPT_SUCCEEDED
                                                                                       : ATTEMPT_FAILED;
             });
    if (hostFolder.empty())
        return false;
    std::string resolvedPath = Canonicalise(std::move(hostPath));
    std::string resolvedFolder = Canonicalise(std::move(hostFolder));
    if (resolvedFolder.back() != '/')
        resolvedFolder += '/';
    return resolvedPath.compare(0, resolvedFolder.size(), resolvedFolder) == 0 ||
           resolvedPath + "/" == resolvedFolder;
}

namespace
{
struct tEnumeration
{
    const char* directory;
    EnumerateCallback callback;
    void* userData;
    std::set<std::string> reported;
};

// A name already reported by an earlier manager is hidden, as the earlier manager overrides it.
bool ForwardUnreported(const tDirectoryEntry& entry, void* userData)
{
    tEnumeration& enumeration = *static_cast<tEnumeration*>(userData);
    std::string name(entry.name ? entry.name : "");
    if (enumeration.reported.count(name))
        return true;
    tDirectoryEntry forwarded{enumeration.directory, entry.name, entry.isFile, entry.isDirectory};
    if (!enumeration.callback(forwarded, enumeration.userData))
        return false;
    enumeration.reported.insert(std::move(name));
    return true;
}
} // namespace

bool CFileSystem::Enumerate(const char* path, EnumerateCallback callback, void* userData)
{
    if (!path || !callback)
        return false;
    // Every manager contributes its names, so no attempt counts as the one success.
    tEnumeration enumeration{path, callback, userData, {}};
    bool stopped = false;
    Dispatch(path,
             [&](CVirtualFileMgr& manager, const char* subPath)
             {
                 if (manager.Enumerate(subPath, ForwardUnreported, &enumeration))
                     return ATTEMPT_FAILED;
                 stopped = true;
                 return ATTEMPT_STOPPED;
             });
    return !stopped;
}
} // namespace Zenthic3D
