#include <Multiplayer/CRampartGameProtocolHandler.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CMemoryStream.h>
#include <Network/CNetSocket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>

namespace Zenthic3D
{
namespace
{
constexpr uint16_t HEADER = 0xFFFF;
constexpr uint8_t MAGIC[4] = {'R', 'G', 'P', 0};
constexpr uint8_t VERSION = 1;

constexpr uint8_t REQUEST_INFORMATION = 1;
constexpr uint8_t REPLY_INFORMATION = 0x81;
constexpr uint8_t REPLY_OTHER = 0x80;

enum eQueryFlags : uint8_t
{
    QUERY_INFORMATION = 1,
    QUERY_PLAYERS = 2,
    QUERY_RESERVED = 4,
    QUERY_RULES = 8,
    QUERY_ALL = 0x0F,
};

enum eInformationFlags : uint8_t
{
    INFORMATION_GAME_NAME = 1,
    INFORMATION_SERVER_FLAGS = 2,
    INFORMATION_SERVER_NAME = 4,
    INFORMATION_GAME_MODE = 8,
    INFORMATION_MAP_NAME = 16,
    INFORMATION_PLAYER_COUNT = 32,
    INFORMATION_PLAYER_LIMIT = 64,
    INFORMATION_ALL = 0x7F,
};

enum ePlayerFlags : uint8_t
{
    PLAYER_INDEX = 1,
    PLAYER_NAME = 2,
    PLAYER_ALL = 3,
    PLAYER_EXTRA_BYTE = 0x40,
};

constexpr uint8_t SERVER_FLAGS = 4;
constexpr uint8_t SERVER_FLAG_PASSWORD = 1;
// Entry counts travel as one byte.
constexpr uint64_t MAX_LISTED = 255;
// Texts travel with a one-byte length that counts the terminating zero.
constexpr size_t MAX_STRING = 254;
// The fixed part and every information text at full length, with the three one-byte counts and the
// reserved byte: the lists are cut, this part never needs to be.
static_assert(7 + 3 + 1 + 4 * (MAX_STRING + 2) + 3 + 3 <= CRampartGameProtocolHandler::MAX_REPLY_SIZE);

struct tRequest
{
    uint8_t m_Type = 0;
    uint8_t m_QueryFlags = 0;
    uint8_t m_InformationFlags = 0;
    uint8_t m_PlayerFlags = 0;
};

// Reads the byte only when `present`; a byte that is announced but missing fails.
bool ReadOptional(CBinaryReader& reader, bool present, uint8_t& value)
{
    return !present || reader.ReadUInt8(value);
}

bool ParseRequest(const uint8_t* data, size_t length, tRequest& request)
{
    // Lives on the stack: the reader's reference is returned before the stream goes.
    CMemoryStream stream(data, length);
    CBinaryReader reader(&stream);
    uint16_t header = 0;
    uint8_t magic[sizeof(MAGIC)];
    uint8_t version = 0;
    if (!reader.ReadUInt16(header) || header != HEADER || !reader.ReadBytes(magic, sizeof(magic)) ||
        memcmp(magic, MAGIC, sizeof(MAGIC)) != 0 || !reader.ReadUInt8(version) || version != VERSION ||
        !reader.ReadUInt8(request.m_Type))
        return false;
    if (request.m_Type != REQUEST_INFORMATION)
        return true;
    uint8_t ignored = 0;
    return reader.ReadUInt8(request.m_QueryFlags) &&
           ReadOptional(reader, request.m_QueryFlags & QUERY_INFORMATION, request.m_InformationFlags) &&
           ReadOptional(reader, request.m_QueryFlags & QUERY_RESERVED, ignored) &&
           ReadOptional(reader, request.m_QueryFlags & QUERY_PLAYERS, request.m_PlayerFlags) &&
           ReadOptional(reader, request.m_PlayerFlags & PLAYER_EXTRA_BYTE, ignored);
}

void WriteString(std::vector<uint8_t>& reply, const char* text)
{
    size_t length = strnlen(text, MAX_STRING);
    reply.push_back(static_cast<uint8_t>(length + 1));
    reply.insert(reply.end(), text, text + length);
    reply.push_back(0);
}

void WriteInformation(uint8_t flags, const CQuerySnapshot& snapshot, std::vector<uint8_t>& reply)
{
    reply.push_back(flags);
    if (flags & INFORMATION_GAME_NAME)
        WriteString(reply, snapshot.GetGameName());
    if (flags & INFORMATION_SERVER_FLAGS)
        reply.push_back(SERVER_FLAGS | (snapshot.IsPassworded() ? SERVER_FLAG_PASSWORD : 0));
    if (flags & INFORMATION_SERVER_NAME)
        WriteString(reply, snapshot.GetServerName());
    if (flags & INFORMATION_GAME_MODE)
        WriteString(reply, snapshot.GetGameMode());
    if (flags & INFORMATION_MAP_NAME)
        WriteString(reply, snapshot.GetMapName());
    if (flags & INFORMATION_PLAYER_COUNT)
        reply.push_back(snapshot.GetPlayerCount());
    if (flags & INFORMATION_PLAYER_LIMIT)
        reply.push_back(snapshot.GetPlayerLimit());
}

// The bytes WriteString adds for `text`.
size_t StringSize(const char* text)
{
    return strnlen(text, MAX_STRING) + 2;
}

// Entries go in while they fit the reply with `reserve` bytes to spare; the count says how many did.
void WritePlayers(uint8_t flags, const CQuerySnapshot& snapshot, size_t reserve, std::vector<uint8_t>& reply)
{
    uint64_t entries = std::min(snapshot.GetPlayerEntries(), MAX_LISTED);
    size_t countAt = reply.size();
    reply.push_back(0);
    if (entries == 0)
        return;
    reply.push_back(flags);
    uint8_t written = 0;
    for (size_t i = 0; i < entries; ++i)
    {
        const CQuerySnapshot::tPlayer& player = snapshot.GetPlayer(i);
        size_t size =
            ((flags & PLAYER_INDEX) ? 1 : 0) + ((flags & PLAYER_NAME) ? StringSize(player.m_szName) : 0);
        if (reply.size() + size + reserve > CRampartGameProtocolHandler::MAX_REPLY_SIZE)
            break;
        if (flags & PLAYER_INDEX)
            reply.push_back(player.m_Index);
        if (flags & PLAYER_NAME)
            WriteString(reply, player.m_szName);
        ++written;
    }
    // No entries, no flags byte.
    if (written == 0)
        reply.pop_back();
    reply[countAt] = written;
}

void WriteRules(const CQuerySnapshot& snapshot, std::vector<uint8_t>& reply)
{
    uint64_t entries = std::min(snapshot.GetRuleEntries(), MAX_LISTED);
    size_t countAt = reply.size();
    reply.push_back(0);
    uint8_t written = 0;
    for (size_t i = 0; i < entries; ++i)
    {
        const CQuerySnapshot::tRule& rule = snapshot.GetRule(i);
        if (reply.size() + StringSize(rule.m_szName) + StringSize(rule.m_szValue) >
            CRampartGameProtocolHandler::MAX_REPLY_SIZE)
            break;
        WriteString(reply, rule.m_szName);
        WriteString(reply, rule.m_szValue);
        ++written;
    }
    reply[countAt] = written;
}

void WriteReply(const tRequest& request, const CQuerySnapshot& snapshot, std::vector<uint8_t>& reply)
{
    reply.assign({0xFF, 0xFF, MAGIC[0], MAGIC[1], MAGIC[2], MAGIC[3], VERSION});
    if (request.m_Type != REQUEST_INFORMATION)
    {
        reply.push_back(REPLY_OTHER);
        return;
    }
    uint8_t query = request.m_QueryFlags & QUERY_ALL;
    reply.insert(reply.end(), {REPLY_INFORMATION, snapshot.GetGame(), query});
    if (query & QUERY_INFORMATION)
        WriteInformation(request.m_InformationFlags & INFORMATION_ALL, snapshot, reply);
    if (query & QUERY_RESERVED)
        reply.push_back(0);
    // The rules' count byte must still fit after the players.
    if (query & QUERY_PLAYERS)
        WritePlayers(request.m_PlayerFlags & PLAYER_ALL, snapshot, (query & QUERY_RULES) ? 1 : 0, reply);
    if (query & QUERY_RULES)
        WriteRules(snapshot, reply);
}
} // namespace

CRampartGameProtocolHandler::CRampartGameProtocolHandler()
    : m_pSnapshot(std::make_unique<CQuerySnapshot>()), m_RateLimiter(std::random_device()())
{
    m_Reply.reserve(MAX_REPLY_SIZE);
}

bool CRampartGameProtocolHandler::ReceiveDatagram(CNetSocket* socket)
{
    size_t length = 0;
    const uint8_t* data = socket->GetData(length);
    if (length < 2 || data[0] != 0xFF || data[1] != 0xFF)
        return false;
    CIPAddress sender = socket->GetSender();
    uint32_t address = 0;
    memcpy(&address, sender.m_IPv4, sizeof(address));
    uint64_t nowMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
    bool answered;
    {
        std::lock_guard<CLockable> lock(m_Lock);
        answered = BuildReply(data, length, *m_pSnapshot, m_Reply) && m_RateLimiter.Allow(address, nowMs);
    }
    if (answered)
        socket->SendBytes(m_Reply.data(), m_Reply.size());
    return true;
}

void CRampartGameProtocolHandler::UpdateSnapshot(const std::function<void(CQuerySnapshot&)>& fill)
{
    std::lock_guard<CLockable> lock(m_Lock);
    fill(*m_pSnapshot);
}

bool CRampartGameProtocolHandler::BuildReply(const uint8_t* data, size_t length,
                                             const CQuerySnapshot& snapshot, std::vector<uint8_t>& reply)
{
    tRequest request;
    if (!ParseRequest(data, length, request))
        return false;
    WriteReply(request, snapshot, reply);
    return true;
}
} // namespace Zenthic3D
