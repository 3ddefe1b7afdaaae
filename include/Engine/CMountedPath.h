// A directory of the host file system seen through the virtual file system.
#pragma once

#include <Engine/CVirtualFileMgr.h>

#include <string>

namespace Zenthic3D
{
class CMountedPath : public CVirtualFileMgr
{
public:
    // An empty base uses paths unchanged (relative to the working directory).
    explicit CMountedPath(const char* baseDirectory);

    Stream* Open(const char* path, bool writable) override;
    Stream* Create(const char* path) override;
    bool Exists(const char* path, bool wantFile, bool wantDirectory) override;
    bool Enumerate(const char* path, EnumerateCallback callback, void* userData) override;
    bool GetHostPath(const char* path, std::string& hostPath) override;

    const std::string& GetBaseDirectory() const { return m_BaseDirectory; }

private:
    std::string Join(const char* path) const;

    std::string m_BaseDirectory;
};
} // namespace Zenthic3D
