// The real server announcing itself to a server listing on loopback: what it sends at start and as
// players, name and game mode change, the lines the listing sends back, reconnecting, and listings
// that misbehave while the server goes on serving.
#include "ListingServer.h"
#include "ServerProcess.h"

#include <testclient/CTestClient.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Zenthic3D;

namespace
{
constexpr uint32_t WAIT = 5000;
using Mode = ListingServer::Mode;
using L = ListingServer;

// A server on a free port with one Lua resource "mode" running `script`, announcing itself to the
// test's listing when `listed`.
class ServerListingTest : public ::testing::Test
{
protected:
    void Start(const std::string& script, bool listed = true)
    {
        m_Port = FindFreeUdpPort();
        m_Server.WriteFile(
            "server.xml",
            "<server>\n<port>" + std::to_string(m_Port) +
                "</port>\n<logpath>logs</logpath><httpserver>false</httpserver>\n" + "<serverbrowser>" +
                (listed ? "true" : "false") + "</serverbrowser>\n" +
                "<serverlistingurl>127.0.0.1:" + std::to_string(m_Listing.GetPort()) +
                "</serverlistingurl>\n<servername>Listed</servername><gamemode>Mode</gamemode>\n" +
                "<resources><resource src=\"mode\"/></resources>\n</server>\n");
        m_Server.WriteFile("resources/mode/meta.xml",
                           "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Server.WriteFile("resources/mode/main.lua", script);
        m_Server.Start();
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    std::unique_ptr<CTestClient> Join(const std::string& name)
    {
        auto client = std::make_unique<CTestClient>();
        EXPECT_TRUE(client->Connect("127.0.0.1", m_Port, name)) << name;
        EXPECT_NE(client->WaitFor<tSessionStart>(WAIT), nullptr) << name;
        return client;
    }

    // The server information of this test's server, with the machines (index, name) in slot order.
    std::string Information(uint32_t players,
                            const std::vector<std::pair<uint32_t, std::string>>& machines) const
    {
        std::string frame = L::VarInt(0) + "\x0D\x01" + L::String("gta:iii") + L::VarInt(29) +
                            L::VarInt(m_Port) + L::VarInt(32) + L::VarInt(players);
        for (const auto& machine : machines)
            frame += L::VarInt(machine.first) + L::String(machine.second) + L::String("gta:iii");
        return frame + L::String("Listed") + L::String("Mode") + L::VarInt(1) + L::VarInt(0) + L::VarInt(0);
    }

    void TearDown() override
    {
        if (m_Server.GetOutput().find("Server is now listening") != std::string::npos)
        {
            m_Server.WriteInput("quit\n");
            EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
        }
    }

    ListingServer m_Listing;
    ServerProcess m_Server;
    uint16_t m_Port = 0;
};

TEST_F(ServerListingTest, TheListingHearsOfTheServerItsPlayersNameAndGameMode)
{
    Start("addCommandHandler('rename', function() server.gameMode = 'Race' server.name = 'Renamed' end)\n");
    ASSERT_TRUE(m_Listing.WaitForFrames(1)) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetFrames()[0], Information(0, {{255, "Console"}}));
    std::vector<ListingServer::tRequest> requests = m_Listing.GetRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].m_Headers["sec-websocket-protocol"], "ws_serverlisting3");
    EXPECT_NE(requests[0].m_Headers["user-agent"].find("VornServer/"), std::string::npos)
        << requests[0].m_Headers["user-agent"];
    EXPECT_TRUE(m_Server.WaitForOutput("Connected to the server listing")) << m_Server.GetOutput();

    auto ann = Join("Ann");
    ASSERT_TRUE(m_Listing.WaitForFrames(2)) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetFrames()[1],
              L::VarInt(1) + L::VarInt(0) + L::String("Ann") + L::String("gta:iii"));

    m_Server.WriteInput("rename\n");
    ASSERT_TRUE(m_Listing.WaitForFrames(4)) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetFrames()[2], L::VarInt(3) + L::String("Race"));
    EXPECT_EQ(m_Listing.GetFrames()[3], L::VarInt(4) + L::String("Renamed"));

    m_Listing.Send(L::VarInt(5) + L::VarInt(4) + L::String("hello from the listing"));
    ASSERT_TRUE(m_Server.WaitForOutput("hello from the listing")) << m_Server.GetOutput();
    EXPECT_NE(m_Server.ReadFile("logs/ServerLog.log").find("[WARN]    hello from the listing\r\n"),
              std::string::npos)
        << m_Server.ReadFile("logs/ServerLog.log");

    ASSERT_TRUE(ann->Leave());
    ASSERT_TRUE(m_Listing.WaitForFrames(5)) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetFrames()[4], L::VarInt(2) + L::VarInt(0));
    EXPECT_EQ(m_Listing.GetAccepted(), 1u);
}

TEST_F(ServerListingTest, AfterTheListingClosesTheServerReconnectsFiveIdleSecondsLater)
{
    Start("");
    ASSERT_TRUE(m_Listing.WaitForFrames(1)) << m_Server.GetOutput();
    auto ann = Join("Ann");
    ASSERT_TRUE(m_Listing.WaitForFrames(2)) << m_Server.GetOutput();

    auto closed = std::chrono::steady_clock::now();
    m_Listing.CloseConnections();
    EXPECT_TRUE(m_Server.WaitForOutput("Disconnected from server listing")) << m_Server.GetOutput();
    ASSERT_TRUE(m_Listing.WaitForHandshakes(2, std::chrono::seconds(60))) << m_Server.GetOutput();
    // Frame deltas are capped, so the idle time the server counts never runs ahead of the clock.
    EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(4500));
    ASSERT_TRUE(m_Listing.WaitForFrames(3)) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetFrames()[2], Information(1, {{0, "Ann"}, {255, "Console"}}))
        << "the client and the console, one player";
}

TEST_F(ServerListingTest, AListingThatClosesAfterTheHandshakeIsADroppedConnection)
{
    m_Listing.SetMode(Mode::CloseAfterHandshake);
    Start("");
    EXPECT_TRUE(m_Server.WaitForOutput("Disconnected from server listing")) << m_Server.GetOutput();
    EXPECT_NE(m_Server.GetOutput().find("Connected to the server listing"), std::string::npos);
    m_Listing.SetMode(Mode::Answer);
    ASSERT_TRUE(m_Listing.WaitForFrames(1, std::chrono::seconds(60))) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetHandshakes(), 2u);
}

// A listing that takes the connection and never answers, or answers garbage, holds up nothing: players
// join and chat meanwhile, and the attempt ends as a failed connect once the handshake times out.
TEST_F(ServerListingTest, AListingThatNeverAnswersOrAnswersGarbageHoldsUpNothing)
{
    struct tCase
    {
        const char* m_Name;
        ListingServer m_Listing;
        ServerProcess m_Server;
        uint16_t m_Port = FindFreeUdpPort();
        std::unique_ptr<CTestClient> m_pClient = std::make_unique<CTestClient>();

        tCase(const char* name, Mode mode) : m_Name(name), m_Listing(mode) {}
    };
    tCase cases[] = {{"silent", Mode::Silent}, {"garbage", Mode::Garbage}};
    // Both at once: each waits out the handshake's time-out.
    for (tCase& listing : cases)
    {
        listing.m_Server.WriteFile(
            "server.xml", "<server><port>" + std::to_string(listing.m_Port) +
                              "</port><httpserver>false</httpserver>"
                              "<serverbrowser>true</serverbrowser><serverlistingurl>127.0.0.1:" +
                              std::to_string(listing.m_Listing.GetPort()) + "</serverlistingurl></server>\n");
        listing.m_Server.Start();
    }
    for (tCase& listing : cases)
    {
        SCOPED_TRACE(listing.m_Name);
        ServerProcess& server = listing.m_Server;
        ASSERT_TRUE(listing.m_Listing.WaitForRequests(1)) << server.GetOutput();
        CTestClient& client = *listing.m_pClient;
        ASSERT_TRUE(client.Connect("127.0.0.1", listing.m_Port, "Ann")) << server.GetOutput();
        ASSERT_NE(client.WaitFor<tSessionStart>(WAIT), nullptr) << server.GetOutput();
        ASSERT_TRUE(client.Chat("still serving"));
        EXPECT_NE(client.WaitFor(
                      [](const tServerRecord& record)
                      { return record.Is<tChat>() && record.Get<tChat>()->m_Text == "Ann: still serving"; },
                      WAIT),
                  nullptr)
            << server.GetOutput();
    }
    for (tCase& listing : cases)
    {
        SCOPED_TRACE(listing.m_Name);
        ServerProcess& server = listing.m_Server;
        EXPECT_TRUE(server.WaitForOutput("Failed to connect to the server listing", std::chrono::seconds(60)))
            << server.GetOutput();
        EXPECT_EQ(server.GetOutput().find("Connected to the server listing"), std::string::npos);
        server.WriteInput("quit\n");
        EXPECT_EQ(server.WaitForExit(), 0) << server.GetOutput();
    }
}

TEST_F(ServerListingTest, WithoutServerBrowserTheListingHearsNothing)
{
    Start("addEventHandler('OnPlayerQuit', function()\n"
          "  server.gameMode = 'Race' server.name = 'Renamed'\n"
          "  setTimeout(function() print('a second later') end, 1000)\n"
          "end)\n",
          false);
    auto ann = Join("Ann");
    ASSERT_TRUE(ann->Leave());
    ASSERT_TRUE(m_Server.WaitForOutput("a second later")) << m_Server.GetOutput();
    EXPECT_EQ(m_Listing.GetAccepted(), 0u);
    EXPECT_TRUE(m_Listing.GetFrames().empty());
    EXPECT_EQ(m_Server.GetOutput().find("server listing"), std::string::npos) << m_Server.GetOutput();
}
} // namespace
