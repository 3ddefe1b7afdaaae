#include <Engine/CFileMgr.h>

#include <Engine/CStandardStream.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace Zenthic3D
{
Stream* CFileMgr::Create(const char* path)
{
    if (!path || path[0] == '\0')
        return nullptr;
    // Every prefix ending before a '/' is a parent; existing ones simply fail to be made again.
    std::string prefix(path);
    for (size_t slash = prefix.find('/', 1); slash != std::string::npos; slash = prefix.find('/', slash + 1))
        mkdir(prefix.substr(0, slash).c_str(), 0755);
    FILE* file = std::fopen(path, "wb+");
    if (!file)
        return nullptr;
    return new CStandardStream(file);
}
} // namespace Zenthic3D
