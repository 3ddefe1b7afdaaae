// The query protocol: server browsers send one datagram starting FF FF to the game port and get one
// datagram back with the server's name, mode, players and rules. Replies come from a snapshot the main
// loop refreshes every frame, so answering never touches live server state and may run on the network
// thread.
#pragma once

#include "CQuerySnapshot.h"

#include <Engine/CLockable.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CNetSocket;

class CRampartGameProtocolHandler
{
public:
    CRampartGameProtocolHandler();

    // True for every datagram starting FF FF, answered or not, so that the transport ignores it.
    bool ReceiveDatagram(CNetSocket* socket);
    // Lets `fill` rewrite the snapshot while no reply is being built from it. The snapshot keeps what
    // the previous fill left, lists included.
    void UpdateSnapshot(const std::function<void(CQuerySnapshot&)>& fill);

    // Replaces `reply` with the answer to the request in `data`; false when the request is malformed
    // and gets no answer.
    static bool BuildReply(const uint8_t* data, size_t length, const CQuerySnapshot& snapshot,
                           std::vector<uint8_t>& reply);

private:
    Zenthic3D::CLockable m_Lock;
    std::unique_ptr<CQuerySnapshot> m_pSnapshot;
    // The transport services its host from one thread at a time, so one buffer serves every reply.
    std::vector<uint8_t> m_Reply;
};
