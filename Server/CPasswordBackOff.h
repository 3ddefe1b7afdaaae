// Per-address back-off after wrong join passwords. A password check costs tens of milliseconds of the
// main thread, so an address whose check failed is refused unchecked until its back-off has passed;
// the back-off doubles with every further failure. Owned by the server; main thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace Zenthic3D
{
class CPasswordBackOff
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration FIRST_BACK_OFF = std::chrono::seconds(1);
    static constexpr Clock::duration MAX_BACK_OFF = std::chrono::seconds(60);
    // Addresses remembered at once; beyond it the one whose back-off ends first is forgotten.
    static constexpr size_t MAX_ADDRESSES = 4096;

    // True while a connect from `address` must be refused without checking its password.
    bool IsBackingOff(uint32_t address, Clock::time_point now) const;
    // A check failed: the address backs off from `now`. Failures are counted until the address has
    // gone MAX_BACK_OFF past its back-off without failing again.
    void RecordFailure(uint32_t address, Clock::time_point now);
    // A check passed: the address starts afresh.
    void RecordSuccess(uint32_t address) { m_Addresses.erase(address); }
    size_t GetAddressCount() const { return m_Addresses.size(); }

private:
    struct tBackOff
    {
        uint32_t m_Failures = 0;
        Clock::time_point m_Until;
    };

    void MakeRoom(Clock::time_point now);

    std::unordered_map<uint32_t, tBackOff> m_Addresses;
};
} // namespace Zenthic3D
