// Host file system helpers shared by the file managers.
#pragma once

#include <Engine/CVirtualFileMgr.h>

namespace Zenthic3D
{
class CFileMgr
{
public:
    using tDirectoryEntry = Zenthic3D::tDirectoryEntry;

    // Creates the missing parent directories (mode 0755) and opens the file empty for reading and
    // writing; a new stream owned by the caller, or null.
    static Stream* Create(const char* path);
};
} // namespace Zenthic3D
