// The datagram the transport has just received that is not its own traffic, with a way to answer it.
#pragma once

#include <Network/CIPAddress.h>

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class Packet;

class CNetSocket
{
public:
    virtual ~CNetSocket() = default;
    virtual const uint8_t* GetData(size_t& length) = 0;
    // Where the datagram came from, as its header says.
    virtual CIPAddress GetSender() = 0;
    // Sends the packet's whole content as one raw datagram to the datagram's sender.
    virtual bool Send(Packet* packet) = 0;
    // Sends bytes that are not a game packet as one raw datagram to the datagram's sender.
    virtual bool SendBytes(const void* data, size_t length) = 0;
};
} // namespace Zenthic3D
