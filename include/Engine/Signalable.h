// A flag that threads set and test; nobody blocks on it, users test it and sleep between tests.
// Lock-free, so a signal handler may set it.
#pragma once

#include <atomic>

namespace Zenthic3D
{
class Signalable
{
public:
    explicit Signalable(bool autoReset = false) : m_bAutoReset(autoReset) {}

    void Signal();
    // Reads the flag, clearing it when the signal auto-resets.
    bool Test();
    void Reset();

private:
    std::atomic<bool> m_bSignalled{false};
    bool m_bAutoReset;
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");
};
} // namespace Zenthic3D
