#include <Server/EmbeddedArchive.h>

#include <Engine/CFileSystem.h>
#include <Engine/CMountedPath.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace Zenthic3D;

namespace
{
std::string ReadAll(CFileSystem& fileSystem, const char* path)
{
    Strong<Stream> stream(fileSystem.Open(path, false));
    if (!stream)
        return "<missing>";
    std::string contents(static_cast<size_t>(stream->GetLength()), '\0');
    stream->Read(contents.data(), contents.size());
    return contents;
}
} // namespace

TEST(EmbeddedArchive, IsAUstarArchiveOfTheDataFolder)
{
    ASSERT_GE(g_EmbeddedArchiveSize, 1024u);
    EXPECT_EQ(g_EmbeddedArchiveSize % 512, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_EmbeddedArchive) + 257, 5), "ustar");
    CFileSystem fileSystem;
    ASSERT_TRUE(MountEmbeddedArchive(fileSystem));
    EXPECT_EQ(ReadAll(fileSystem, "/vehiclecolours_iv.conf"), "# default car colours for GTA:IV\r\n");
}

TEST(EmbeddedArchive, FileNextToTheExecutableWins)
{
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorn-embedded-override";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "vehiclecolours_iv.conf") << "90 1 2\n";

    CFileSystem fileSystem;
    fileSystem.Mount(new CMountedPath((folder.string() + "/").c_str()));
    ASSERT_TRUE(MountEmbeddedArchive(fileSystem));
    EXPECT_EQ(ReadAll(fileSystem, "/vehiclecolours_iv.conf"), "90 1 2\n");
    EXPECT_EQ(ReadAll(fileSystem, "vehiclecolours_iv.conf"), "90 1 2\n");

    std::filesystem::remove(folder / "vehiclecolours_iv.conf");
    EXPECT_EQ(ReadAll(fileSystem, "/vehiclecolours_iv.conf"), "# default car colours for GTA:IV\r\n");
    std::filesystem::remove_all(folder);
}
