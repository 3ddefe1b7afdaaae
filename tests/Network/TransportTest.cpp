/*
 * Tests the ENet-based server transport `CENetSystem` against a plain ENet client host and raw UDP
 * sockets. `CRecordingShim` is registered as the server's event receiver; it records each packet,
 * connect, disconnect and stray datagram, and answers some datagrams. The fixture starts the
 * server on a free loopback port and creates one client host. `PumpUntil` services the client and
 * calls the server's `Update` until a condition holds or a second passes. The tests cover frame
 * checks, direct and broadcast sends, disconnect reasons, datagrams handled before ENet,
 * per-address peer limits, junk datagrams, the network thread's lifetime, and `StopEvents`.
 */
#include "FreePort.h"
#include <Network/CENetSystem.h>
#include <Network/CNetCompatibilityShim.h>
#include <Network/CNetSocket.h>
#include <Network/Packet.h>

#include <Engine/CBinaryWriter.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

namespace
{
// Records what the transport hands to the server side.
class CRecordingShim : public CNetCompatibilityShim
{
public:
    // Reads only from the current position to the end, so the recorded bytes are the payload after
    // the frame. Each entry is recorded as the packet type, a colon, then the payload.
    void ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload) override
    {
        std::string bytes(static_cast<size_t>(payload->GetLength() - payload->Tell()), '\0');
        payload->Read(bytes.data(), bytes.size());
        m_Packets.push_back(std::to_string(packetType) + ":" + bytes);
        // Remembers the peer so tests can send back to it.
        m_pLastPeer = sender.m_pPeer;
    }
    bool OnPlayerConnect(void* peer) override
    {
        m_pLastPeer = peer;
        ++m_Connects;
        // Returning true lets every connection through; a test sees only the count.
        return true;
    }
    void OnPlayerDisconnect(void*, uint32_t reason) override { m_Disconnects.push_back(reason); }
    // Every offered datagram is recorded. Only those whose third byte is 'q' get an answer, and
    // the call then returns `Send`'s result; all others return false.
    bool ReceiveDatagram(CNetSocket* socket) override
    {
        size_t length = 0;
        const uint8_t* data = socket->GetData(length);
        m_Datagrams.emplace_back(reinterpret_cast<const char*>(data), length);
        // The length check comes before `data[2]`, so datagrams shorter than three bytes are never
        // indexed past their end.
        if (length < 3 || data[2] != 'q')
            return false;
        Strong<Packet> answer(new Packet(99));
        // The answer is a packet of type 99 carrying the four bytes "pong".
        answer->Write("pong", 4);
        return socket->Send(answer.Get());
    }

    std::vector<std::string> m_Packets;
    std::vector<uint32_t> m_Disconnects;
    std::vector<std::string> m_Datagrams;
    int m_Connects = 0;
    void* m_pLastPeer = nullptr;
};

class TransportTest : public ::testing::Test
{
protected:
    TransportTest()
    {
        // ENet must be initialized before any host is created.
        enet_initialize();
        m_Port = FindFreeUdpPort();
        // The server and the shim are wired to each other before the host starts, so the first
        // events already reach the shim.
        m_Server.SetEvents(&m_Shim);
        m_Shim.SetNetSystem(&m_Server);
        EXPECT_TRUE(m_Server.StartHost("127.0.0.1", m_Port));
        // The client host has one peer and 255 channels, with no bandwidth limits.
        m_pClient = enet_host_create(nullptr, 1, 255, 0, 0);
        // The client uses ENet's range coder compression; the second client in the per-address
        // test does the same.
        enet_host_compress_with_range_coder(m_pClient);
    }
    ~TransportTest() override { enet_host_destroy(m_pClient); }

    // Services both ends until `done` or a second passes.
    bool PumpUntil(const std::function<bool()>& done)
    {
        // Each call gets its own one-second budget from the moment it is called.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < deadline)
        {
            ENetEvent event;
            // A 1 ms service timeout drains every pending client event. The events are kept for
            // later checks rather than handled here.
            while (enet_host_service(m_pClient, &event, 1) > 0)
                m_ClientEvents.push_back(event);
            // The server is updated once per round, after the client has been serviced.
            m_Server.Update();
            if (done())
                return true;
        }
        return false;
    }

    ENetPeer* Connect()
    {
        ENetAddress address;
        enet_address_set_host(&address, "127.0.0.1");
        address.port = m_Port;
        // 255 channels are requested, so the test can send on any channel number up to 254.
        ENetPeer* peer = enet_host_connect(m_pClient, &address, 255, 0);
        EXPECT_TRUE(
            PumpUntil([&] { return m_Shim.m_Connects > 0 && peer->state == ENET_PEER_STATE_CONNECTED; }));
        return peer;
    }

    void SendRaw(ENetPeer* peer, const std::string& bytes)
    {
        // Every raw send is reliable and goes on channel 0, so the server receives the frames in
        // the order they were sent.
        enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    }

    // The payload of every packet the client has received, in order.
    std::vector<std::string> ClientPackets()
    {
        std::vector<std::string> packets;
        for (ENetEvent& event : m_ClientEvents)
        {
            // Only receive events carry a packet.
            if (event.type != ENET_EVENT_TYPE_RECEIVE)
                continue;
            packets.emplace_back(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
            // The packet is destroyed and its event marked as none, so a later call neither
            // returns it again nor frees it twice.
            enet_packet_destroy(event.packet);
            event.type = ENET_EVENT_TYPE_NONE;
        }
        return packets;
    }

    CRecordingShim m_Shim;
    CENetSystem m_Server;
    uint16_t m_Port = 0;
    ENetHost* m_pClient = nullptr;
    std::vector<ENetEvent> m_ClientEvents;
};

// An eight-byte header that the transport accepts; the shim records whatever follows it as a
// packet of type 7.
const std::string FRAME_7 = std::string("\x02\x34\x52\x54\x07\x00\x00\x00", 8);

TEST_F(TransportTest, PacketsAreUnframedAndBadFramesDropped)
{
    ENetPeer* peer = Connect();
    // The five frames are: a good frame with a payload, a bare header, a header cut to seven
    // bytes, a header that differs from `FRAME_7` in its fourth byte, and a last good frame.
    SendRaw(peer, FRAME_7 + "payload");
    SendRaw(peer, FRAME_7);
    SendRaw(peer, FRAME_7.substr(0, 7));
    SendRaw(peer, std::string("\x02\x34\x52\x55\x07\x00\x00\x00xyz", 11));
    SendRaw(peer, FRAME_7 + "last");
    ASSERT_TRUE(PumpUntil([&] { return m_Shim.m_Packets.size() >= 3; }));
    // Only the three well-formed frames arrive, in order. The bare header arrives with an empty
    // payload, and the short and altered frames are dropped.
    EXPECT_EQ(m_Shim.m_Packets, (std::vector<std::string>{"7:payload", "7:", "7:last"}));
}

TEST_F(TransportTest, PacketsReachTheClientWithTheirFrameAndBroadcastsReachEveryone)
{
    Strong<Packet> lonely(new Packet(3));
    // A broadcast with no one connected still reports success.
    EXPECT_TRUE(m_Server.SendEveryonePacket(lonely.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0))
        << "a broadcast with nobody connected sends nothing and loses nothing";
    Connect();
    Strong<Packet> direct(new Packet(17));
    CBinaryWriter(direct.Get()).WriteString("mode");
    // `m_pLastPeer` is the server-side peer recorded by the connect callback.
    EXPECT_TRUE(m_Server.SendPacket(m_Shim.m_pLastPeer, direct.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0));
    Strong<Packet> everyone(new Packet(29));
    EXPECT_TRUE(m_Server.SendEveryonePacket(everyone.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0));
    Strong<Packet> badChannel(new Packet(30));
    EXPECT_TRUE(
        m_Server.SendPacket(m_Shim.m_pLastPeer, badChannel.Get(), PRIORITY_LOW, PACKET_RELIABLE, 254));
    std::vector<std::string> received;
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            // `ClientPackets` consumes what it returns, so each packet is counted once across
            // rounds.
            for (std::string& packet : ClientPackets())
                received.push_back(packet);
            return received.size() >= 2;
        }));
    // The direct packet arrives first, still framed and followed by its written string.
    EXPECT_EQ(received[0], std::string("\x02\x34\x52\x54\x11\x00\x00\x00\x04mode", 13));
    // The broadcast arrives second, framed, with an empty payload. Only these first two packets
    // are checked.
    EXPECT_EQ(received[1], std::string("\x02\x34\x52\x54\x1d\x00\x00\x00", 8));
}

TEST_F(TransportTest, DisconnectCarriesTheReasonBothWays)
{
    ENetPeer* peer = Connect();
    // The server disconnects the peer with reason 13, which the client should receive as the
    // event's data.
    m_Server.Disconnect(m_Shim.m_pLastPeer, 13);
    ASSERT_TRUE(PumpUntil(
        [&]
        {
            for (const ENetEvent& event : m_ClientEvents)
            {
                // The first disconnect event decides the result, whether or not it carries 13.
                if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    return event.data == 13;
            }
            return false;
        }));
    // The server side must also report its own disconnect through the shim.
    ASSERT_TRUE(PumpUntil([&] { return !m_Shim.m_Disconnects.empty(); }));
    EXPECT_EQ(m_Server.GetConnectedPeers(), 0u);
    (void)peer;
    // With no peer, `GetLastPing` returns this fixed value.
    EXPECT_EQ(m_Server.GetLastPing(nullptr), 0xFFFFFFFFu);
}

TEST_F(TransportTest, StrayDatagramsReachTheReceiverBeforeENet)
{
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_Port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{1, 0};
    // The receive timeout keeps the later `recv` from blocking for more than a second.
    setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sendto(udp, "\xFF\xFFq", 3, 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    sendto(udp, "\xFF\xFFz", 3, 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    // This datagram lacks the two leading 0xFF bytes, so it goes to ENet rather than to the shim.
    sendto(udp, "\x01\x02\x03", 3, 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    // Only two datagrams are expected to be offered to the shim.
    ASSERT_TRUE(PumpUntil([&] { return m_Shim.m_Datagrams.size() >= 2; }));
    char answer[64];
    ssize_t length = recv(udp, answer, sizeof(answer), 0);
    close(udp);
    // A failed or timed-out `recv` returns a negative length, which is clamped to 0 so the
    // comparison sees an empty string.
    EXPECT_EQ(std::string(answer, static_cast<size_t>(std::max<ssize_t>(length, 0))),
              std::string("\x02\x34\x52\x54\x63\x00\x00\x00pong", 12));
    EXPECT_EQ(m_Shim.m_Datagrams, (std::vector<std::string>{"\xFF\xFFq", "\xFF\xFFz"}))
        << "only datagrams starting FF FF are offered";
}

TEST_F(TransportTest, PeersPerAddressAreLimitedWhetherOrNotTheyFinishConnecting)
{
    // At most three peers may come from one address, counting those that have not finished
    // connecting.
    m_Server.SetMaxPeersPerAddress(3);
    ENetAddress server;
    enet_address_set_host(&server, "127.0.0.1");
    server.port = m_Port;
    // Connect requests from one socket that never answer the server: the half-open kind.
    ENetHost* silent = enet_host_create(nullptr, 10, 1, 0, 0);
    for (int i = 0; i < 10; ++i)
        enet_host_connect(silent, &server, 1, 0);
    // Flushing sends the connect commands without servicing the host.
    enet_host_flush(silent);
    // Counts every server peer slot not in the disconnected state, so half-open peers are counted
    // too.
    auto occupied = [this]
    {
        size_t count = 0;
        for (size_t i = 0; i < m_Server.GetHost()->peerCount; ++i)
            count += m_Server.GetHost()->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
        return count;
    };
    pollfd host{m_Server.GetHost()->socket, POLLIN, 0};
    // The server is updated while its socket has data waiting, and the loop stops after a quiet
    // second.
    while (poll(&host, 1, 1000) > 0)
        m_Server.Update();
    EXPECT_EQ(occupied(), 3u);

    // The same address, another socket, one that would finish the handshake: refused as well.
    ENetPeer* refused = enet_host_connect(m_pClient, &server, 255, 0);
    EXPECT_FALSE(PumpUntil([&] { return m_Shim.m_Connects > 0; }));
    EXPECT_NE(refused->state, ENET_PEER_STATE_CONNECTED);
    // Another address is counted on its own.
    ENetAddress local;
    // A second loopback address, so the server sees a different source address.
    enet_address_set_host(&local, "127.0.0.2");
    // Port 0 lets the system choose any free port.
    local.port = 0;
    ENetHost* other = enet_host_create(&local, 1, 1, 0, 0);
    ASSERT_NE(other, nullptr);
    enet_host_compress_with_range_coder(other);
    ENetPeer* peer = enet_host_connect(other, &server, 1, 0);
    EXPECT_TRUE(PumpUntil(
        [&]
        {
            ENetEvent event;
            // The second host is drained so it can complete its handshake.
            while (enet_host_service(other, &event, 1) > 0)
                ;
            // Exactly one connect shows that the earlier attempts were all refused and only this
            // address got through.
            return m_Shim.m_Connects == 1 && peer->state == ENET_PEER_STATE_CONNECTED;
        }));
    // Both extra hosts are destroyed here; the fixture destroys only its own client.
    enet_host_destroy(other);
    enet_host_destroy(silent);
}

TEST_F(TransportTest, EmptyAndOversizedDatagramsDoNotHoldBackWhatFollows)
{
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_Port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // ENet reads an empty datagram as "no more data" and one beyond its 4096-byte buffer as an error.
    const std::string oversized(5000, 'x');
    // Of the 100 junk datagrams, every tenth (indices 9, 19, …) is 5000 bytes and the other 90 are
    // empty.
    for (int i = 0; i < 100; ++i)
    {
        const std::string& junk = i % 10 == 9 ? oversized : std::string();
        sendto(udp, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    }
    // The marker datagram comes last, so it is only recorded once all the junk ahead of it has
    // been read.
    sendto(udp, "\xFF\xFFz", 3, 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    close(udp);
    // Updates run only while datagrams wait, so a slow delivery adds none.
    int updates = 0;
    pollfd host{m_Server.GetHost()->socket, POLLIN, 0};
    // The loop stops once the marker is recorded, after 200 updates, or after 5 seconds without
    // data.
    while (m_Shim.m_Datagrams.empty() && updates < 200 && poll(&host, 1, 5000) > 0)
    {
        m_Server.Update();
        ++updates;
    }
    // No junk datagram reaches the shim; only the marker does.
    EXPECT_EQ(m_Shim.m_Datagrams, std::vector<std::string>{"\xFF\xFFz"});
    // Each update drains what has arrived; loopback may hand the datagrams over in a few batches.
    EXPECT_LT(updates, 20) << "a hundred junk datagrams took as many frames";
}

TEST_F(TransportTest, TheNetworkThreadRunsWhilePeersAreConnected)
{
    // In multithreaded mode the thread is expected to start only once a peer connects.
    m_Server.SetMultithreaded(true);
    EXPECT_FALSE(m_Server.HasNetworkThread());
    ENetPeer* peer = Connect();
    EXPECT_TRUE(m_Server.HasNetworkThread());
    SendRaw(peer, FRAME_7 + "threaded");
    // The packet is still delivered to the shim when a thread is running.
    ASSERT_TRUE(PumpUntil([&] { return !m_Shim.m_Packets.empty(); }));
    EXPECT_EQ(m_Shim.m_Packets[0], "7:threaded");
    Strong<Packet> reply(new Packet(5));
    // The reply goes into a queue, and the network thread sends it.
    m_Server.SendPacket(m_Shim.m_pLastPeer, reply.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !ClientPackets().empty(); }))
        << "queued sends are delivered by the thread";
    // The client disconnects with reason 6, which the server should pass on to the shim.
    enet_peer_disconnect(peer, 6);
    ASSERT_TRUE(PumpUntil([&] { return !m_Shim.m_Disconnects.empty(); }));
    EXPECT_EQ(m_Shim.m_Disconnects[0], 6u);
    // With no peers left, the thread stops.
    EXPECT_FALSE(m_Server.HasNetworkThread()) << "the last disconnect stops the thread";
    Connect();
    EXPECT_TRUE(m_Server.HasNetworkThread()) << "a new connect starts it again";
}

TEST_F(TransportTest, OnceEventsAreStoppedNothingCallsBack)
{
    m_Server.SetMultithreaded(true);
    ENetPeer* peer = Connect();
    ASSERT_TRUE(m_Server.HasNetworkThread());
    // Stopping events ends the thread even though a peer is still connected.
    m_Server.StopEvents();
    EXPECT_FALSE(m_Server.HasNetworkThread());
    SendRaw(peer, FRAME_7 + "late");
    // The client is not serviced again, so the late packet is flushed onto the wire here.
    enet_host_flush(m_pClient);
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_Port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A datagram that the shim would answer if it were still called.
    sendto(udp, "\xFF\xFFq", 3, 0, reinterpret_cast<sockaddr*>(&server), sizeof(server));
    close(udp);
    pollfd host{m_Server.GetHost()->socket, POLLIN, 0};
    // Updates run while data waits on the server socket, until half a second passes with nothing.
    while (poll(&host, 1, 500) > 0)
        m_Server.Update();
    EXPECT_TRUE(m_Shim.m_Datagrams.empty());
    EXPECT_TRUE(m_Shim.m_Packets.empty());
    // Servicing after `StopEvents` does not start the thread again, even though traffic arrived.
    EXPECT_FALSE(m_Server.HasNetworkThread()) << "servicing does not start the thread again";
}
} // namespace
