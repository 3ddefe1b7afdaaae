/*
 * An atomic flag that is set, cleared and tested; in auto-reset mode a test that finds it set also
 * clears it.
 */
#include <Engine/Signalable.h>

namespace Zenthic3D
{
void Signalable::Signal()
{
    m_bSignalled.store(true);
}

bool Signalable::Test()
{
    return m_bAutoReset ? m_bSignalled.exchange(false) : m_bSignalled.load();
}

void Signalable::Reset()
{
    m_bSignalled.store(false);
}
} // namespace Zenthic3D
