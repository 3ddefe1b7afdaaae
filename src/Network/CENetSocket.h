// The datagram an ENet host has just received, answered through the host's own socket.
#pragma once

#include <Network/CNetSocket.h>

#include <enet/enet.h>

namespace Zenthic3D
{
class CENetSocket : public CNetSocket
{
public:
    explicit CENetSocket(ENetHost* host) : m_pHost(host) {}

    const uint8_t* GetData(size_t& length) override;
    CIPAddress GetSender() override;
    bool Send(Packet* packet) override;
    bool SendBytes(const void* data, size_t length) override;

private:
    ENetHost* m_pHost;
};
} // namespace Zenthic3D
