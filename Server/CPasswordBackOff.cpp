#include <Server/CPasswordBackOff.h>

#include <algorithm>

namespace Zenthic3D
{
bool CPasswordBackOff::IsBackingOff(uint32_t address, Clock::time_point now) const
{
    auto found = m_Addresses.find(address);
    return found != m_Addresses.end() && now < found->second.m_Until;
}

void CPasswordBackOff::RecordFailure(uint32_t address, Clock::time_point now)
{
    auto found = m_Addresses.find(address);
    if (found == m_Addresses.end())
    {
        MakeRoom(now);
        found = m_Addresses.emplace(address, tBackOff()).first;
    }
    tBackOff& backOff = found->second;
    if (backOff.m_Failures > 0 && now >= backOff.m_Until + MAX_BACK_OFF)
        backOff.m_Failures = 0;
    ++backOff.m_Failures;
    Clock::duration length = MAX_BACK_OFF;
    // Doubling from one second passes a minute after seven steps.
    if (backOff.m_Failures < 8)
        length = std::min(MAX_BACK_OFF, FIRST_BACK_OFF * (1 << (backOff.m_Failures - 1)));
    backOff.m_Until = now + length;
}

void CPasswordBackOff::MakeRoom(Clock::time_point now)
{
    if (m_Addresses.size() < MAX_ADDRESSES)
        return;
    for (auto entry = m_Addresses.begin(); entry != m_Addresses.end();)
    {
        if (now >= entry->second.m_Until + MAX_BACK_OFF)
            entry = m_Addresses.erase(entry);
        else
            ++entry;
    }
    if (m_Addresses.size() < MAX_ADDRESSES)
        return;
    auto first =
        std::min_element(m_Addresses.begin(), m_Addresses.end(),
                         [](const auto& a, const auto& b) { return a.second.m_Until < b.second.m_Until; });
    m_Addresses.erase(first);
}
} // namespace Zenthic3D
