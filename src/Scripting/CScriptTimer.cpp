#include <Scripting/CScriptTimer.h>

namespace Zenthic3D
{
CScriptTimer::CScriptTimer(ReflectedClass* reflectedClass, CResource* resource, CFunction* function,
                           double interval, int32_t calls)
    : m_pResource(resource), m_Interval(interval), m_RemainingCalls(calls)
{
    SetReflectedClass(reflectedClass);
    m_pFunction = function;
}

bool CScriptTimer::Advance(double seconds)
{
    m_Elapsed += seconds;
    return m_Interval <= m_Elapsed;
}

bool CScriptTimer::Fire()
{
    // A script error is reported by the function's binding; the timer keeps its schedule.
    if (m_pFunction)
        m_pFunction->Call(m_Arguments, nullptr);
    m_Elapsed = 0;
    return m_RemainingCalls > 0 && --m_RemainingCalls == 0;
}
} // namespace Zenthic3D
