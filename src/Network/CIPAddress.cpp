/*
 * Renders the stored address as text with inet_ntop, using the IPv4 or IPv6 bytes by family. It
 * then copies as much as fits.
 */
#include <Network/CIPAddress.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace Zenthic3D
{
bool CIPAddress::ToString(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return false;
    char text[INET6_ADDRSTRLEN];
    bool ipv4 = m_Family == FAMILY_IPV4;
    if (!inet_ntop(ipv4 ? AF_INET : AF_INET6, ipv4 ? static_cast<const void*>(m_IPv4) : m_IPv6, text,
                   sizeof(text)))
    {
        buffer[0] = '\0';
        return false;
    }
    size_t length = std::min(strlen(text), size - 1);
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}
} // namespace Zenthic3D
