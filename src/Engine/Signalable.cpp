#include <Engine/Signalable.h>

#include <mutex>

namespace Zenthic3D
{
void Signalable::Signal()
{
    std::lock_guard<CLockable> guard(m_Lock);
    m_bSignalled = true;
}

bool Signalable::Test()
{
    std::lock_guard<CLockable> guard(m_Lock);
    bool signalled = m_bSignalled;
    if (m_bAutoReset)
        m_bSignalled = false;
    return signalled;
}

void Signalable::Reset()
{
    std::lock_guard<CLockable> guard(m_Lock);
    m_bSignalled = false;
}
} // namespace Zenthic3D
