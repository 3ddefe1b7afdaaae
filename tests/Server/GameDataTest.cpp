// The game data the server carries in its embedded archive: each game's constants header and the
// default car colours, read from the archive the way the game server reads them.
#include <Server/Elements/CVehicleColours.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CDefineHandlers.h>
#include <Engine/CFileSystem.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
struct tHeader
{
    const char* path;
    const char* name;
    // Enumerations the header must hold; with `exact`, no others.
    std::vector<const char*> enumerations;
    bool exact;
};

const tHeader HEADERS[] = {
    {"/GTAInterface/GTAIIIEnums.h",
     "GTAIIIEnums.h",
     {"ePedType", "eVehicleType", "eWeapon", "eWeather", "eBlipColour", "ePickupType", "eAutomobileDoor",
      "eAutomobilePanel", "eLight", "eRadioStation"},
     false},
    {"/GTAInterface/GTAVCEnums.h",
     "GTAVCEnums.h",
     {"ePedType", "eVehicleFlags", "eWeapon", "eWeather", "eRadarSprite", "eGarageType"},
     false},
    {"/GTAInterface/GTASAEnums.h",
     "GTASAEnums.h",
     {"eEntityStatus", "eVehicleSubtype", "eModelVehicle", "eGarageIndex", "eRadarSprite", "eStats",
      "ePedVoices", "ePedWalkStyle"},
     true},
    {"/GTAInterface/GTAIVEnums.h",
     "GTAIVEnums.h",
     {"eWeapon", "eWeaponSlot", "eModel", "ePickupType", "ePedType", "eVehicleDoorLock", "eBlipSprite",
      "eWeather", "eInput", "eTextFont"},
     false},
};

struct tConstant
{
    const char* file;
    const char* name;
    uint32_t value;
};

// Values scripts rely on, among them the ones the default pickup type and the weather packets use.
const tConstant CONSTANTS[] = {
    {"GTAIIIEnums.h", "WEATHER_SUNNY", 0},
    {"GTAIIIEnums.h", "WEATHER_CLOUDY", 1},
    {"GTAIIIEnums.h", "WEATHER_RAINING", 2},
    {"GTAIIIEnums.h", "WEATHER_FOGGY", 3},
    {"GTAIIIEnums.h", "VEHICLETYPE_TRAFFIC", 1},
    {"GTAIIIEnums.h", "VEHICLETYPE_MISSION", 2},
    {"GTAIIIEnums.h", "VEHICLETYPE_PARKED", 3},
    {"GTAIIIEnums.h", "VEHICLETYPE_SPECIAL", 4},
    {"GTAIIIEnums.h", "PICKUP_NONE", 0},
    {"GTAIIIEnums.h", "PICKUP_IN_SHOP", 1},
    {"GTAIIIEnums.h", "PICKUP_ON_STREET", 2},
    {"GTAIIIEnums.h", "PEDTYPE_SPECIAL", 21},
    {"GTAIIIEnums.h", "VEHICLE_LANDSTAL", 90},
    {"GTAIIIEnums.h", "VEHICLE_AMBULAN", 106},
    {"GTAIIIEnums.h", "VEHICLE_GHOST", 150},
    {"GTAVCEnums.h", "WEATHER_HURRICANE", 5},
    {"GTAVCEnums.h", "WEAPON_CAMERA", 36},
    {"GTAVCEnums.h", "VEHICLE_VICECHEE", 236},
    {"GTAVCEnums.h", "VEHICLEFLAG_IS_BIKE", 0x10000},
    {"GTASAEnums.h", "STATUS_PLAYER", 0},
    {"GTASAEnums.h", "STATUS_PLAYER_PLAYBACKFROMBUFFER", 1},
    {"GTASAEnums.h", "STATUS_SIMPLE", 2},
    {"GTASAEnums.h", "VEHICLE_LANDSTAL", 400},
    {"GTASAEnums.h", "VEHICLE_SQUALO", 446},
    {"GTASAEnums.h", "VEHICLE_UTILTR1", 611},
    {"GTASAEnums.h", "RADAR_SPRITE_SPRAY", 63},
    {"GTASAEnums.h", "STAT_MAX_HEALTH", 24},
    {"GTAIVEnums.h", "WEATHER_EXTRA_SUNNY", 0},
    {"GTAIVEnums.h", "WEATHER_SUNNY", 1},
    {"GTAIVEnums.h", "WEATHER_SUNNY_WINDY", 2},
    {"GTAIVEnums.h", "WEATHER_CLOUDY", 3},
    {"GTAIVEnums.h", "WEATHER_RAINING", 4},
    // Model hashes use all 32 bits.
    {"GTAIVEnums.h", "MODEL_ADMIRAL", 0x4B5C5320},
    {"GTAIVEnums.h", "MODEL_INFERNUS", 0x18F25AC7},
    {"GTAIVEnums.h", "PICKUP_TYPE_NONE", 0},
    {"GTAIVEnums.h", "PICKUP_TYPE_WEAPON", 22},
    {"GTAIVEnums.h", "INPUT_NEXT_CAMERA", 0},
    {"GTAIVEnums.h", "INPUT_SPRINT", 1},
    {"GTAIVEnums.h", "INPUT_PHONE_TAKE_OUT", 21},
    {"GTAIVEnums.h", "INPUT_VEH_HORN", 54},
    {"GTAIVEnums.h", "INPUT_MELEE_KICK", 62},
    {"GTAIVEnums.h", "INPUT_FREE_AIM", 87},
};

// A context laid out like the server's, with the log in memory so that error lines can be read back.
class GameData : public ::testing::Test
{
protected:
    GameData()
    {
        m_Context.GetLog().SetTimestampFormat("T");
        m_Context.GetLog().Open(m_pLog.Get());
        MountEmbeddedArchive(*m_Context.GetFileSystem());
    }

    std::string Read(const char* path)
    {
        Strong<Stream> stream(m_Context.GetFileSystem()->Open(path, false));
        if (!stream)
            return "<missing>";
        std::string contents(static_cast<size_t>(stream->GetLength()), '\0');
        stream->Read(contents.data(), contents.size());
        return contents;
    }

    std::string LogSince(size_t start) const
    {
        return std::string(reinterpret_cast<const char*>(m_pLog->GetData()) + start,
                           m_pLog->GetLength() - start);
    }

    // Parses one header as the game server does; returns its constants by name, each name once.
    std::map<std::string, uint32_t> Process(const tHeader& header)
    {
        Strong<Stream> stream(m_Context.GetFileSystem()->Open(header.path, false));
        EXPECT_TRUE(stream) << header.path;
        if (!stream)
            return {};
        CDefineHandlers defines;
        size_t before = m_pLog->GetLength();
        testing::internal::CaptureStdout();
        bool result = defines.Process(stream.Get(), header.name);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(result) << header.name;
        EXPECT_EQ(LogSince(before), "") << header.name;

        std::map<std::string, uint32_t> constants;
        for (const IntDefine& define : defines.GetDefines())
        {
            EXPECT_TRUE(constants.emplace(define.m_Name, define.GetUnsigned()).second)
                << define.m_Name << " is defined twice in " << header.name << ", so the later one would win";
        }
        return constants;
    }

    Strong<CUnlimitedStream> m_pLog{new CUnlimitedStream};
    Context m_Context;
};

TEST_F(GameData, EachHeaderParsesWholeWithItsEnumerationsAndValues)
{
    std::map<std::string, std::map<std::string, uint32_t>> constants;
    for (const tHeader& header : HEADERS)
    {
        constants[header.name] = Process(header);
        EXPECT_FALSE(constants[header.name].empty()) << header.name;

        // The parser keeps no enumeration names, so they are checked in the text.
        std::string text = Read(header.path);
        std::set<std::string> found;
        const std::regex enumeration(R"(\benum\s+(\w+))");
        for (auto match = std::sregex_iterator(text.begin(), text.end(), enumeration);
             match != std::sregex_iterator(); ++match)
        {
            found.insert((*match)[1]);
        }
        std::set<std::string> required(header.enumerations.begin(), header.enumerations.end());
        for (const std::string& name : required)
        {
            EXPECT_TRUE(found.count(name)) << name << " missing from " << header.name;
        }
        if (header.exact)
        {
            EXPECT_EQ(found, required) << header.name;
        }
    }

    for (const tConstant& constant : CONSTANTS)
    {
        const auto& file = constants[constant.file];
        auto entry = file.find(constant.name);
        ASSERT_NE(entry, file.end()) << constant.name << " missing from " << constant.file;
        EXPECT_EQ(entry->second, constant.value) << constant.name << " in " << constant.file;
    }
}

TEST_F(GameData, TheSanAndreasHeaderNamesEveryVehicleModelOnce)
{
    std::map<std::string, uint32_t> constants = Process(HEADERS[2]);
    std::multiset<uint32_t> models;
    for (const auto& [name, value] : constants)
    {
        if (name.rfind("VEHICLE_", 0) == 0 && name.rfind("VEHICLE_SUBTYPE_", 0) != 0)
            models.insert(value);
    }
    std::multiset<uint32_t> expected;
    for (uint32_t model = 400; model <= 611; ++model)
        expected.insert(model);
    EXPECT_EQ(models, expected);
}

using tColours = std::array<uint32_t, 4>;

struct tColourFile
{
    const char* path;
    const char* header;
    // The game's vehicle model numbers: every row must name one of them.
    uint32_t firstModel;
    uint32_t lastModel;
};

const tColourFile COLOUR_FILES[] = {
    {"/vehiclecolours.conf", "# default car colours for GTA:III\r\n", 90, 150},
    {"/vehiclecolours_vc.conf", "# default car colours for GTA:VC\r\n", 130, 236},
    {"/vehiclecolours_sa.conf", "# default car colours for GTA:SA\r\n", 400, 611},
    {"/vehiclecolours_ug.conf", "# default car colours for GTA:SA\r\n", 400, 611},
};

class GameColours : public GameData
{
protected:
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

    CVehicleColours m_Colours;
};

TEST_F(GameColours, EveryFileLoadsCleanlyWithRowsOnlyForTheGamesVehicles)
{
    for (const tColourFile& file : COLOUR_FILES)
    {
        const std::string text = Read(file.path);
        EXPECT_EQ(text.rfind(file.header, 0), 0u) << file.path;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', end + 1))
        {
            ASSERT_TRUE(end > 0 && text[end - 1] == '\r') << "a line not ended by CR LF in " << file.path;
        }

        size_t before = m_pLog->GetLength();
        ASSERT_TRUE(m_Colours.Load(file.path)) << file.path;
        EXPECT_EQ(LogSince(before).find("bad syntax"), std::string::npos) << LogSince(before);

        // Asking for every model of the game adds an empty list for each one without colours; a row for any
        // other model would leave one list more.
        size_t models = m_Colours.GetModelCount();
        size_t withColours = 0;
        for (uint32_t model = file.firstModel; model <= file.lastModel; ++model)
            withColours += m_Colours.FindDefinitions(model).empty() ? 0 : 1;
        EXPECT_EQ(withColours, models) << file.path;
        EXPECT_EQ(m_Colours.GetModelCount(), file.lastModel - file.firstModel + 1) << file.path;
    }
    EXPECT_EQ(Read("/vehiclecolours_ug.conf"), Read("/vehiclecolours_sa.conf"));
}

TEST_F(GameColours, RowsKeepTheGamesCombinationsInOrder)
{
    ASSERT_TRUE(m_Colours.Load("/vehiclecolours.conf"));
    EXPECT_EQ(m_Colours.GetModelCount(), 53u);
    ASSERT_FALSE(Definitions(106).empty());
    EXPECT_EQ(Definitions(106)[0], (tColours{1, 3, 0, 0}));
    EXPECT_EQ(Definitions(119), (std::vector<tColours>{{54, 1, 0, 0},
                                                       {14, 1, 0, 0},
                                                       {52, 1, 0, 0},
                                                       {61, 1, 0, 0},
                                                       {43, 1, 0, 0},
                                                       {51, 1, 0, 0},
                                                       {12, 1, 0, 0},
                                                       {11, 1, 0, 0}}));

    // San Andreas also gives some vehicles four colours.
    ASSERT_TRUE(m_Colours.Load("/vehiclecolours_sa.conf"));
    ASSERT_EQ(Definitions(483).size(), 8u);
    EXPECT_EQ(Definitions(483)[0], (tColours{1, 31, 1, 0}));
    EXPECT_EQ(Definitions(446)[0], (tColours{0, 0, 0, 1}));
    EXPECT_EQ(Definitions(416), (std::vector<tColours>{{1, 3, 0, 0}}));
}
} // namespace
