#include "CENetSystem.h"

#include <enet/enet.h>

CENetSystem::~CENetSystem()
{
    if (m_pHost)
        enet_host_destroy(m_pHost);
}

bool CENetSystem::StartHost(const char* bindAddress, uint16_t port)
{
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    if (bindAddress && *bindAddress && enet_address_set_host(&address, bindAddress) != 0)
        return false;
    m_pHost = enet_host_create(&address, MAX_PEERS, MAX_CHANNELS, 0, 0);
    if (!m_pHost)
        return false;
    // Clients compress with the range coder too.
    enet_host_compress_with_range_coder(m_pHost);
    m_State = CONNECTION_HOSTING;
    return true;
}
