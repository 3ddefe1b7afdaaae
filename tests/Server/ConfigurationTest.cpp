#include <Server/CBaseServer.h>
#include <Server/CGTAServer.h>
#include <Server/CServerConfiguration.h>
#include <Server/EmbeddedArchive.h>

#include <Engine/CFileSystem.h>
#include <Engine/CMemoryStream.h>
#include <Engine/CScripting.h>
#include <Engine/Context.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <string>

using namespace Zenthic3D;

namespace
{
class Configuration : public ::testing::Test
{
protected:
    // The game's vehicle colour file comes from the embedded archive, as in the server.
    Configuration() { MountEmbeddedArchive(*m_Context.GetFileSystem()); }

    bool Parse(const std::string& body)
    {
        std::string document = "<server>" + body + "</server>";
        Strong<CMemoryStream> stream(new CMemoryStream(document.data(), document.size()));
        CElementChunk* root = CElementChunk::Load(stream.Get());
        EXPECT_NE(root, nullptr);
        return root && m_Server.ParseConfig(CServerConfiguration(root));
    }

    Context m_Context;
    CGTAServer m_Server;
};
} // namespace

TEST_F(Configuration, EmptyDocumentGivesTheDefaults)
{
    ASSERT_TRUE(Parse(""));
    const CServerSettings& settings = m_Server.GetSettings();
    EXPECT_EQ(settings.m_Port, 22000);
    EXPECT_EQ(settings.m_HTTPPort, 22000);
    EXPECT_EQ(settings.m_RConPort, 23000);
    EXPECT_EQ(settings.m_MaxPlayers, 32);
    EXPECT_EQ(settings.m_MaxConnectionsPerIP, 8);
    EXPECT_FALSE(settings.m_bRCon);
    EXPECT_TRUE(settings.m_bHTTPServer);
    EXPECT_FALSE(settings.m_Password.IsSet());
    EXPECT_EQ(settings.m_GameNumber, 1);
    EXPECT_EQ(settings.m_SyncMethod, SYNC_METHOD_INTERVAL);
    EXPECT_EQ(settings.m_SyncPriority, 3);
    EXPECT_EQ(settings.m_StreamInterval, 1000);
    EXPECT_FLOAT_EQ(settings.m_StreamInDistance, 100.0f);
    EXPECT_EQ(m_Server.GetProtocolVersion(), 29u);
    ASSERT_EQ(m_Server.GetRules().size(), 1u);
    EXPECT_EQ(m_Server.GetRules()[0], std::make_pair(std::string("Version"), std::string("1.6.2")));
}

TEST_F(Configuration, KeysAreReadIgnoringCaseAndCutToTheirFields)
{
    ASSERT_TRUE(
        Parse("<MaxPlayers>64</MaxPlayers><syncmethod>REPLAY</syncmethod>"
              "<syncpacketpriority>High</syncpacketpriority><syncpacketreliable>1</syncpacketreliable>"
              "<syncpacketunsequenced>true</syncpacketunsequenced><minclientversion>1.2</minclientversion>"
              "<servername>" +
              std::string(80, 'n') +
              "</servername><game>GTA:VC</game><rcon>yes</rcon><streaminterval>5000</streaminterval>"
              "<MaxConnectionsPerIP>4095</MaxConnectionsPerIP>"));
    const CServerSettings& settings = m_Server.GetSettings();
    EXPECT_EQ(settings.m_MaxPlayers, 64);
    EXPECT_EQ(settings.m_SyncMethod, SYNC_METHOD_REPLAY);
    EXPECT_EQ(settings.m_SyncPriority, 1);
    EXPECT_EQ(settings.m_SyncPacketFlags, 3);
    EXPECT_EQ(settings.m_MinClientVersion[0], 1);
    EXPECT_EQ(settings.m_MinClientVersion[1], 2);
    EXPECT_EQ(settings.m_MinClientVersion[2], 0);
    EXPECT_EQ(settings.m_MinClientVersion[3], 0);
    EXPECT_EQ(settings.m_ServerName, std::string(63, 'n'));
    EXPECT_EQ(settings.m_GameNumber, 2);
    EXPECT_FALSE(settings.m_bRCon);
    EXPECT_EQ(settings.m_StreamInterval, 5000);
    EXPECT_EQ(settings.m_MaxConnectionsPerIP, 4095);
}

TEST_F(Configuration, UnknownWordsFallBackToDefaults)
{
    ASSERT_TRUE(Parse("<syncmethod>sometimes</syncmethod><syncpacketpriority>urgent</syncpacketpriority>"));
    EXPECT_EQ(m_Server.GetSettings().m_SyncMethod, SYNC_METHOD_INTERVAL);
    EXPECT_EQ(m_Server.GetSettings().m_SyncPriority, 3);
    // An unknown game is read as no game, which has no vehicle colours to start with.
    EXPECT_FALSE(Parse("<game>gta:online</game>"));
    EXPECT_EQ(m_Server.GetSettings().m_GameNumber, -1);
}

TEST_F(Configuration, GameKeysAndTheirDefaults)
{
    ASSERT_TRUE(Parse(""));
    EXPECT_FALSE(m_Server.GetGameSettings().m_bSyncLocalEntities);
    EXPECT_FLOAT_EQ(m_Server.GetGameSettings().m_PickupStreamInDistance, 50.0f);
    EXPECT_FLOAT_EQ(m_Server.GetGameSettings().m_PickupStreamOutDistance, 100.0f);

    ASSERT_TRUE(Parse("<SyncLocalEntities>true</SyncLocalEntities>"
                      "<pickupstreamindistance>12.5</pickupstreamindistance>"
                      "<pickupstreamoutdistance>300</pickupstreamoutdistance>"));
    EXPECT_TRUE(m_Server.GetGameSettings().m_bSyncLocalEntities);
    EXPECT_FLOAT_EQ(m_Server.GetGameSettings().m_PickupStreamInDistance, 12.5f);
    EXPECT_FLOAT_EQ(m_Server.GetGameSettings().m_PickupStreamOutDistance, 300.0f);

    // A key left out goes back to its default on the next parse.
    ASSERT_TRUE(Parse("<synclocalentities>yes</synclocalentities>"));
    EXPECT_FALSE(m_Server.GetGameSettings().m_bSyncLocalEntities);
    EXPECT_FLOAT_EQ(m_Server.GetGameSettings().m_PickupStreamInDistance, 50.0f);
}

TEST_F(Configuration, InvalidValuesEndTheParse)
{
    const char* refused[] = {
        "<maxplayers>0</maxplayers>",
        "<maxplayers>128</maxplayers>",
        "<maxplayers>-1</maxplayers>",
        "<rcon>true</rcon><rconport>22000</rconport>",
        "<rcon>1</rcon><httpport>23000</httpport>",
        "<streaminterval>5001</streaminterval>",
        "<streaminterval>66036</streaminterval>",
        "<maxconnectionsperip>0</maxconnectionsperip>",
        "<maxconnectionsperip>4096</maxconnectionsperip>",
    };
    for (const char* body : refused)
        EXPECT_FALSE(Parse(body)) << body;
}

TEST_F(Configuration, ScriptLimitsAreReadWithSaneBounds)
{
    struct Case
    {
        const char* body;
        uint32_t timeLimitMs;
        size_t memoryLimitBytes;
    } cases[] = {
        {"", 5000, size_t(512) << 20},
        {"<scripttimelimit>250</scripttimelimit><scriptmemorylimit>64</scriptmemorylimit>", 250,
         size_t(64) << 20},
        {"<scripttimelimit>0</scripttimelimit><scriptmemorylimit>0</scriptmemorylimit>", 0, 0},
        {"<scripttimelimit>-5</scripttimelimit><scriptmemorylimit>-1</scriptmemorylimit>", 5000,
         size_t(512) << 20},
        // A size no machine has must not wrap around into a small one.
        {"<scripttimelimit>99999999999</scripttimelimit><scriptmemorylimit>9223372036854775807</"
         "scriptmemorylimit>",
         UINT32_MAX, (SIZE_MAX >> 20) << 20},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Parse(c.body)) << c.body;
        const ScriptLimits& limits = m_Server.GetResourceMgr().GetScripting().GetLimits();
        EXPECT_EQ(limits.m_TimeLimitMs, c.timeLimitMs) << c.body;
        EXPECT_EQ(limits.m_MemoryLimitBytes, c.memoryLimitBytes) << c.body;
    }
}

TEST_F(Configuration, PasswordsAreStoredHashed)
{
    ASSERT_TRUE(Parse("<password>secret</password><rcon>true</rcon><rconport>1</rconport>"
                      "<rconpassword>admin</rconpassword>"));
    const CServerSettings& settings = m_Server.GetSettings();
    EXPECT_EQ(std::string(settings.m_Password.GetText()).rfind("b$2a$10$", 0), 0u);
    EXPECT_TRUE(settings.m_Password.Verify("secret"));
    EXPECT_FALSE(settings.m_Password.Verify("Secret"));
    EXPECT_TRUE(settings.m_RConPassword.Verify("admin"));

    ASSERT_TRUE(Parse("<password></password>"));
    EXPECT_FALSE(m_Server.GetSettings().m_Password.IsSet());
}

TEST_F(Configuration, VariablesAndRules)
{
    ASSERT_TRUE(Parse("<cvar name='Gravity' value='0.008'/><cvar name='gravity' value='0.01'/>"
                      "<cvar value='lost'/><cvar name='novalue'/>"
                      "<rule name='Map' value='Liberty'/><rule name='map' value='other'/>"
                      "<rule name='Version' value='2'/><rule value='x'/>"));
    const auto* gravity = m_Server.FindConfigVariable("GRAVITY");
    ASSERT_NE(gravity, nullptr);
    EXPECT_EQ(gravity->first, "Gravity");
    EXPECT_EQ(gravity->second, "0.01");
    EXPECT_EQ(m_Server.FindConfigVariable("novalue"), nullptr);

    const auto& rules = m_Server.GetRules();
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].second, "2");
    EXPECT_EQ(rules[1], std::make_pair(std::string("Map"), std::string("Liberty")));
    EXPECT_EQ(rules[2].first, "map");
}
