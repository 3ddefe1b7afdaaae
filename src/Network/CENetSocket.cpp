#include <Network/CENetSocket.h>
#include <Network/Packet.h>

#include <cstring>

namespace Zenthic3D
{
const uint8_t* CENetSocket::GetData(size_t& length)
{
    length = m_pHost->receivedDataLength;
    return m_pHost->receivedData;
}

CIPAddress CENetSocket::GetSender()
{
    CIPAddress address;
    memcpy(address.m_IPv4, &m_pHost->receivedAddress.host, sizeof(address.m_IPv4));
    address.m_Port = m_pHost->receivedAddress.port;
    return address;
}

bool CENetSocket::Send(Packet* packet)
{
    return SendBytes(packet->GetData(), static_cast<size_t>(packet->GetLength()));
}

bool CENetSocket::SendBytes(const void* data, size_t length)
{
    ENetBuffer buffer;
    buffer.data = const_cast<void*>(data);
    buffer.dataLength = length;
    return enet_socket_send(m_pHost->socket, &m_pHost->receivedAddress, &buffer, 1) >= 0;
}
} // namespace Zenthic3D
