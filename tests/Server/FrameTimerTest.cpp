#include <Server/CFrameTimer.h>

#include <gtest/gtest.h>

using namespace Zenthic3D;

TEST(FrameTimer, LongFramesAreCappedAndStepsAccumulate)
{
    CFrameTimer timer;
    timer.Advance(1.0);
    EXPECT_DOUBLE_EQ(timer.GetInfo().m_fFrameDelta, 0.0625);
    EXPECT_EQ(timer.GetInfo().m_iSteps, 3); // 0.0625 s holds three 1/60 s steps

    timer.Advance(0.01);
    EXPECT_DOUBLE_EQ(timer.GetInfo().m_fFrameDelta, 0.01);
    // 0.0625 - 3/60 leaves 0.0125; with 0.01 more that is one step.
    EXPECT_EQ(timer.GetInfo().m_iSteps, 1);
}
