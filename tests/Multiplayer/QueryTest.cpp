/*
 * Tests the query side of the game server. It checks the byte-exact replies
 * CRampartGameProtocolHandler::BuildReply builds from a CQuerySnapshot for well-formed and
 * malformed requests, and how long texts and lists are cut to fit one reply. It also covers the
 * per-address buckets of CQueryRateLimiter and the handler's claiming of datagrams, both through a
 * fake socket and through a live CENetSystem host on loopback. Requests are written as HEAD plus
 * bytes. Replies start with the same header, then either 0x80 alone or 0x81, the game number and
 * the echoed query flags. ReadLists parses replies back so the size test can prove nothing that
 * fitted was left out.
 */
#include "FreePort.h"
#include <Multiplayer/CQueryRateLimiter.h>
#include <Multiplayer/CQuerySnapshot.h>
#include <Multiplayer/CRampartGameProtocolHandler.h>
#include <Network/CENetSystem.h>
#include <Network/CNetEvents.h>
#include <Network/CNetSocket.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

namespace
{
// Every request and reply starts with these seven bytes: two 0xFF bytes, three bytes the tests
// vary as the magic, then two version bytes. The explicit length keeps the embedded zero byte that
// a C string would end at.
const std::string HEAD("\xFF\xFFRGP\x00\x01", 7);

// Each int is truncated to a char, so 0xFF and 'R' can be mixed freely in one list.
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
    // Text("Ann") gives 4, 'A', 'n', 'n', 0, and a 254-byte text gives length 255, the most one
    // byte holds.
    return Bytes({static_cast<int>(text.size() + 1)}) + text + '\0';
}

// Returns nullopt exactly when BuildReply refuses the request, so a case's std::nullopt means
// "must be refused".
std::optional<std::string> Answer(const std::string& request, const CQuerySnapshot& snapshot)
{
    // The stray 0xEE seed byte checks that BuildReply starts the reply afresh: every expected
    // reply begins with the header, so a leftover byte would fail the comparison.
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

// One request with its expected reply; the name is printed when the comparison fails.
struct tCase
{
    const char* m_pszName;
    std::string m_Request;
    std::optional<std::string> m_Reply;
};

// Prefix of every type 1 reply here: 0x81, then game 3 as Populated sets it. The echoed query
// flags follow.
const std::string INFO = HEAD + Bytes({0x81, 3});
// All seven information fields in order for flags 0x7F: the game name text, the server flags byte
// (5 here with the password set, 4 for the empty snapshot without one), server name, game mode, an
// empty map name, then player count 2 and limit 32.
const std::string ALL_INFORMATION = Text("Grand Theft Auto: Vorn") + Bytes({5}) + Text("Vorn test") +
                                    Text("Deathmatch") + Text("") + Bytes({2, 32});
// Player list for flags 3: count 2, the flags, then per player its index byte and name text.
const std::string BOTH_PLAYERS = Bytes({2, 3, 0}) + Text("Ann") + Bytes({7}) + Text("Bob");
// Rule list: count 1, then each rule as a name text followed by a value text.
const std::string RULES = Bytes({1}) + Text("weather") + Text("sunny");

TEST(QueryReply, RequestsAgainstAPopulatedSnapshot)
{
    // Optional request bytes follow the query flags in a fixed order: information flags for bit 1,
    // a reserved byte for bit 4, player flags for bit 2, then one extra byte when player flag 0x40
    // is set. A missing one refuses the request. Unknown bits are dropped from the echo and read
    // nothing. Bytes after the last expected one are ignored.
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
    // A default snapshot: game 0, no players, no rules, empty texts.
    CQuerySnapshot snapshot;
    // With no players the count is 0 and no player flags byte follows, even though flags were
    // asked. 0x1F asks the first five fields, and each empty text goes out as 1, 0.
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
    // 300 characters is more than either the rule value or the server name stores.
    const std::string value(300, 'v');
    snapshot->AddRule("motd", value.c_str());
    snapshot->SetServerName(value.c_str());
    // Stored texts keep at most 255 characters.
    EXPECT_EQ(std::string(snapshot->GetRule(0).m_szValue), value.substr(0, 255));
    EXPECT_EQ(std::string(snapshot->GetServerName()), value.substr(0, 255));
    // On the wire a text carries at most 254 bytes, because its length byte also counts the
    // trailing zero: 254 + 1 = 255.
    EXPECT_EQ(Answer(HEAD + Bytes({1, 8}), *snapshot),
              HEAD + Bytes({0x81, 0, 8, 1}) + Text("motd") + Text(value.substr(0, 254)));

    // 256 players are accepted with index bytes 0 to 255, and the next one is refused.
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(snapshot->AddPlayer(static_cast<uint8_t>(i), ""));
    EXPECT_FALSE(snapshot->AddPlayer(0, "one too many"));
    std::string indexes;
    for (int i = 0; i < 255; ++i)
        indexes.push_back(static_cast<char>(i));
    // Reply for indexes only: count 255 with flags 1, then the indexes 0 to 254; the 256th player
    // is dropped.
    EXPECT_EQ(Answer(HEAD + Bytes({1, 2, 1}), *snapshot), HEAD + Bytes({0x81, 0, 2, 255, 1}) + indexes)
        << "one byte counts at most 255 of the 256 players";

    snapshot->ClearPlayers();
    snapshot->ClearRules();
    // Query 0x0A asks players (flags 3) and rules. With both lists cleared the reply is player
    // count 0 with no flags byte, then rule count 0.
    EXPECT_EQ(Answer(HEAD + Bytes({1, 0x0A, 3}), *snapshot), HEAD + Bytes({0x81, 0, 0x0A, 0, 0}));
}

// The lists of a reply, read back by the layout: whether it parses to its last byte, and the counts.
struct tListedReply
{
    bool m_bParsed = false;
    size_t m_Players = 0;
    size_t m_Rules = 0;
    // The bytes the first entry that was left out would have taken, 0 when none was.
    size_t m_NextPlayerSize = 0;
    size_t m_NextRuleSize = 0;
};

// Walks a reply using the layout the cases above pin down. Reading starts after the echoed query
// flags at offset 9, which follow 7 header bytes, the type and the game number. It returns with
// m_bParsed false at the first field that runs past the end or is malformed.
tListedReply ReadLists(const std::string& reply, const CQuerySnapshot& snapshot)
{
    tListedReply listed;
    size_t at = 10;
    auto byte = [&](uint8_t& value)
    {
        if (at >= reply.size())
            return false;
        value = static_cast<uint8_t>(reply[at++]);
        return true;
    };
    auto text = [&]
    {
        uint8_t length = 0;
        // A text must have a nonzero length, fit in the reply and end with its zero byte.
        if (!byte(length) || length == 0 || at + length > reply.size() || reply[at + length - 1] != '\0')
            return false;
        at += length;
        return true;
    };
    uint8_t query = static_cast<uint8_t>(reply[9]), count = 0, flags = 0, ignored = 0;
    // The information fields in order: texts, except the server flags and the two player numbers.
    if ((query & 1) && byte(flags))
    {
        for (uint8_t field = 0; field < 7; ++field)
        {
            // Fields 1, 5 and 6 (server flags, player count, player limit) are single bytes; the
            // rest are texts.
            bool isByte = field == 1 || field >= 5;
            if ((flags & (1 << field)) && !(isByte ? byte(ignored) : text()))
                return listed;
        }
    }
    if ((query & 4) && !byte(ignored))
        return listed;
    if (query & 2)
    {
        // As in the empty-snapshot case, the player flags byte is present only when the count is
        // nonzero.
        if (!byte(count) || (count > 0 && !byte(flags)))
            return listed;
        for (size_t i = 0; i < count; ++i)
        {
            if (((flags & 1) && !byte(ignored)) || ((flags & 2) && !text()))
                return listed;
        }
        listed.m_Players = count;
        // A list counts at most 255 entries, so fewer than min(entries, 255) means one was cut.
        // The first cut player would take its index byte plus, with names, a length byte, the name
        // and its zero.
        if (count < std::min<uint64_t>(snapshot.GetPlayerEntries(), 255))
            listed.m_NextPlayerSize =
                (flags & 1) + ((flags & 2) ? 2 + strlen(snapshot.GetPlayer(count).m_szName) : 0);
    }
    if (query & 8)
    {
        if (!byte(count))
            return listed;
        for (size_t i = 0; i < count; ++i)
        {
            if (!text() || !text())
                return listed;
        }
        listed.m_Rules = count;
        // The first cut rule takes a length byte and a zero for each of its name and value, hence
        // 4 plus both lengths.
        if (count < std::min<uint64_t>(snapshot.GetRuleEntries(), 255))
            listed.m_NextRuleSize =
                4 + strlen(snapshot.GetRule(count).m_szName) + strlen(snapshot.GetRule(count).m_szValue);
    }
    // Parsing succeeds only if the walk ends exactly on the last byte, so trailing or missing
    // bytes both fail.
    listed.m_bParsed = at == reply.size();
    return listed;
}

TEST(QueryReply, ListsAreCutWithTheirCountsToFitOneDatagram)
{
    // As many players and rules as the snapshot holds, every text as long as the protocol sends it.
    auto snapshot = std::make_unique<CQuerySnapshot>();
    // 254 is the longest text the protocol sends, so every entry has the largest size it can take
    // on the wire.
    const std::string longest(254, 'x');
    for (size_t i = 0; i < CQuerySnapshot::MAX_ENTRIES; ++i)
    {
        snapshot->AddPlayer(static_cast<uint8_t>(i), longest.c_str());
        snapshot->AddRule(longest.c_str(), longest.c_str());
    }
    snapshot->SetServerName(longest.c_str());
    snapshot->SetGameMode(longest.c_str());
    snapshot->SetMapName(longest.c_str());
    snapshot->SetGameName(longest.c_str());
    struct tList
    {
        const char* m_pszName;
        std::string m_Request;
        size_t m_MinimumPlayers;
        size_t m_MinimumRules;
    };
    // Each player with index and name takes 1 + 1 + 254 + 1 = 257 bytes, each rule 2 × 256 = 512,
    // and indexes alone one byte each. The minimums are counts that these sizes must leave room
    // for.
    const std::vector<tList> cases = {
        {"players", HEAD + Bytes({1, 2, 3}), 5, 0},
        {"player indexes alone all fit", HEAD + Bytes({1, 2, 1}), 255, 0},
        {"rules", HEAD + Bytes({1, 8}), 0, 2},
        {"everything: the information first, then what fits", HEAD + Bytes({1, 0x0F, 0x7F, 0, 3}), 1, 0},
        {"players and rules without information", HEAD + Bytes({1, 0x0A, 3}), 5, 0},
    };
    for (const tList& test : cases)
    {
        std::optional<std::string> reply = Answer(test.m_Request, *snapshot);
        ASSERT_TRUE(reply.has_value()) << test.m_pszName;
        EXPECT_LE(reply->size(), CRampartGameProtocolHandler::MAX_REPLY_SIZE) << test.m_pszName;
        // The reply must still parse to its end after cutting, so each list count agrees with the
        // entries written.
        tListedReply listed = ReadLists(*reply, *snapshot);
        EXPECT_TRUE(listed.m_bParsed) << test.m_pszName;
        EXPECT_GE(listed.m_Players, test.m_MinimumPlayers) << test.m_pszName;
        EXPECT_GE(listed.m_Rules, test.m_MinimumRules) << test.m_pszName;
        // Nothing was left out that would have fitted: the first missing entry does not.
        if (listed.m_NextRuleSize > 0)
        {
            EXPECT_GT(reply->size() + listed.m_NextRuleSize, CRampartGameProtocolHandler::MAX_REPLY_SIZE)
                << test.m_pszName;
        }
        else if (listed.m_NextPlayerSize > 0)
        {
            EXPECT_GT(reply->size() + listed.m_NextPlayerSize, CRampartGameProtocolHandler::MAX_REPLY_SIZE)
                << test.m_pszName;
        }
    }
}

TEST(QueryRateLimiter, EachAddressGetsABurstAndThenItsRate)
{
    CQueryRateLimiter limiter(0);
    // The steps show a bucket holding 4 replies and refilled at 2 a second.
    limiter.SetRate(4.0, 2.0);
    constexpr uint32_t ANN = 1, BOB = 2;
    struct tStep
    {
        uint64_t m_AtMs;
        uint32_t m_Address;
        int m_Asked;
        int m_Allowed;
    };
    // Ann earns 0.4 s × 2 = 0.8 by 1400 ms and 1.0 by 1500 ms, so refused calls do not reset what
    // is earned. From 1500 to 5000 ms she would earn 7, but the bucket holds 4.
    const std::vector<tStep> steps = {
        {1000, ANN, 6, 4},  // the burst, then nothing
        {1000, BOB, 2, 2},  // another address has its own bucket
        {1400, ANN, 2, 0},  // 0.8 of a reply earned
        {1500, ANN, 2, 1},  // one earned at 2 a second
        {5000, ANN, 10, 4}, // a long pause refills the burst, no more
        {4000, ANN, 1, 0},  // a clock that went back earns nothing
    };
    for (const tStep& step : steps)
    {
        int allowed = 0;
        for (int i = 0; i < step.m_Asked; ++i)
            allowed += limiter.Allow(step.m_Address, step.m_AtMs);
        EXPECT_EQ(allowed, step.m_Allowed) << "at " << step.m_AtMs << " ms, address " << step.m_Address;
    }
}

// A received datagram that records what is sent back.
class CFakeSocket : public CNetSocket
{
public:
    // Keeps the datagram so GetData can hand out a pointer into it for the socket's lifetime.
    explicit CFakeSocket(std::string datagram) : m_Datagram(std::move(datagram)) {}

    const uint8_t* GetData(size_t& length) override
    {
        length = m_Datagram.size();
        return reinterpret_cast<const uint8_t*>(m_Datagram.data());
    }
    // A default address is enough because the replies are recorded rather than delivered.
    CIPAddress GetSender() override { return CIPAddress(); }
    // Query replies must go out as raw bytes, so any call here fails the test.
    bool Send(Packet*) override
    {
        ADD_FAILURE() << "query replies are not game packets";
        return false;
    }
    bool SendBytes(const void* data, size_t length) override
    {
        // Each reply is recorded as one string, in the order it was sent.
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
    // Game 9 makes the answered case show 0x81, 9.
    handler.UpdateSnapshot([](CQuerySnapshot& snapshot) { snapshot.SetGame(9); });
    // Claiming depends on the first two bytes alone. FF FF is claimed even when too short or
    // malformed to answer, but only a request BuildReply accepts sends anything.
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
    // The return tells the transport whether the handler took the datagram.
    bool ReceiveDatagram(CNetSocket* socket) override { return m_Handler.ReceiveDatagram(socket); }

private:
    CRampartGameProtocolHandler& m_Handler;
};

TEST(QueryHandler, AnswersThroughTheGameTransportAsRawDatagrams)
{
    // ENet must be initialised before CENetSystem can start a host.
    enet_initialize();
    CRampartGameProtocolHandler handler;
    handler.UpdateSnapshot(
        [](CQuerySnapshot& snapshot)
        {
            // The whole snapshot is replaced by a populated copy, then the password is cleared.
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
    // The lone header draws no reply. Type 0 gets 0x80. Query 0x0B asks information with flags
    // 0x04 (server name alone), players with flags 3, and rules, with no reserved byte.
    for (const std::string& request :
         {Bytes({0xFF, 0xFF}), HEAD + Bytes({0}), HEAD + Bytes({1, 0x0B, 0x04, 3})})
        sendto(client, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof(address));

    std::vector<std::string> replies;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Update lets the host read the requests and answer them. The non-blocking recv polls for
    // replies until two arrive or two seconds pass.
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

TEST(QueryHandler, RepliesTowardOneAddressAreRationed)
{
    enet_initialize();
    CRampartGameProtocolHandler handler;
    // With this seed 127.0.0.1 and 127.0.0.2 have buckets of their own.
    handler.GetRateLimiter().SetSeed(0);
    CQueryEvents events(handler);
    CENetSystem server;
    server.SetEvents(&events);
    uint16_t port = FindFreeUdpPort();
    ASSERT_TRUE(server.StartHost("127.0.0.1", port));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binds a client socket to the given local address; the zero port lets the system pick one.
    auto bound = [](const char* local)
    {
        int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in self{};
        self.sin_family = AF_INET;
        inet_pton(AF_INET, local, &self.sin_addr);
        bind(udp, reinterpret_cast<sockaddr*>(&self), sizeof(self));
        return udp;
    };
    auto countReplies = [&server](int udp)
    {
        // Serve while requests wait, then take every reply.
        pollfd host{server.GetHost()->socket, POLLIN, 0};
        // poll returns 0 after 500 ms without a waiting request, which ends the serving.
        while (poll(&host, 1, 500) > 0)
            server.Update();
        size_t replies = 0;
        pollfd readable{udp, POLLIN, 0};
        char buffer[2048];
        // Replies are counted until 200 ms pass with none arriving.
        while (poll(&readable, 1, 200) > 0 && recv(udp, buffer, sizeof(buffer), 0) >= 0)
            ++replies;
        return replies;
    };
    const std::string request = HEAD + Bytes({1, 0});
    int flooder = bound("127.0.0.1");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        sendto(flooder, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof(address));
    size_t replies = countReplies(flooder);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At least the burst must be answered, and at most the burst plus what the rate earned over
    // the elapsed time, plus one.
    EXPECT_GE(replies, static_cast<size_t>(CQueryRateLimiter::DEFAULT_BURST));
    EXPECT_LE(replies, static_cast<size_t>(CQueryRateLimiter::DEFAULT_BURST +
                                           CQueryRateLimiter::DEFAULT_PER_SECOND * seconds + 1))
        << "a hundred requests drew a hundred replies";

    // A second source address, which the limiter buckets apart from the flooder under this seed.
    int browser = bound("127.0.0.2");
    sendto(browser, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof(address));
    EXPECT_EQ(countReplies(browser), 1u) << "another address is answered";
    close(flooder);
    close(browser);
}
} // namespace
