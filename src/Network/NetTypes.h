// What every user of the game transport shares: the packet frame, priorities, flags and sender info.
#pragma once

#include <cstdint>

namespace Zenthic3D
{
// Every game packet starts with this word (bytes 02 34 52 54) and a 32-bit packet type.
constexpr uint32_t PACKET_MAGIC = 0x54523402;

enum ePacketPriority : uint32_t
{
    PRIORITY_IMMEDIATE = 0,
    PRIORITY_HIGH = 1,
    PRIORITY_MEDIUM = 2,
    PRIORITY_LOW = 3,
};

enum ePacketFlags : uint32_t
{
    PACKET_RELIABLE = 1,
    PACKET_UNSEQUENCED = 2,
    // Understood by the transport alone: to every connected peer.
    PACKET_BROADCAST = 4,
};

// The sender of a received packet.
struct tPeerInfo
{
    void* m_pPeer;
    uint64_t m_Reserved;
};
} // namespace Zenthic3D
