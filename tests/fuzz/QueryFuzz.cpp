// Untrusted query datagrams against a server listing as many players and rules as it can.
#include <Multiplayer/CQuerySnapshot.h>
#include <Multiplayer/CRampartGameProtocolHandler.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Zenthic3D;

namespace
{
// Every list full, texts of every length up to beyond what a field holds.
std::unique_ptr<CQuerySnapshot> FullSnapshot()
{
    auto snapshot = std::make_unique<CQuerySnapshot>();
    snapshot->SetGame(1);
    snapshot->SetGameName(CQuerySnapshot::GAME_NAME);
    snapshot->SetPassworded(true);
    snapshot->SetServerName(std::string(300, 's').c_str());
    snapshot->SetGameMode(std::string(254, 'm').c_str());
    snapshot->SetPlayerCount(255);
    snapshot->SetPlayerLimit(255);
    for (size_t i = 0; i < CQuerySnapshot::MAX_ENTRIES; ++i)
    {
        std::string text(i + 50, static_cast<char>('a' + i % 26));
        snapshot->AddPlayer(static_cast<uint8_t>(i), text.c_str());
        snapshot->AddRule(text.c_str(), text.c_str());
    }
    return snapshot;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<CQuerySnapshot> snapshot = FullSnapshot();
    static std::vector<uint8_t> reply;
    if (!CRampartGameProtocolHandler::BuildReply(data, size, *snapshot, reply))
        return 0;
    // Only a well-formed request is answered, and the answer echoes its prefix.
    if (size < 8 || reply.size() < 8 || memcmp(reply.data(), data, 7) != 0 ||
        (reply[7] != 0x80 && reply[7] != 0x81))
        abort();
    if (reply[7] == 0x80 && (data[7] == 1 || reply.size() != 8))
        abort();
    // Every reply fits one datagram, however full the lists.
    if (reply.size() > CRampartGameProtocolHandler::MAX_REPLY_SIZE)
        abort();
    return 0;
}
