#include <Server/CGTAServer.h>
#include <Server/CServerConfiguration.h>
#include <Server/Elements/CVehicleColours.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CElementChunk.h>
#include <Engine/CFileSystem.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CMountedPath.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

namespace
{
using tColours = std::array<uint32_t, 4>;

// A context laid out like the server's: a folder standing for the one next to the executable, then
// the embedded archive. The log goes to memory.
class VehicleColours : public ::testing::Test
{
protected:
    VehicleColours()
    {
        m_Context.GetLog().SetTimestampFormat("T");
        m_Context.GetLog().Open(m_pLog.Get());
        m_Folder = std::filesystem::temp_directory_path() /
                   ("vorn-colours-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_Folder);
        m_Context.GetFileSystem()->Mount(new CMountedPath((m_Folder.string() + "/").c_str()));
        MountEmbeddedArchive(*m_Context.GetFileSystem());
    }

    ~VehicleColours() override { std::filesystem::remove_all(m_Folder); }

    void WriteFile(const char* name, const std::string& contents) const
    {
        std::ofstream(m_Folder / name, std::ios::binary) << contents;
    }

    bool Load(const std::string& contents)
    {
        WriteFile("colours.conf", contents);
        return m_Colours.Load("/colours.conf");
    }

    std::vector<tColours> Definitions(uint32_t model)
    {
        std::vector<tColours> result;
        for (const tColourDefinition& definition : m_Colours.FindDefinitions(model))
        {
            result.push_back({definition.m_Colours[0], definition.m_Colours[1], definition.m_Colours[2],
                              definition.m_Colours[3]});
        }
        return result;
    }

    std::string Log() const
    {
        return std::string(reinterpret_cast<const char*>(m_pLog->GetData()), m_pLog->GetLength());
    }

    Strong<CUnlimitedStream> m_pLog{new CUnlimitedStream};
    Context m_Context;
    std::filesystem::path m_Folder;
    CVehicleColours m_Colours;
};

TEST_F(VehicleColours, RowsKeepTheirFileOrderAndTheLowByteOfEachColour)
{
    const std::string file = "# default car colours for GTA:III\r\n"
                             "\r\n"
                             "\n"
                             "\r\r\n"
                             "# banshee\r\n"
                             "90 300 2\r\n"
                             "446 1 31 1 0\r\n"
                             "90 1 2 3 4 5 6 and more\r\n"
                             "90\t-1 256 511\n"
                             "447 7 8";
    // A second load replaces the table instead of adding to it.
    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_TRUE(Load(file));
        EXPECT_EQ(m_Colours.GetModelCount(), 3u);
        EXPECT_EQ(Definitions(90), (std::vector<tColours>{{44, 2, 0, 0}, {1, 2, 3, 4}, {255, 0, 255, 0}}));
        EXPECT_EQ(Definitions(446), (std::vector<tColours>{{1, 31, 1, 0}}));
        EXPECT_EQ(Definitions(447), (std::vector<tColours>{{7, 8, 0, 0}}));
    }
    EXPECT_EQ(Log().find("bad syntax"), std::string::npos) << Log();
}

TEST_F(VehicleColours, BadLinesAreReportedByTheirNumberAndSkipped)
{
    ASSERT_TRUE(Load("# header\r\n"
                     "91 5\r\n"
                     "92 1 2\r\n"
                     "red 1 2\r\n"
                     "   \r\n"
                     " # only a line that begins with it is a comment\n"
                     "93 3 4\r\n"));
    const std::string log = Log();
    for (const char* warning : {
             "vehiclecolours.conf[2] - bad syntax '91 5'",
             "vehiclecolours.conf[4] - bad syntax 'red 1 2'",
             "vehiclecolours.conf[5] - bad syntax '   '",
             "vehiclecolours.conf[6] - bad syntax ' # only a line that begins with it is a comment'",
         })
    {
        EXPECT_NE(log.find(warning), std::string::npos) << warning << "\n" << log;
    }
    EXPECT_EQ(log.find("\\x0D"), std::string::npos) << "a line is reported without its line end";
    EXPECT_EQ(m_Colours.GetModelCount(), 2u);
    EXPECT_EQ(Definitions(92), (std::vector<tColours>{{1, 2, 0, 0}}));
    EXPECT_EQ(Definitions(93), (std::vector<tColours>{{3, 4, 0, 0}}));
    EXPECT_TRUE(Definitions(91).empty());
}

TEST_F(VehicleColours, ALineLongerThanTheBufferIsRefusedWhole)
{
    const std::string cut = "90 1 2" + std::string(122, ' ') + "91 3 4";
    const std::string longest = "93 7 8" + std::string(121, ' ');
    ASSERT_EQ(longest.size(), 127u);
    ASSERT_TRUE(Load("# header\r\n" + cut + "\r\n92 5 6\r\n" + longest + "\r\n"));
    EXPECT_NE(Log().find("vehiclecolours.conf[2] - bad syntax '90 1 2 "), std::string::npos) << Log();
    EXPECT_EQ(m_Colours.GetModelCount(), 2u) << "neither the line's start nor its rest was read as a row";
    EXPECT_EQ(Definitions(92), (std::vector<tColours>{{5, 6, 0, 0}}));
    EXPECT_EQ(Definitions(93), (std::vector<tColours>{{7, 8, 0, 0}}));
}

TEST_F(VehicleColours, AFileOfCommentsGivesAnEmptyTableAndAMissingOneKeepsTheTable)
{
    ASSERT_TRUE(Load("90 1 2\r\n"));
    EXPECT_FALSE(m_Colours.Load("/missing.conf"));
    EXPECT_EQ(Definitions(90), (std::vector<tColours>{{1, 2, 0, 0}}));

    ASSERT_TRUE(Load("# default car colours for GTA:IV\r\n# nothing else\r\n"));
    EXPECT_EQ(m_Colours.GetModelCount(), 0u);
    EXPECT_EQ(m_Colours.Choose(90, 0, 0), nullptr);
}

TEST_F(VehicleColours, TheChoiceFollowsTheIndexFormulaIn32Bits)
{
    struct Case
    {
        uint32_t count;
        uint32_t random1;
        uint32_t random2;
        uint32_t index;
    } cases[] = {
        {1, 0, 0, 0},
        {1, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {8, 0, 1, 1},
        {8, 3, 0, 6},
        {8, 3, 2, 6}, // only the lowest bit of the second value counts
        {6, 32767, 1, 3},
        // r1 * 2 wraps: in wider arithmetic these would give 1 and 0.
        {3, 0x80000000, 0, 0},
        {7, 0xFFFFFFFF, 0xFFFFFFFF, 3},
    };
    for (const Case& c : cases)
    {
        CVehicleColours::Definitions& list = m_Colours.FindDefinitions(500);
        list.clear();
        for (uint32_t index = 0; index < c.count; ++index)
            list.push_back({{index, 0, 0, 0}});
        const tColourDefinition* chosen = m_Colours.Choose(500, c.random1, c.random2);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->m_Colours[0], c.index)
            << "count " << c.count << ", r1 " << c.random1 << ", r2 " << c.random2;
    }

    m_Colours.FindDefinitions(501);
    EXPECT_EQ(m_Colours.Choose(501, 1, 1), nullptr) << "an empty list";
    EXPECT_EQ(m_Colours.Choose(502, 1, 1), nullptr) << "no list";
    EXPECT_EQ(m_Colours.GetModelCount(), 2u) << "choosing creates no list";
}

TEST(VehicleColourFiles, EachRunnableGameHasOne)
{
    struct Case
    {
        int game;
        const char* file;
    } cases[] = {
        {-1, nullptr},
        {0, nullptr},
        {1, "/vehiclecolours.conf"},
        {2, "/vehiclecolours_vc.conf"},
        {3, "/vehiclecolours_sa.conf"},
        {4, nullptr},
        {5, "/vehiclecolours_iv.conf"},
        {6, nullptr},
        {7, nullptr},
    };
    for (const Case& c : cases)
    {
        const char* file = CVehicleColours::GetFileName(c.game);
        EXPECT_EQ(file ? std::string(file) : "<none>", c.file ? std::string(c.file) : "<none>") << c.game;
    }
}

// The game server's configuration step loads the configured game's file.
class VehicleColoursConfig : public VehicleColours
{
protected:
    bool Parse(const std::string& body)
    {
        std::string document = "<server>" + body + "</server>";
        Strong<CMemoryStream> stream(new CMemoryStream(document.data(), document.size()));
        CElementChunk* root = CElementChunk::Load(stream.Get());
        EXPECT_NE(root, nullptr);
        return root && m_Server.ParseConfig(CServerConfiguration(root));
    }

    std::string ReadEmbedded(const char* path)
    {
        Strong<Stream> stream(m_Context.GetFileSystem()->Open(path, false));
        if (!stream)
            return "<missing>";
        std::string contents(static_cast<size_t>(stream->GetLength()), '\0');
        stream->Read(contents.data(), contents.size());
        return contents;
    }

    CGTAServer m_Server;
};

TEST_F(VehicleColoursConfig, EveryRunnableGameStartsWithItsEmbeddedFile)
{
    struct Case
    {
        const char* game;
        const char* file;
        const char* header;
    } cases[] = {
        {"gta:iii", "/vehiclecolours.conf", "# default car colours for GTA:III\r\n"},
        {"gta:vc", "/vehiclecolours_vc.conf", "# default car colours for GTA:VC\r\n"},
        {"gta:sa", "/vehiclecolours_sa.conf", "# default car colours for GTA:SA\r\n"},
        {"gta:iv", "/vehiclecolours_iv.conf", "# default car colours for GTA:IV\r\n"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Parse(std::string("<game>") + c.game + "</game>")) << c.game;
        EXPECT_EQ(ReadEmbedded(c.file).rfind(c.header, 0), 0u) << c.file;
    }
    EXPECT_EQ(ReadEmbedded("/vehiclecolours_ug.conf"), ReadEmbedded("/vehiclecolours_sa.conf"));
    EXPECT_EQ(Log().find("bad syntax"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Failed to load vehicle colours!"), std::string::npos) << Log();
}

TEST_F(VehicleColoursConfig, AGameWithoutColoursDoesNotStart)
{
    struct Case
    {
        const char* game;
        int32_t number;
    } cases[] = {{"bully", 7}, {"gta:online", -1}};
    for (const Case& c : cases)
    {
        size_t before = m_pLog->GetLength();
        EXPECT_FALSE(Parse(std::string("<game>") + c.game + "</game>")) << c.game;
        EXPECT_EQ(m_Server.GetSettings().m_GameNumber, c.number) << c.game;
        EXPECT_NE(Log().find("Failed to load vehicle colours!", before), std::string::npos) << c.game;
    }
}

TEST_F(VehicleColoursConfig, AFileNextToTheExecutableReplacesTheEmbeddedOne)
{
    WriteFile("vehiclecolours_vc.conf", "# mine\r\n90 300 2\r\n");
    ASSERT_TRUE(Parse("<game>gta:vc</game>"));
    CVehicleColours& colours = m_Server.GetManager().GetVehicleColours();
    EXPECT_EQ(colours.GetModelCount(), 1u);
    ASSERT_EQ(colours.FindDefinitions(90).size(), 1u);
    EXPECT_EQ(colours.FindDefinitions(90)[0].m_Colours[0], 44u);
    EXPECT_EQ(colours.FindDefinitions(90)[0].m_Colours[1], 2u);

    std::filesystem::remove(m_Folder / "vehiclecolours_vc.conf");
    ASSERT_TRUE(Parse("<game>gta:vc</game>"));
    EXPECT_TRUE(colours.FindDefinitions(90).empty()) << "the embedded file is read again";
}
} // namespace
