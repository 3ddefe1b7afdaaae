#include "CENetSocket.h"
#include "Packet.h"

const uint8_t* CENetSocket::GetData(size_t& length)
{
    length = m_pHost->receivedDataLength;
    return m_pHost->receivedData;
}

bool CENetSocket::Send(Packet* packet)
{
    ENetBuffer buffer;
    buffer.data = const_cast<uint8_t*>(packet->GetData());
    buffer.dataLength = static_cast<size_t>(packet->GetLength());
    return enet_socket_send(m_pHost->socket, &m_pHost->receivedAddress, &buffer, 1) >= 0;
}
