#include <Server/CFrameTimer.h>

#include <Engine/OS.h>

#include <cmath>

namespace Zenthic3D
{
void CFrameTimer::Initialise()
{
    m_fAccumulator = 0.0;
    m_ullPreviousTick = OS::GetPerformanceCounter();
}

void CFrameTimer::Advance()
{
    uint64_t now = OS::GetPerformanceCounter();
    double elapsed =
        static_cast<double>(now - m_ullPreviousTick) / static_cast<double>(OS::GetPerformanceFrequency());
    m_ullPreviousTick = now;
    Advance(elapsed);
}

void CFrameTimer::Advance(double elapsedSeconds)
{
    double delta = elapsedSeconds < m_Info.m_fMaxFrameDelta ? elapsedSeconds : m_Info.m_fMaxFrameDelta;
    m_Info.m_fFrameDelta = delta * m_Info.m_fTimeScale;
    m_fAccumulator += m_Info.m_fFrameDelta;
    m_Info.m_iSteps = static_cast<int32_t>(std::floor(m_fAccumulator / m_Info.m_fStepLength));
    m_fAccumulator -= m_Info.m_iSteps * m_Info.m_fStepLength;
}
} // namespace Zenthic3D
