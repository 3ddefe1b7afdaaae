// The game server against real clients: the world's clock and weather, the game's constants in every
// language, the file verification before the join, and GTA IV's sessions.
#include "../Support/PacketBytes.h"
#include "ServerProcess.h"

#include <testclient/CTestClient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Zenthic3D;

namespace
{
constexpr uint32_t WAIT = 5000;

const char* const LUA_MODE = R"(
print("lua constants " .. WEATHER_FOGGY .. " " .. VEHICLETYPE_SPECIAL .. " " .. PEDTYPE_SPECIAL .. " " ..
      PICKUP_ON_STREET .. " " .. GAME_GTA_IV .. " " .. SERVER_VERSION_MINOR)
addCommandHandler("late", function() gta.time.hour = 25 gta.time.minute = 30 end)
addCommandHandler("rain", function() gta.weather = WEATHER_RAINING end)
addCommandHandler("fog", function() gta.forceWeather(WEATHER_FOGGY) end)
addCommandHandler("clock", function()
    print(string.format("clock day %d %02d:%02d", gta.time.day, gta.time.hour, gta.time.minute))
end)
)";

const char* const JS_MODE = R"(
console.log("js constants " + WEATHER_FOGGY + " " + GAME_GTA_SA + " " + VEHICLETYPE_MISSION);
)";

class GameServerTest : public ::testing::Test
{
protected:
    void Start(const std::string& settings, const std::string& lua = LUA_MODE,
               const std::string& js = JS_MODE)
    {
        m_Port = FindFreeUdpPort();
        m_Server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(m_Port) + "</port>\n" +
                                             settings +
                                             "<resources><resource src=\"mode\"/></resources>\n</server>\n");
        m_Server.WriteFile("resources/mode/meta.xml",
                           "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/>"
                           "<script src=\"main.js\" type=\"server\" language=\"javascript\"/></meta>");
        m_Server.WriteFile("resources/mode/main.lua", lua);
        m_Server.WriteFile("resources/mode/main.js", js);
        m_Server.Start();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded, 0 failed")) << m_Server.GetOutput();
    }

    void TearDown() override
    {
        if (m_Server.GetOutput().find("Server is now listening") == std::string::npos)
            return;
        m_Server.WriteInput("quit\n");
        EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> Join(const std::string& name, const tConnectOptions& options = {})
    {
        auto client = std::make_unique<CTestClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", m_Port, name, options)) << name;
        EXPECT_NE(client->WaitFor<tSessionStart>(WAIT), nullptr) << m_Server.GetOutput();
        EXPECT_TRUE(client->Ready());
        EXPECT_NE(client->WaitFor<tJoinComplete>(WAIT), nullptr) << m_Server.GetOutput();
        return client;
    }

    ServerProcess m_Server;
    uint16_t m_Port = 0;
};

TEST_F(GameServerTest, ClientsFollowTheClockAndTheWeatherScriptsSet)
{
    Start("");
    EXPECT_TRUE(m_Server.WaitForOutput("lua constants 3 4 21 2 5 6")) << m_Server.GetOutput();
    EXPECT_TRUE(m_Server.WaitForOutput("js constants 3 3 2")) << m_Server.GetOutput();
    auto ann = Join("Ann");

    size_t from = ann->GetRecords().size();
    m_Server.WriteInput("late\n");
    const tServerRecord* clock = ann->WaitFor(
        [](const tServerRecord& record)
        {
            const tClock* packet = record.Get<tClock>();
            return packet && packet->m_Hour == 1 && packet->m_Minute == 30;
        },
        WAIT, from);
    EXPECT_NE(clock, nullptr) << "hour 25 is 1 o'clock the next day";
    m_Server.WriteInput("clock\n");
    EXPECT_TRUE(m_Server.WaitForOutput("clock day 1 01:30")) << m_Server.GetOutput();

    for (auto [command, weather, force] :
         {std::make_tuple("rain", 2, false), std::make_tuple("fog", 3, true)})
    {
        from = ann->GetRecords().size();
        m_Server.WriteInput(std::string(command) + "\n");
        const tServerRecord* changed = ann->WaitFor(
            [weather = weather](const tServerRecord& record)
            {
                const tWeather* packet = record.Get<tWeather>();
                return packet && packet->m_Weather == weather;
            },
            WAIT, from);
        ASSERT_NE(changed, nullptr) << command;
        EXPECT_EQ(changed->Get<tWeather>()->m_bForce, force) << command;
    }
}

TEST_F(GameServerTest, OnlyClientsWithTheListedFilesJoin)
{
    m_Server.WriteFile("reference.dat", "abc");
    Start("<anticheat><file path=\"data/handling.cfg\" src=\"/reference.dat\"/></anticheat>\n");
    tConnectOptions wrong;
    wrong.m_FileDigests = {{1, 2, 3, 4}};
    CTestClient cheat;
    ASSERT_TRUE(cheat.Connect("127.0.0.1", m_Port, "Cheat", wrong));
    const tFileVerificationRequest* request = cheat.WaitFor<tFileVerificationRequest>(WAIT);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->m_Paths, (std::vector<std::string>{"data/handling.cfg"}));
    EXPECT_EQ(cheat.WaitForDisconnect(WAIT), 14u);
    EXPECT_TRUE(m_Server.WaitForOutput("revoked connection [CRC CHECK FAILED - data/handling.cfg]"))
        << m_Server.GetOutput();

    tConnectOptions right;
    right.m_FileDigests = {{0x98500190, 0xb04fd23c, 0x7d3f96d6, 0x727fe128}};
    auto ann = Join("Ann", right);
    EXPECT_FALSE(ann->GetDisconnectReason().has_value());
}

TEST_F(GameServerTest, GTAIVClientsArrangeTheirSessionsThroughTheServer)
{
    Start("<game>gta:iv</game>\n",
          "print('iv constants ' .. WEATHER_EXTRA_SUNNY .. ' ' .. WEATHER_RAINING)\n",
          "console.log('js iv ' + WEATHER_SUNNY_WINDY);\n");
    EXPECT_TRUE(m_Server.WaitForOutput("iv constants 0 4")) << m_Server.GetOutput();
    EXPECT_TRUE(m_Server.WaitForOutput("js iv 2")) << m_Server.GetOutput();
    tConnectOptions iv;
    iv.m_Game = 5;
    auto ann = Join("Ann", iv);
    auto bob = Join("Bob", iv);
    EXPECT_EQ(ann->WaitFor<tMinuteDuration>(WAIT)->m_Value, 2000) << "GTA IV's minutes last two seconds";

    ann->SendRaw(139, CPacketBytes().U8(4).Get());
    const tQuickMatch* match = ann->WaitFor<tQuickMatch>(WAIT);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->m_Mode, 8);
    EXPECT_EQ(match->m_Number, 4);

    ann->SendRaw(140, CPacketBytes().U8(1).U8(3).Bytes("abc").Get());
    bob->SendRaw(141, CPacketBytes().U16(0).Get());
    const tSessionInfoAnswer* info = bob->WaitFor<tSessionInfoAnswer>(WAIT);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->m_Info.m_Info, "abc");

    bob->SendRaw(133, CPacketBytes().U16(0).U16(2).Bytes("hi").Get());
    const tClientRelay* relay = ann->WaitFor<tClientRelay>(WAIT);
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->m_Index, 1);
    EXPECT_EQ(relay->m_Bytes, "hi");
}
} // namespace
