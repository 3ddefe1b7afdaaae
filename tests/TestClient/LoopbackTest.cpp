// The client against the server's own transport over loopback: the range coder and the 255 channels must
// match, or compressed packets and packets on high channels never arrive.
#include "FreePort.h"
#include "PacketBytes.h"
#include "ServerPacketFixtures.h"

#include <testclient/CTestClient.h>
#include <testclient/RecordText.h>

#include <Network/CENetSystem.h>
#include <Network/CNetCompatibilityShim.h>
#include <Network/Packet.h>

#include <Engine/CBinaryWriter.h>
#include <Engine/Stream.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

namespace
{
// The server side: the real transport, serviced on a thread of its own because the client's calls wait.
class CLoopbackServer : public CNetCompatibilityShim
{
public:
    CLoopbackServer()
    {
        m_Transport.SetEvents(this);
        SetNetSystem(&m_Transport);
        m_bStarted = m_Transport.StartHost("127.0.0.1", m_Port);
        m_Thread = std::thread(
            [this]
            {
                while (!m_bStop)
                {
                    m_Transport.Update();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
    }
    ~CLoopbackServer() override
    {
        m_bStop = true;
        m_Thread.join();
    }

    void ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload) override
    {
        std::string bytes(static_cast<size_t>(payload->GetLength() - payload->Tell()), '\0');
        payload->Read(bytes.data(), bytes.size());
        std::lock_guard<std::mutex> lock(m_Lock);
        m_pPeer = sender.m_pPeer;
        m_Packets.push_back(CPacketBytes(packetType).Bytes(bytes).Get());
    }

    // The packets received so far, framed again, once at least `count` have arrived (or after two seconds).
    std::vector<std::string> WaitForPackets(size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline)
        {
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                if (m_Packets.size() >= count)
                    return m_Packets;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Packets;
    }

    void Send(const std::string& framed, uint8_t channel)
    {
        Strong<Packet> packet(new Packet(0));
        packet->Seek(0, SEEK_ORIGIN_BEGIN);
        packet->Write(framed.data(), framed.size());
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Transport.SendPacket(m_pPeer, packet.Get(), PRIORITY_LOW, PACKET_RELIABLE, channel);
    }

    void Disconnect(uint32_t reason)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Transport.Disconnect(m_pPeer, reason);
    }

    uint16_t GetPort() const { return m_Port; }
    bool IsStarted() const { return m_bStarted; }

private:
    uint16_t m_Port = FindFreeUdpPort();
    CENetSystem m_Transport;
    bool m_bStarted = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    std::mutex m_Lock;
    void* m_pPeer = nullptr;
    std::vector<std::string> m_Packets;
};

class LoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Server.IsStarted());
        tConnectOptions options;
        options.m_FileDigests = {{1, 2, 3, 4}};
        ASSERT_TRUE(m_Client.Connect("127.0.0.1", m_Server.GetPort(), "Ann", options, 2000));
        std::vector<std::string> packets = m_Server.WaitForPackets(1);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0],
                  CPacketBytes(1).U32(29).U32(1).U32(0).U32(0).U32(0).U8(0).U16(3).Bytes("Ann").U8(1).Get());
    }

    // Declared first: the client must leave before the server's host goes.
    CLoopbackServer m_Server;
    CTestClient m_Client;
};

TEST_F(LoopbackTest, CompressedPacketsOnTheHighestChannelAreDecoded)
{
    // Long repetitive text: the range coder shrinks it, so the packet travels compressed.
    std::string text = "Ann: " + std::string(1000, 'a');
    m_Server.Send(CPacketBytes(6).U32(static_cast<uint32_t>(text.size())).U32(1).Bytes(text).Get(), 254);
    m_Server.Send(CPacketBytes(14).Get(), 0);
    ASSERT_NE(m_Client.WaitFor<tJoinComplete>(2000), nullptr);
    ASSERT_EQ(m_Client.GetRecords().size(), 2u);
    const tChat* chat = m_Client.GetRecords()[0].Get<tChat>();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->m_Text, text);
}

TEST_F(LoopbackTest, VerificationRequestIsAnsweredAndControlPacketsArrive)
{
    m_Server.Send(CPacketBytes(149).U32(1).Str("data/main.scm").Get(), 0);
    ASSERT_NE(m_Client.WaitFor<tFileVerificationRequest>(2000), nullptr);
    EXPECT_TRUE(m_Client.Ready());
    EXPECT_TRUE(m_Client.Chat("hi"));
    std::vector<std::string> packets = m_Server.WaitForPackets(4);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[1], CPacketBytes(149).U32(1).U32(1).U32(2).U32(3).U32(4).Get());
    EXPECT_EQ(packets[2], CPacketBytes(3).Get());
    EXPECT_EQ(packets[3], CPacketBytes(6).U32(2).Bytes("hi").Get());
    EXPECT_EQ(m_Client.GetPacketsSent(), 4u);
}

TEST_F(LoopbackTest, WorldFollowsTheServerAndElementReportsArrive)
{
    namespace Fixtures = ServerPacketFixtures;
    m_Server.Send(Fixtures::ElementsCreated(), 0);
    ASSERT_TRUE(m_Client.WaitForElement(2, 2000));
    ASSERT_TRUE(m_Client.GetWorld().Has(1));
    EXPECT_EQ(m_Client.GetWorld().Find(1)->m_Syncer, 0);

    m_Server.Send(Fixtures::ElementSyncer(), 0);
    EXPECT_TRUE(m_Client.WaitForWorld(
        [](const CClientWorld& world)
        {
            const CClientWorld::tElement* element = world.Find(1);
            return element && element->m_Syncer == 3;
        },
        2000));
    m_Server.Send(Fixtures::ElementsDeleted(), 0);
    EXPECT_TRUE(m_Client.WaitForElementGone(1, 2000));
    EXPECT_TRUE(m_Client.GetWorld().Has(2));
    EXPECT_FALSE(m_Client.WaitForElement(9, 50));

    EXPECT_TRUE(m_Client.Sync({{30, 2, "abc"}}));
    EXPECT_TRUE(m_Client.ElementsDeleted({2}));
    EXPECT_FALSE(m_Client.GetWorld().Has(2)) << "what the client deletes is gone from its world";
    EXPECT_TRUE(m_Client.ClaimSyncer(2));
    std::vector<std::string> packets = m_Server.WaitForPackets(4);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[1], CPacketBytes(4).U16(1).Record(Fixtures::ElementRecord(30, 2, "abc")).Get());
    EXPECT_EQ(packets[2], CPacketBytes(12).U16(1).I32(2).Get());
    EXPECT_EQ(packets[3], CPacketBytes(31).I32(2).Get());
}

TEST_F(LoopbackTest, ServerDisconnectIsRecordedWithItsReason)
{
    m_Server.Disconnect(4);
    EXPECT_EQ(m_Client.WaitForDisconnect(2000), std::optional<uint32_t>(4));
    EXPECT_FALSE(m_Client.IsConnected());
    ASSERT_FALSE(m_Client.GetRecords().empty());
    EXPECT_EQ(DescribeRecord(m_Client.GetRecords().back()), "disconnected reason 4");
    EXPECT_FALSE(m_Client.Chat("too late"));
}
} // namespace
