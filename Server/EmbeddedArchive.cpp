#include <Server/EmbeddedArchive.h>

#include <Engine/CFileSystem.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CTARArchive.h>
#include <Engine/Strong.h>

#include <memory>

namespace Zenthic3D
{
bool MountEmbeddedArchive(CFileSystem& fileSystem)
{
    Strong<CMemoryStream> stream(
        new CMemoryStream(g_EmbeddedArchive, static_cast<size_t>(g_EmbeddedArchiveSize)));
    auto archive = std::make_unique<CTARArchive>();
    if (!archive->Read(stream.Get()))
        return false;
    fileSystem.Mount(archive.release());
    return true;
}
} // namespace Zenthic3D
