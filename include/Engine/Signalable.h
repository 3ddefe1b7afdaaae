// A flag that threads set and test; nobody blocks on it, users test it and sleep between tests.
#pragma once

#include <Engine/CLockable.h>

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
    CLockable m_Lock;
    bool m_bSignalled = false;
    bool m_bAutoReset;
};
} // namespace Zenthic3D
