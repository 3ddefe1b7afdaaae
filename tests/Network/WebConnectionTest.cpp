// The WebSocket endpoint as server and client in one process, both polled by the test the way the
// main loop polls them, and the HTTP server's thread.
#include "FreePort.h"
#include "RawHttp.h"

#include <Network/CHttpServer.h>
#include <Network/CWebConnection.h>
#include <Network/NetTypes.h>

#include <Engine/CBinaryReader.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;
namespace fs = std::filesystem;

namespace
{
// Endpoint that counts connects and disconnects, keeps the packet types handed to ProcessPacket,
// and can store incoming frames whole instead of parsing them.
class CRecordingEndpoint : public CWebConnection
{
public:
    std::vector<uint32_t> m_Packets;
    std::vector<std::string> m_Frames;
    int m_Connects = 0;
    int m_Disconnects = 0;
    // Connection from the most recent OnPlayerConnect; on the client side it is the handle the
    // tests pass to Send.
    lws* m_pLast = nullptr;
    // Optional hook run after the type is recorded, letting a test reply to or stop the endpoint
    // from inside its own poll.
    std::function<void(lws*, uint32_t)> m_OnPacket;
    // When set, frames bypass the base handler, so ProcessPacket is never reached on this
    // endpoint.
    bool m_bRawFrames = false;

protected:
    int EventHandler(lws* connection, eWebEvent event, const tWebEventData& data) override
    {
        if (event == WEB_EVENT_WEBSOCKET_FRAME && m_bRawFrames)
        {
            // Built from pointer and length, so a frame holding a single zero byte (index 0 below)
            // is kept as one character rather than cut short.
            m_Frames.emplace_back(reinterpret_cast<const char*>(data.m_pData), data.m_Length);
            return 0;
        }
        // Every other event, and frames when raw mode is off, go to the base handler, which turns
        // well-formed frames into ProcessPacket calls.
        return CWebConnection::EventHandler(connection, event, data);
    }
    void ProcessPacket(lws* connection, uint32_t packetType, Stream*) override
    {
        m_Packets.push_back(packetType);
        if (m_OnPacket)
            m_OnPacket(connection, packetType);
    }
    void OnPlayerConnect(lws* connection) override
    {
        ++m_Connects;
        m_pLast = connection;
    }
    void OnPlayerDisconnect(lws*) override { ++m_Disconnects; }
};

// Polls both ends until `done` holds or ten seconds pass.
bool PollUntil(std::initializer_list<CWebConnection*> endpoints, const std::function<bool()>& done)
{
    // Steady clock, so a wall-clock change cannot stretch or cut the ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
        // Returning false lets ASSERT_TRUE report a hang as a failure instead of blocking the run.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        for (CWebConnection* endpoint : endpoints)
            endpoint->Poll();
        // A 1 ms pause between rounds keeps the loop from spinning at full speed.
        usleep(1000);
    }
    return true;
}

// Builds a packet: a fixed five-byte header, then the 32-bit type least significant byte first.
// For type 7 the tail is 07 00 00 00, nine bytes in all.
std::string Framed(uint32_t type)
{
    std::string bytes("\x86\x02\x34\x52\x54", 5);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>(type >> shift));
    return bytes;
}
} // namespace

TEST(WebConnection, ClientAndServerExchangeFramesBothWays)
{
    uint16_t port = FindFreeTcpPort();
    CRecordingEndpoint server, client;
    ASSERT_TRUE(server.StartServer("127.0.0.1", port));
    ASSERT_TRUE(client.StartClient(""));
    // Only the client stores raw frames; the server still parses them, so its m_Packets shows what
    // was accepted.
    client.m_bRawFrames = true;
    std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/";
    // The extra header text carries its own CR LF terminator.
    ASSERT_NE(client.Connect(address.c_str(), "X-Test: yes\r\n"), nullptr);
    ASSERT_TRUE(
        PollUntil({&server, &client}, [&] { return server.m_Connects == 1 && client.m_Connects == 1; }));

    // Framed messages reach ProcessPacket with their type; anything else is dropped.
    std::string good = Framed(7);
    std::string wrongMarker = Framed(8);
    wrongMarker[0] = '\x82';
    // Four sends: a valid packet, one with a changed first byte, one cut to six bytes (header plus
    // one type byte), and an empty one. Only the first may produce a packet.
    for (const std::string& frame : {good, wrongMarker, good.substr(0, 6), std::string()})
        client.Send(client.m_pLast, frame.data(), frame.size());
    // The server handles frames only while it is polled, so a hook set after the sends still
    // catches packet 7.
    server.m_OnPacket = [&](lws* connection, uint32_t) { server.Send(connection, "reply", 5); };
    // Exactly one frame must arrive: the "reply" sent for the single accepted packet.
    ASSERT_TRUE(PollUntil({&server, &client}, [&] { return client.m_Frames.size() == 1; }));
    EXPECT_EQ(server.m_Packets, std::vector<uint32_t>{7});
    EXPECT_EQ(client.m_Frames[0], "reply");

    // Many frames queued at once all go, in order.
    for (int index = 0; index < 50; ++index)
        server.SendToAll(&index, 1);
    // 51 counts the earlier "reply" plus the 50 one-byte frames.
    ASSERT_TRUE(PollUntil({&server, &client}, [&] { return client.m_Frames.size() == 51; }));
    for (int index = 0; index < 50; ++index)
        EXPECT_EQ(client.m_Frames[index + 1], std::string(1, static_cast<char>(index)));

    // Called outside any poll, so the stop takes effect at once, as the next line checks.
    client.StopServer();
    EXPECT_FALSE(client.IsStarted());
    // Only the server is polled because the client endpoint is already stopped.
    ASSERT_TRUE(PollUntil({&server}, [&] { return server.m_Disconnects == 1; }));
}

TEST(WebConnection, AStopFromInsideAPollHappensAfterIt)
{
    uint16_t port = FindFreeTcpPort();
    CRecordingEndpoint server, client;
    ASSERT_TRUE(server.StartServer("", port));
    ASSERT_TRUE(client.StartClient(""));
    std::string address = "ws://127.0.0.1:" + std::to_string(port) + "/";
    ASSERT_NE(client.Connect(address.c_str(), ""), nullptr);
    ASSERT_TRUE(PollUntil({&server, &client}, [&] { return server.m_Connects == 1; }));
    bool startedDuringPoll = false;
    server.m_OnPacket = [&](lws*, uint32_t)
    {
        server.StopServer();
        // Captured just after the stop request, still inside ProcessPacket, so it shows whether
        // the stop waits for the poll to end.
        startedDuringPoll = server.IsStarted();
        // Sending after the stop was asked for is harmless.
        server.SendToAll("x", 1);
    };
    std::string frame = Framed(1);
    client.Send(client.m_pLast, frame.data(), frame.size());
    // The server is polled until the deferred stop has run.
    ASSERT_TRUE(PollUntil({&server, &client}, [&] { return !server.IsStarted(); }));
    EXPECT_TRUE(startedDuringPoll);
    // The server's shutdown reaches the client as exactly one disconnect.
    ASSERT_TRUE(PollUntil({&client}, [&] { return client.m_Disconnects == 1; }));
    // The port is free again.
    CRecordingEndpoint again;
    // A fresh bind on the same port succeeding shows the stopped server released its listener.
    EXPECT_TRUE(again.StartServer("", port));
}

TEST(WebConnection, FailedConnectsAndTakenPorts)
{
    CRecordingEndpoint client;
    ASSERT_TRUE(client.StartClient("some_protocol"));
    // A port found free, so nothing is listening there.
    std::string closed = "ws://127.0.0.1:" + std::to_string(FindFreeTcpPort()) + "/";
    lws* connection = client.Connect(closed.c_str(), "");
    // Refused at once or reported by the next polls: either way as one disconnect.
    ASSERT_TRUE(PollUntil({&client}, [&] { return client.m_Disconnects == 1; }) || connection == nullptr);
    for (const char* bad : {"", "not a url", "ws://", "ws://:80/"})
        EXPECT_EQ(client.Connect(bad, ""), nullptr) << bad;

    uint16_t port = FindFreeTcpPort();
    CRecordingEndpoint first, second;
    ASSERT_TRUE(first.StartServer("", port));
    EXPECT_FALSE(second.StartServer("", port));
    // A failed bind must leave the endpoint not started.
    EXPECT_FALSE(second.IsStarted());
    // A host name under .invalid cannot resolve, so binding to it fails.
    EXPECT_FALSE(second.StartServer("no.such.address.invalid", FindFreeTcpPort()));
}

TEST(HttpServer, ServesFromItsThreadAndStopsCleanly)
{
    // The directory name carries the process id, so concurrent runs use separate roots.
    fs::path root = fs::temp_directory_path() / ("vorn-http-" + std::to_string(getpid()));
    fs::create_directories(root / "resources/mode");
    // The file has no extension; the response below must still be 200 with
    // application/octet-stream.
    std::ofstream(root / "resources/mode/ABC") << "contents";
    CHttpServer server;
    server.SetWebRoot(root.string());
    // One port for all three rounds, so each start depends on the previous stop having released
    // it.
    uint16_t port = FindFreeTcpPort();
    // Started and stopped again and again, the thread and the port come back every time.
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(server.StartServer("127.0.0.1", port)) << round;
        EXPECT_TRUE(server.IsRunning());
        HttpResponse response;
        ASSERT_TRUE(ParseHttpResponse(
            RawHttpRequest(port, "GET /resources/mode/ABC HTTP/1.1\r\nConnection: close\r\n\r\n"), response));
        EXPECT_EQ(response.m_Status, 200);
        EXPECT_EQ(response.m_Body, "contents");
        EXPECT_EQ(response.GetHeader("Content-Type"), "application/octet-stream");
        server.StopServer();
        EXPECT_FALSE(server.IsRunning());
        EXPECT_TRUE(
            RawHttpRequest(port, "GET /sig HTTP/1.1\r\n\r\n", std::chrono::milliseconds(500)).empty());
    }
    CHttpServer blocked;
    // The server is restarted on the port so that the second instance has to compete with a live
    // listener.
    ASSERT_TRUE(server.StartServer("", port));
    EXPECT_FALSE(blocked.StartServer("", port));
    EXPECT_FALSE(blocked.IsRunning());
    // Removes the temporary web root with everything written into it.
    fs::remove_all(root);
}
