/*
 * Bans are expiry times kept in a map keyed by exact address text. Ban stores a reading of the
 * injected clock plus the duration. IsBanned compares that time with the clock and erases a lapsed
 * entry as it checks it.
 */
#include <Server/CBanList.h>

#include <Engine/OS.h>

#include <utility>

namespace Zenthic3D
{
namespace
{
constexpr int32_t FOREVER = 0;
} // namespace

CBanList::CBanList(Clock clock) : m_Clock(std::move(clock)) {}

bool CBanList::IsBanned(const char* address)
{
    auto entry = m_Expiries.find(address);
    if (entry == m_Expiries.end())
        return false;
    if (entry->second == FOREVER || m_Clock() < entry->second)
        return true;
    m_Expiries.erase(entry);
    return false;
}

void CBanList::Ban(const char* address, uint32_t durationMs)
{
    int32_t expiry = FOREVER;
    if (durationMs != 0)
        expiry = static_cast<int32_t>(static_cast<uint32_t>(m_Clock()) + durationMs);
    m_Expiries[address] = expiry;
}

bool CBanList::Unban(const char* address)
{
    return m_Expiries.erase(address) > 0;
}

int32_t CBanList::EngineClock()
{
    return static_cast<int32_t>(static_cast<uint32_t>(OS::GetMilliseconds()));
}
} // namespace Zenthic3D
