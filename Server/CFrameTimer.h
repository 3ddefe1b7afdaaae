// The main loop's frame clock: a fixed-step accumulator fed by a capped frame delta.
#pragma once

#include <cstdint>

namespace Zenthic3D
{
struct FrameTimeInfo
{
    int32_t m_iSteps = 0;
    double m_fStepLength = 1.0 / 60.0;
    double m_fFrameDelta = 0.0;
    double m_fMaxFrameDelta = 0.0625;
    int32_t m_iReserved = 4;
    double m_fTimeScale = 1.0;
};

class CFrameTimer
{
public:
    // Empties the accumulator and starts counting from now.
    void Initialise();
    // Advances by the time since the previous frame.
    void Advance();
    // Advances by `elapsedSeconds` of wall time.
    void Advance(double elapsedSeconds);

    const FrameTimeInfo& GetInfo() const { return m_Info; }

private:
    double m_fAccumulator = 0.0;
    uint64_t m_ullPreviousTick = 0;
    FrameTimeInfo m_Info;
};
} // namespace Zenthic3D
