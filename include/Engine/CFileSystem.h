// The engine's one file system: stacks file managers, tried in mount order; owned by the context.
#pragma once

#include <Engine/CVirtualFileMgr.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Zenthic3D
{
class CFileSystem : public CVirtualFileMgr
{
public:
    CFileSystem() = default;
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;
    ~CFileSystem() override = default;

    // Takes ownership. Without a mount point the manager becomes the next root; otherwise it serves
    // paths whose first component is the mount point, and an exclusive one ends the search there.
    void Mount(CVirtualFileMgr* manager, const char* mountPoint = nullptr, bool exclusive = false);

    Stream* Open(const char* path, bool writable) override;
    Stream* Create(const char* path) override;
    bool Exists(const char* path, bool wantFile, bool wantDirectory) override;
    bool Enumerate(const char* path, EnumerateCallback callback, void* userData) override;
    // Whether `path`, with symbolic links and "." resolved on the host, lies inside `folder`. Both are
    // judged through the manager that holds `path` (or would create it); a path that no host
    // directory serves has no links to follow and passes.
    bool IsWithin(const char* path, const char* folder);
    // The host path that holds `path`, or where it would be created; false when no host directory
    // serves it.
    bool GetHostPath(const char* path, std::string& hostPath) override;

private:
    struct tMountPoint
    {
        std::unique_ptr<CVirtualFileMgr> manager;
        bool exclusive;
    };

    enum eAttempt
    {
        ATTEMPT_FAILED,    // try the next manager
        ATTEMPT_SUCCEEDED, // the search is over, with success
        ATTEMPT_STOPPED,   // the search is over, with failure
    };

    // Offers `path` to the managers it reaches, in lookup order: the mount points named by its first
    // component, then the roots. An exclusive mount point that fails ends the search.
    template <class Attempt> bool Dispatch(const char* path, Attempt&& attempt);
    // The host-backed manager that holds `path`, else the first that would create it; null for none.
    CVirtualFileMgr* FindHostManager(const char* path, std::string& hostPath);

    std::vector<std::unique_ptr<CVirtualFileMgr>> m_Roots;
    std::multimap<uint32_t, tMountPoint> m_MountPoints;
};
} // namespace Zenthic3D
