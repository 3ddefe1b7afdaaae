#include "FreeUdpPort.h"
#include <Multiplayer/CQuerySnapshot.h>
#include <Multiplayer/CRampartGameProtocolHandler.h>
#include <Network/CENetSystem.h>
#include <Network/CNetEvents.h>
#include <Network/CNetSocket.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
const std::string HEAD("\xFF\xFFRGP\x00\x01", 7);

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A text as the protocol sends it: length plus one, the bytes, a zero.
std::string Text(const std::string& text)
{
    return Bytes({static_cast<int>(text.size() + 1)}) + text + '\0';
}

std::optional<std::string> Answer(const std::string& request, const CQuerySnapshot& snapshot)
{
    std::vector<uint8_t> reply{0xEE};
    if (!CRampartGameProtocolHandler::BuildReply(reinterpret_cast<const uint8_t*>(request.data()),
                                                 request.size(), snapshot, reply))
        return std::nullopt;
    return std::string(reply.begin(), reply.end());
}

// Game 3, a password, two players and one rule.
std::unique_ptr<CQuerySnapshot> Populated()
{
    auto snapshot = std::make_unique<CQuerySnapshot>();
    snapshot->SetGame(3);
    snapshot->SetGameName(CQuerySnapshot::GAME_NAME);
    snapshot->SetPassworded(true);
    snapshot->SetServerName("Vorn test");
    snapshot->SetGameMode("Deathmatch");
    snapshot->SetPlayerCount(2);
    snapshot->SetPlayerLimit(32);
    snapshot->AddPlayer(0, "Ann");
    snapshot->AddPlayer(7, "Bob");
    snapshot->AddRule("weather", "sunny");
    return snapshot;
}

struct tCase
{
    const char* m_pszName;
    std::string m_Request;
    std::optional<std::string> m_Reply;
};

const std::string INFO = HEAD + Bytes({0x81, 3});
const std::string ALL_INFORMATION = Text("Grand Theft Auto: Vorn") + Bytes({5}) + Text("Vorn test") +
                                    Text("Deathmatch") + Text("") + Bytes({2, 32});
const std::string BOTH_PLAYERS = Bytes({2, 3, 0}) + Text("Ann") + Bytes({7}) + Text("Bob");
const std::string RULES = Bytes({1}) + Text("weather") + Text("sunny");

TEST(QueryReply, RequestsAgainstAPopulatedSnapshot)
{
    const std::vector<tCase> cases = {
        {"header alone", Bytes({0xFF, 0xFF}), std::nullopt},
        {"wrong header", Bytes({0xFF, 0xFE}) + HEAD.substr(2) + Bytes({0}), std::nullopt},
        {"wrong magic", Bytes({0xFF, 0xFF, 'R', 'G', 'Q', 0, 1, 0}), std::nullopt},
        {"cut magic", Bytes({0xFF, 0xFF, 'R', 'G'}), std::nullopt},
        {"wrong version", Bytes({0xFF, 0xFF, 'R', 'G', 'P', 0, 2, 1, 0}), std::nullopt},
        {"no request type", HEAD, std::nullopt},
        {"type 0", HEAD + Bytes({0}), HEAD + Bytes({0x80})},
        {"other type ignores what follows", HEAD + Bytes({0x81, 0xFF}), HEAD + Bytes({0x80})},
        {"type 1 without query flags", HEAD + Bytes({1}), std::nullopt},
        {"type 1, nothing asked", HEAD + Bytes({1, 0}), INFO + Bytes({0})},
        {"unknown query bits are dropped and read nothing", HEAD + Bytes({1, 0xF0}), INFO + Bytes({0})},
        {"information flags missing", HEAD + Bytes({1, 1}), std::nullopt},
        {"every information field", HEAD + Bytes({1, 1, 0xFF}), INFO + Bytes({1, 0x7F}) + ALL_INFORMATION},
        {"single information fields", HEAD + Bytes({1, 1, 0x24}),
         INFO + Bytes({1, 0x24}) + Text("Vorn test") + Bytes({2})},
        {"reserved byte missing", HEAD + Bytes({1, 4}), std::nullopt},
        {"reserved byte is answered with 0", HEAD + Bytes({1, 4, 0x99}), INFO + Bytes({4, 0})},
        {"player flags missing", HEAD + Bytes({1, 2}), std::nullopt},
        {"players with indexes and names", HEAD + Bytes({1, 2, 3}), INFO + Bytes({2}) + BOTH_PLAYERS},
        {"player indexes only", HEAD + Bytes({1, 2, 1}), INFO + Bytes({2, 2, 1, 0, 7})},
        {"player names only", HEAD + Bytes({1, 2, 2}), INFO + Bytes({2, 2, 2}) + Text("Ann") + Text("Bob")},
        {"unknown player bits are dropped", HEAD + Bytes({1, 2, 0xBC}), INFO + Bytes({2, 2, 0})},
        {"extra player byte announced but missing", HEAD + Bytes({1, 2, 0x43}), std::nullopt},
        {"extra player byte", HEAD + Bytes({1, 2, 0x41, 0x55}), INFO + Bytes({2, 2, 1, 0, 7})},
        {"rules", HEAD + Bytes({1, 8}), INFO + Bytes({8}) + RULES},
        {"optional bytes in order: information, reserved, players", HEAD + Bytes({1, 7, 0x01, 0x99, 0x01}),
         INFO + Bytes({7, 1}) + Text("Grand Theft Auto: Vorn") + Bytes({0, 2, 1, 0, 7})},
        {"everything, fields in order", HEAD + Bytes({1, 0xFF, 0xFF, 0, 0x43, 0}),
         INFO + Bytes({0x0F, 0x7F}) + ALL_INFORMATION + Bytes({0}) + BOTH_PLAYERS + RULES},
        {"trailing bytes are ignored", HEAD + Bytes({1, 0, 9, 9, 9}), INFO + Bytes({0})},
    };
    std::unique_ptr<CQuerySnapshot> snapshot = Populated();
    for (const tCase& test : cases)
        EXPECT_EQ(Answer(test.m_Request, *snapshot), test.m_Reply) << test.m_pszName;
}

TEST(QueryReply, AnEmptySnapshotListsNoPlayersAndNoRules)
{
    CQuerySnapshot snapshot;
    const std::vector<tCase> cases = {
        {"players: N = 0 and no player flags", HEAD + Bytes({1, 2, 3}), HEAD + Bytes({0x81, 0, 2, 0})},
        {"rules: M = 0", HEAD + Bytes({1, 8}), HEAD + Bytes({0x81, 0, 8, 0})},
        {"empty texts, no password", HEAD + Bytes({1, 1, 0x1F}),
         HEAD + Bytes({0x81, 0, 1, 0x1F, 1, 0, 4, 1, 0, 1, 0, 1, 0})},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(Answer(test.m_Request, snapshot), test.m_Reply) << test.m_pszName;
}

TEST(QueryReply, LongTextsAndListsAreCut)
{
    auto snapshot = std::make_unique<CQuerySnapshot>();
    const std::string value(300, 'v');
    snapshot->AddRule("motd", value.c_str());
    snapshot->SetServerName(value.c_str());
    EXPECT_EQ(std::string(snapshot->GetRule(0).m_szValue), value.substr(0, 255));
    EXPECT_EQ(std::string(snapshot->GetServerName()), value.substr(0, 255));
    EXPECT_EQ(Answer(HEAD + Bytes({1, 8}), *snapshot),
              HEAD + Bytes({0x81, 0, 8, 1}) + Text("motd") + Text(value.substr(0, 254)));

    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(snapshot->AddPlayer(static_cast<uint8_t>(i), ""));
    EXPECT_FALSE(snapshot->AddPlayer(0, "one too many"));
    std::string indexes;
    for (int i = 0; i < 255; ++i)
        indexes.push_back(static_cast<char>(i));
    EXPECT_EQ(Answer(HEAD + Bytes({1, 2, 1}), *snapshot), HEAD + Bytes({0x81, 0, 2, 255, 1}) + indexes)
        << "one byte counts at most 255 of the 256 players";

    snapshot->ClearPlayers();
    snapshot->ClearRules();
    EXPECT_EQ(Answer(HEAD + Bytes({1, 0x0A, 3}), *snapshot), HEAD + Bytes({0x81, 0, 0x0A, 0, 0}));
}

// A received datagram that records what is sent back.
class CFakeSocket : public CNetSocket
{
public:
    explicit CFakeSocket(std::string datagram) : m_Datagram(std::move(datagram)) {}

    const uint8_t* GetData(size_t& length) override
    {
        length = m_Datagram.size();
        return reinterpret_cast<const uint8_t*>(m_Datagram.data());
    }
    bool Send(Packet*) override
    {
        ADD_FAILURE() << "query replies are not game packets";
        return false;
    }
    bool SendBytes(const void* data, size_t length) override
    {
        m_Sent.emplace_back(static_cast<const char*>(data), length);
        return true;
    }

    std::string m_Datagram;
    std::vector<std::string> m_Sent;
};

TEST(QueryHandler, ClaimsEveryDatagramStartingFFFFAndAnswersFromTheSnapshot)
{
    struct tClaim
    {
        std::string m_Datagram;
        bool m_bClaimed;
        std::vector<std::string> m_Sent;
    };
    CRampartGameProtocolHandler handler;
    handler.UpdateSnapshot([](CQuerySnapshot& snapshot) { snapshot.SetGame(9); });
    const std::vector<tClaim> cases = {
        {"", false, {}},
        {Bytes({0xFF}), false, {}},
        {Bytes({0xFF, 0x00, 'R', 'G', 'P', 0, 1, 0}), false, {}},
        {Bytes({0xFF, 0xFF}), true, {}},
        {Bytes({0xFF, 0xFF, 'x', 'y'}), true, {}},
        {HEAD + Bytes({1}), true, {}},
        {HEAD + Bytes({1, 0}), true, {HEAD + Bytes({0x81, 9, 0})}},
    };
    for (const tClaim& test : cases)
    {
        CFakeSocket socket(test.m_Datagram);
        EXPECT_EQ(handler.ReceiveDatagram(&socket), test.m_bClaimed)
            << testing::PrintToString(test.m_Datagram);
        EXPECT_EQ(socket.m_Sent, test.m_Sent) << testing::PrintToString(test.m_Datagram);
    }
}

// Hands the transport's stray datagrams to the handler, as the server does.
class CQueryEvents : public CNetEvents
{
public:
    explicit CQueryEvents(CRampartGameProtocolHandler& handler) : m_Handler(handler) {}

    void DisconnectEvent(void*, uint32_t) override {}
    void LocalDisconnectEvent(uint32_t) override {}
    void ConnectEvent(void*) override {}
    void PacketEvent(void*, size_t, const void*) override {}
    bool ReceiveDatagram(CNetSocket* socket) override { return m_Handler.ReceiveDatagram(socket); }

private:
    CRampartGameProtocolHandler& m_Handler;
};

TEST(QueryHandler, AnswersThroughTheGameTransportAsRawDatagrams)
{
    enet_initialize();
    CRampartGameProtocolHandler handler;
    handler.UpdateSnapshot(
        [](CQuerySnapshot& snapshot)
        {
            snapshot = *Populated();
            snapshot.SetPassworded(false);
        });
    CQueryEvents events(handler);
    CENetSystem server;
    server.SetEvents(&events);
    uint16_t port = FindFreeUdpPort();
    ASSERT_TRUE(server.StartHost("127.0.0.1", port));

    int client = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string& request :
         {Bytes({0xFF, 0xFF}), HEAD + Bytes({0}), HEAD + Bytes({1, 0x0B, 0x04, 3})})
        sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof(address));

    std::vector<std::string> replies;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (replies.size() < 2 && std::chrono::steady_clock::now() < deadline)
    {
        server.Update();
        char buffer[2048];
        ssize_t length = recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (length >= 0)
            replies.emplace_back(buffer, static_cast<size_t>(length));
    }
    close(client);
    EXPECT_EQ(replies,
              (std::vector<std::string>{HEAD + Bytes({0x80}), INFO + Bytes({0x0B, 0x04}) + Text("Vorn test") +
                                                                  BOTH_PLAYERS + RULES}))
        << "the lone header gets no answer; the others are answered in order";
}
} // namespace
