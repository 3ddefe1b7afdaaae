// Hostile traffic against the real server on loopback: junk datagrams, floods of connects and queries.
// Every check counts outcomes; time-outs only bound how long an outcome may take.
#include "ServerProcess.h"

#include <testclient/CTestClient.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

namespace
{
constexpr uint32_t WAIT = 10000;
// Every information field and the rules.
const std::string FULL_QUERY("\xFF\xFFRGP\x00\x01\x01\x09\x7F", 10);

// A UDP socket on a loopback address of its own choosing, talking to the server's port.
class CRawSocket
{
public:
    explicit CRawSocket(uint16_t port, const char* local = "127.0.0.1")
    {
        m_Socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, local, &address.sin_addr);
        bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        m_Server.sin_family = AF_INET;
        m_Server.sin_port = htons(port);
        m_Server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~CRawSocket() { close(m_Socket); }
    CRawSocket(const CRawSocket&) = delete;
    CRawSocket& operator=(const CRawSocket&) = delete;

    void Send(const std::string& bytes) const
    {
        sendto(m_Socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_Server),
               sizeof(m_Server));
    }
    // The next datagram, or nothing when none comes within `timeoutMs`.
    std::optional<std::string> Receive(int timeoutMs) const
    {
        pollfd readable{m_Socket, POLLIN, 0};
        if (poll(&readable, 1, timeoutMs) <= 0)
            return std::nullopt;
        char buffer[65536];
        ssize_t length = recv(m_Socket, buffer, sizeof(buffer), 0);
        if (length < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<size_t>(length));
    }

private:
    int m_Socket = -1;
    sockaddr_in m_Server{};
};

// Sends junk from a thread of its own until destroyed: nine empty datagrams and one beyond ENet's
// 4096-byte receive buffer every 5 ms, about 2000 a second.
class CJunkFlood
{
public:
    explicit CJunkFlood(uint16_t port)
        : m_Thread(
              [this, port]
              {
                  CRawSocket socket(port);
                  const std::string oversized(5000, 'x');
                  while (!m_bStop)
                  {
                      for (int i = 0; i < 9; ++i)
                          socket.Send("");
                      socket.Send(oversized);
                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  }
              })
    {
    }
    ~CJunkFlood()
    {
        m_bStop = true;
        m_Thread.join();
    }

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
};

class HostileTrafficTest : public ::testing::Test
{
protected:
    void Start(const std::string& settings = "", const std::vector<std::string>& arguments = {},
               const std::string& script = "")
    {
        m_Port = FindFreeUdpPort();
        m_Server.WriteFile("server.xml", "<server>\n<port>" + std::to_string(m_Port) + "</port>\n" +
                                             settings +
                                             "<resources><resource src=\"mode\"/></resources>\n</server>\n");
        m_Server.WriteFile("resources/mode/meta.xml",
                           "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>");
        m_Server.WriteFile("resources/mode/main.lua", script);
        m_Server.Start(arguments);
        ASSERT_TRUE(m_Server.WaitForOutput("Resources loaded")) << m_Server.GetOutput();
    }

    void TearDown() override
    {
        if (!m_bExited && m_Server.GetOutput().find("Server is now listening") != std::string::npos)
        {
            m_Server.WriteInput("quit\n");
            EXPECT_EQ(m_Server.WaitForExit(), 0) << m_Server.GetOutput();
        }
    }

    ServerProcess m_Server;
    uint16_t m_Port = 0;
    bool m_bExited = false;
};

class JunkDatagramTest : public HostileTrafficTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(JunkDatagramTest, AFloodOfEmptyAndOversizedDatagramsLeavesQueriesAndChatFlowing)
{
    Start("", GetParam() ? std::vector<std::string>{"-multithreaded"} : std::vector<std::string>{});
    CJunkFlood flood(m_Port);
    // Idle, the server services its socket every 50 ms: one junk datagram a frame would never catch up.
    CRawSocket browser(m_Port);
    browser.Send(FULL_QUERY);
    std::optional<std::string> reply = browser.Receive(WAIT);
    ASSERT_TRUE(reply.has_value()) << "the query drowned in junk";
    EXPECT_EQ(reply->substr(0, 8), std::string("\xFF\xFFRGP\x00\x01\x81", 8));

    CTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Port, "Ann", {}, WAIT));
    ASSERT_NE(client.WaitFor<tSessionStart>(WAIT), nullptr);
    client.Ready();
    ASSERT_NE(client.WaitFor<tJoinComplete>(WAIT), nullptr);
    constexpr int LINES = 50;
    for (int line = 0; line < LINES; ++line)
        client.Chat("line " + std::to_string(line));
    std::vector<std::string> echoes;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * WAIT);
    while (echoes.size() < LINES && std::chrono::steady_clock::now() < deadline)
    {
        client.Service(100);
        echoes.clear();
        for (const tServerRecord& record : client.GetRecords())
        {
            if (const tChat* chat = record.Get<tChat>())
                echoes.push_back(chat->m_Text);
        }
    }
    ASSERT_EQ(echoes.size(), static_cast<size_t>(LINES));
    for (int line = 0; line < LINES; ++line)
        EXPECT_EQ(echoes[static_cast<size_t>(line)], "Ann: line " + std::to_string(line));
    EXPECT_FALSE(client.GetDisconnectReason().has_value());
}

// A transport connection that answers the server but never speaks the game protocol.
class CSilentPeers
{
public:
    CSilentPeers(uint16_t port, size_t count) : m_pHost(enet_host_create(nullptr, count, 1, 0, 0))
    {
        enet_host_compress_with_range_coder(m_pHost);
        ENetAddress server;
        enet_address_set_host(&server, "127.0.0.1");
        server.port = port;
        for (size_t i = 0; i < count; ++i)
            enet_host_connect(m_pHost, &server, 1, 0);
    }
    ~CSilentPeers() { enet_host_destroy(m_pHost); }
    CSilentPeers(const CSilentPeers&) = delete;
    CSilentPeers& operator=(const CSilentPeers&) = delete;

    // Services the connections for `timeoutMs` or until `done`.
    void ServiceUntil(const std::function<bool()>& done, uint32_t timeoutMs)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            ENetEvent event;
            if (enet_host_service(m_pHost, &event, 10) <= 0)
                continue;
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                ++m_Connected;
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                m_Reasons.push_back(event.data);
            else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
        }
    }

    // Stops asking for the connections that were not answered.
    void AbandonPending()
    {
        for (size_t i = 0; i < m_pHost->peerCount; ++i)
        {
            if (m_pHost->peers[i].state != ENET_PEER_STATE_CONNECTED)
                enet_peer_reset(&m_pHost->peers[i]);
        }
    }

    size_t m_Connected = 0;
    std::vector<uint32_t> m_Reasons;

private:
    ENetHost* m_pHost;
};

TEST_F(HostileTrafficTest, OneAddressHoldsFewConnectionsAndSilentOnesAreSentAway)
{
    Start("<maxconnectionsperip>3</maxconnectionsperip>");
    CSilentPeers silent(m_Port, 6);
    silent.ServiceUntil([&] { return silent.m_Connected >= 3; }, WAIT);
    silent.ServiceUntil([] { return false; }, 500);
    EXPECT_EQ(silent.m_Connected, 3u) << "connections beyond the limit get no answer";
    // Otherwise they would take the slots that the silent ones free.
    silent.AbandonPending();
    silent.ServiceUntil([&] { return silent.m_Reasons.size() >= 3; }, 3 * WAIT);
    EXPECT_EQ(silent.m_Reasons, (std::vector<uint32_t>{2, 2, 2}));
    EXPECT_TRUE(m_Server.WaitForOutput("CONNECT: 127.0.0.1 revoked connection [NO CONNECT REQUEST]"));
    // Their slots are free again.
    CTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Port, "Ann", {}, WAIT));
    EXPECT_NE(client.WaitFor<tSessionStart>(WAIT), nullptr);
}

TEST_F(HostileTrafficTest, ByDefaultEightPlayersShareOneAddress)
{
    Start();
    std::vector<std::unique_ptr<CTestClient>> clients;
    for (int i = 0; i < 8; ++i)
    {
        clients.push_back(std::make_unique<CTestClient>());
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", m_Port, "Player" + std::to_string(i), {}, WAIT));
        EXPECT_NE(clients.back()->WaitFor<tSessionStart>(WAIT), nullptr) << i;
    }
    CTestClient ninth;
    EXPECT_FALSE(ninth.Connect("127.0.0.1", m_Port, "Ninth", {}, 2000));
}

size_t CountOccurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST_F(HostileTrafficTest, WrongPasswordsFromOneAddressAreNotCheckedAgainAndAgain)
{
    Start("<password>secret</password>");
    tConnectOptions wrong;
    wrong.m_Password = "guess";
    constexpr size_t ATTEMPTS = 20;
    for (size_t attempt = 0; attempt < ATTEMPTS; ++attempt)
    {
        CTestClient client;
        ASSERT_TRUE(client.Connect("127.0.0.1", m_Port, "Mallory", wrong, WAIT));
        EXPECT_EQ(client.WaitForDisconnect(WAIT), std::optional<uint32_t>(4)) << attempt;
    }
    // Everything logged for the attempts comes before the echo of this line.
    m_Server.WriteInput("say counted\n");
    ASSERT_TRUE(m_Server.WaitForOutput("Console: counted"));
    const std::string& output = m_Server.GetOutput();
    size_t refused = CountOccurrences(output, "CONNECT: 127.0.0.1 revoked connection [WRONG PASSWORD]");
    size_t unchecked = CountOccurrences(output, "[WRONG PASSWORD] (retried too soon)");
    EXPECT_EQ(refused, ATTEMPTS);
    // The back-off doubles from one second: five checks would take fifteen seconds of attempts.
    EXPECT_GE(refused - unchecked, 1u);
    EXPECT_LE(refused - unchecked, 4u) << "every wrong password was hashed";

    tConnectOptions right;
    right.m_Password = "secret";
    CTestClient elsewhere("127.0.0.2");
    ASSERT_TRUE(elsewhere.Connect("127.0.0.1", m_Port, "Ann", right, WAIT));
    EXPECT_NE(elsewhere.WaitFor<tSessionStart>(WAIT), nullptr) << "other addresses are checked as before";
}

TEST_F(HostileTrafficTest, QueriesAreAnsweredInOneDatagramAndRationedPerAddress)
{
    // Rules of the longest length a reply carries, far more than fit one datagram.
    std::string rules;
    for (int rule = 0; rule < 255; ++rule)
    {
        std::string name = std::to_string(rule) + std::string(250, 'n');
        rules += "<rule name=\"" + name + "\" value=\"" + std::string(254, 'v') + "\"/>\n";
    }
    Start(rules);
    CRawSocket browser(m_Port);
    browser.Send(std::string("\xFF\xFFRGP\x00\x01\x01\x08", 9));
    std::optional<std::string> reply = browser.Receive(WAIT);
    ASSERT_TRUE(reply.has_value()) << "a reply too big for a datagram is never sent";
    EXPECT_LE(reply->size(), 1400u);
    ASSERT_GT(reply->size(), 10u);
    // The Version rule and two of the long ones fit; the count says so.
    EXPECT_EQ(static_cast<uint8_t>((*reply)[10]), 3);

    CRawSocket flooder(m_Port, "127.0.0.2");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        flooder.Send(FULL_QUERY);
    size_t replies = 0;
    while (flooder.Receive(1000))
        ++replies;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At least a good part of a burst: two addresses may share a bucket.
    EXPECT_GE(replies, 16u);
    EXPECT_LE(replies, static_cast<size_t>(32 + 8 * seconds + 1))
        << "every request of the flood was answered";
}

TEST_F(HostileTrafficTest, NothingIsAnsweredOnceShutdownHasBegun)
{
    // Stopping the resource keeps the shutdown busy long enough to ask.
    Start("", {"-multithreaded"},
          "addEventHandler('OnResourceStop', function()\n"
          "    print('stopping')\n"
          "    local start = os.clock()\n"
          "    while os.clock() - start < 1.5 do end\n"
          "end)\n");
    CTestClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", m_Port, "Ann", {}, WAIT));
    ASSERT_NE(client.WaitFor<tSessionStart>(WAIT), nullptr) << "the network thread runs from here";
    CRawSocket browser(m_Port);
    browser.Send(FULL_QUERY);
    ASSERT_TRUE(browser.Receive(WAIT).has_value());

    m_Server.WriteInput("quit\n");
    ASSERT_TRUE(m_Server.WaitForOutput("stopping"));
    browser.Send(FULL_QUERY);
    EXPECT_FALSE(browser.Receive(1000).has_value()) << "the network thread still served a server going away";
    EXPECT_EQ(m_Server.WaitForExit(), 0);
    m_bExited = true;
}

INSTANTIATE_TEST_SUITE_P(Networking, JunkDatagramTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Multithreaded" : "MainThread"; });
} // namespace
