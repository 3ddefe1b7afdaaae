#include "../Support/Callbacks.h"

#include <Server/CGTAServer.h>

#include <Scripting/CEventHandler.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CFunction.h>

#include <gtest/gtest.h>

#include <functional>

using namespace Zenthic3D;

namespace
{

TEST(MainLoop, EveryFrameRaisesOnProcessWithTheFrameDeltaAndTimersRun)
{
    CGTAServer server;
    CResourceMgr& resources = server.GetResourceMgr();
    int frames = 0;
    Strong<CCallbackFunction> onProcess(new CCallbackFunction(
        [&](const CArgumentArray& arguments)
        {
            ASSERT_EQ(arguments.GetCount(), 2u);
            EXPECT_EQ(arguments.GetAt(1)->GetType(), ARGUMENT_DOUBLE);
            double delta = -1;
            arguments.GetAt(1)->ToNumber(delta);
            EXPECT_GE(delta, 0.0);
            EXPECT_LE(delta, 0.0625);
            if (++frames == 3)
                server.ConsoleCommand("/quit");
        }));
    resources.GetEventHandlers()
        .GetEventType("OnProcess")
        ->AddHandler(new CScriptEventHandler(onProcess.Get(), nullptr, nullptr));
    int timerCalls = 0;
    Strong<CCallbackFunction> timer(new CCallbackFunction([&](const CArgumentArray&) { ++timerCalls; }));
    resources.GetTimerHandlers().CreateTimer(nullptr, timer.Get(), 0.0, 1);

    server.InitialiseFrameTimer();
    server.MainLoop();
    EXPECT_EQ(frames, 3) << "the loop ends at the quit check of the frame after quit";
    EXPECT_EQ(timerCalls, 1);
}
} // namespace
