// The game transport as its users see it.
#pragma once

#include <Network/CIPAddress.h>
#include <Network/NetTypes.h>

namespace Zenthic3D
{
class Packet;

class CNetSystem
{
public:
    virtual ~CNetSystem() = default;
    // Client mode only.
    virtual bool Connect(const char* host, uint16_t port) = 0;
    // Asks the peer to go with `reason`; its disconnect is reported later.
    virtual void Disconnect(void* peer, uint32_t reason) = 0;
    // Once per main-loop frame, on the main thread: delivers what was received.
    virtual void Update() = 0;
    virtual bool SendPacket(void* peer, Packet* packet, ePacketPriority priority, ePacketFlags flags,
                            uint8_t channel) = 0;
    // To every connected peer.
    virtual bool SendHostPacket(Packet* packet, ePacketPriority priority, ePacketFlags flags,
                                uint8_t channel) = 0;
    virtual bool SendEveryonePacket(Packet* packet, ePacketPriority priority, ePacketFlags flags,
                                    uint8_t channel) = 0;
    virtual bool GetIPAddress(void* peer, CIPAddress& address) = 0;
    // Milliseconds; 0xFFFFFFFF for no peer.
    virtual uint32_t GetLastPing(void* peer) = 0;
};
} // namespace Zenthic3D
