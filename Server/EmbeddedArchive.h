// The data archive linked into the executable: game headers and default data files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class CFileSystem;

extern "C" const uint8_t g_EmbeddedArchive[];
extern "C" const uint64_t g_EmbeddedArchiveSize;

// Mounts the archive after the managers already mounted, so files next to the executable win.
// An unreadable archive is dropped silently.
bool MountEmbeddedArchive(CFileSystem& fileSystem);
} // namespace Zenthic3D
