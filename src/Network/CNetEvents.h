// The receiver of the transport's callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class CNetSocket;

class CNetEvents
{
public:
    virtual ~CNetEvents() = default;
    virtual void DisconnectEvent(void* peer, uint32_t reason) = 0;
    // The client mode's loss of its server; never raised on a server.
    virtual void LocalDisconnectEvent(uint32_t reason) = 0;
    virtual void ConnectEvent(void* peer) = 0;
    virtual void PacketEvent(void* peer, size_t length, const void* data) = 0;
    // A datagram that is not transport traffic; true when it was handled.
    virtual bool ReceiveDatagram(CNetSocket* socket);
};
} // namespace Zenthic3D
