// Interface of every file manager the virtual file system stacks: host directories and archives.
#pragma once

#include <string>

namespace Zenthic3D
{
class Stream;

// What an enumeration callback receives for one directory entry.
struct tDirectoryEntry
{
    const char* directory; // the directory path as the caller gave it
    const char* name;
    bool isFile;
    bool isDirectory;
};

// Returns true to go on, false to stop the enumeration.
using EnumerateCallback = bool (*)(const tDirectoryEntry& entry, void* userData);

class CVirtualFileMgr
{
public:
    virtual ~CVirtualFileMgr() = default;

    // A new stream with one reference owned by the caller, or null.
    virtual Stream* Open(const char* path, bool writable) = 0;
    // A new writable stream with one reference owned by the caller, or null.
    virtual Stream* Create(const char* path) = 0;
    virtual bool Exists(const char* path, bool wantFile, bool wantDirectory) = 0;
    // False when the callback stopped the walk.
    virtual bool Enumerate(const char* path, EnumerateCallback callback, void* userData) = 0;
    // The host path behind `path` for managers backed by host directories; false for the others.
    virtual bool GetHostPath(const char* /*path*/, std::string& /*hostPath*/) { return false; }
};
} // namespace Zenthic3D
