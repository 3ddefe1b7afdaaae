/*
 * By default no extra datagram is handled, so each is declined.
 */
#include <Network/CNetEvents.h>

namespace Zenthic3D
{
bool CNetEvents::ReceiveDatagram(CNetSocket*)
{
    return false;
}
} // namespace Zenthic3D
