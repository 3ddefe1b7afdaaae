// The query protocol: server browsers send one datagram starting FF FF to the game port and get one
// datagram back with the server's name, mode, players and rules. Replies come from a snapshot the main
// loop refreshes every frame, so answering never touches live server state and may run on the network
// thread. A reply never exceeds one unfragmented datagram, and replies toward one address are rationed.
#pragma once

#include <Multiplayer/CQueryRateLimiter.h>
#include <Multiplayer/CQuerySnapshot.h>

#include <Engine/CLockable.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Zenthic3D
{
class CNetSocket;

class CRampartGameProtocolHandler
{
public:
    // The game transport's own datagram size (ENet's MTU): a path that carries the game carries a reply,
    // and it stays under the 1472 bytes an Ethernet link carries unfragmented, with room for tunnels.
    static constexpr size_t MAX_REPLY_SIZE = 1400;

    CRampartGameProtocolHandler();

    // True for every datagram starting FF FF, answered or not, so that the transport ignores it.
    bool ReceiveDatagram(CNetSocket* socket);
    // Lets `fill` rewrite the snapshot while no reply is being built from it. The snapshot keeps what
    // the previous fill left, lists included.
    void UpdateSnapshot(const std::function<void(CQuerySnapshot&)>& fill);
    // Changes to the rationing of replies; not while datagrams are being answered.
    CQueryRateLimiter& GetRateLimiter() { return m_RateLimiter; }

    // Replaces `reply` with the answer to the request in `data`; false when the request is malformed
    // and gets no answer. Player and rule lists are cut, with their counts, to what fits MAX_REPLY_SIZE.
    static bool BuildReply(const uint8_t* data, size_t length, const CQuerySnapshot& snapshot,
                           std::vector<uint8_t>& reply);

private:
    CLockable m_Lock;
    std::unique_ptr<CQuerySnapshot> m_pSnapshot;
    CQueryRateLimiter m_RateLimiter;
    // The transport services its host from one thread at a time, so one buffer serves every reply.
    std::vector<uint8_t> m_Reply;
};
} // namespace Zenthic3D
