// A peer's address as the transport reports it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class CIPAddress
{
public:
    static constexpr uint16_t FAMILY_IPV4 = 2;

    // Only the address, not the port; cut to fit and always terminated. False when it cannot be rendered.
    bool ToString(char* buffer, size_t size) const;

    uint16_t m_Family = FAMILY_IPV4;
    // Host order.
    uint16_t m_Port = 0;
    // Network order.
    uint8_t m_IPv4[4] = {};
    uint8_t m_IPv6[16] = {};
};
} // namespace Zenthic3D
