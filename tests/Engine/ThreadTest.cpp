/*
 * Tests the engine's threading pieces: a Signalable that stays set until it is reset or
 * auto-resets after one Test, a CPumpedEventLoop whose Pump also handles items posted during it
 * and whose Clear drops what is queued, and a CThreadCB that runs once, joins, and is not waited
 * for when destroyed while blocked. The last test runs a CScriptWatchdog through Begin and End
 * pairs to check that only a call still running past its limit is reported, once each.
 */
#include <Engine/CPumpedEventLoop.h>
#include <Engine/CScriptWatchdog.h>
#include <Engine/Signalable.h>
#include <Engine/Thread.h>
#include <Engine/ZenthicAssert.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zenthic3D;

TEST(Threads, SignalStaysSetUntilReset)
{
    Signalable signal;
    EXPECT_FALSE(signal.Test());
    signal.Signal();
    std::atomic<bool> seenByOther{false};
    std::thread other([&] { seenByOther = signal.Test(); });
    other.join();
    EXPECT_TRUE(seenByOther);
    EXPECT_TRUE(signal.Test());
    signal.Reset();
    EXPECT_FALSE(signal.Test());

    // With auto-reset, the first Test that sees the signal also clears it.
    Signalable autoReset(true);
    autoReset.Signal();
    EXPECT_TRUE(autoReset.Test());
    EXPECT_FALSE(autoReset.Test());
}

TEST(Threads, PumpHandlesItemsPostedDuringThePump)
{
    CPumpedEventLoop<std::string> loop;
    loop.Post("first");
    std::vector<std::string> handled;
    loop.Pump(
        [&](const std::string& item)
        {
            handled.push_back(item);
            if (item == "first")
                loop.Post("second");
        });
    EXPECT_EQ(handled, (std::vector<std::string>{"first", "second"}));

    handled.clear();
    loop.Pump([&](const std::string& item) { handled.push_back(item); });
    EXPECT_TRUE(handled.empty());
}

TEST(Threads, ClearDropsPendingItems)
{
    CPumpedEventLoop<std::shared_ptr<int>> loop;
    auto item = std::make_shared<int>(1);
    loop.Post(item);
    loop.Post(item);
    loop.Clear();
    // A count of 1 shows both queued copies of the pointer were destroyed by Clear.
    EXPECT_EQ(item.use_count(), 1);
    int handled = 0;
    loop.Pump([&](const std::shared_ptr<int>&) { ++handled; });
    EXPECT_EQ(handled, 0);
}

TEST(Threads, ThreadRunsOnceAndJoins)
{
    std::atomic<int> runs{0};
    CThreadCB thread(
        "TestThread",
        [](CThreadCB*, void* runs)
        {
            ++*static_cast<std::atomic<int>*>(runs);
            return 7;
        },
        &runs);
    ASSERT_TRUE(thread.Start());
    // Asserts are turned off only around the second Start, which is expected to fail, and restored
    // afterwards.
    bool asserts = g_bAsserts;
    g_bAsserts = false;
    EXPECT_FALSE(thread.Start());
    g_bAsserts = asserts;
    thread.Join();
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(runs, 1);
}

TEST(Threads, DestroyingAStartedThreadDoesNotWaitForIt)
{
    int pipeEnds[2];
    // Nothing is written to the pipe yet, so the thread's read blocks.
    ASSERT_EQ(pipe(pipeEnds), 0);
    auto start = std::chrono::steady_clock::now();
    {
        CThreadCB reader(
            "BlockedReader",
            [](CThreadCB*, void* fd)
            {
                char byte;
                return static_cast<int>(read(*static_cast<int*>(fd), &byte, 1));
            },
            &pipeEnds[0]);
        ASSERT_TRUE(reader.Start());
        // Waits until the thread function is running before the thread object is destroyed.
        while (!reader.GetRunning().Test())
            usleep(1000);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Unblock the detached reader before the pipe goes away.
    write(pipeEnds[1], "x", 1);
    // Gives the thread time to return from read before the write end is closed.
    usleep(10000);
    close(pipeEnds[1]);
}

// A call that runs out is reported once; one that ended in time, or has no limit, never is.
TEST(ScriptWatchdog, OnlyACallStillRunningPastItsDeadlineExpires)
{
    std::atomic<int> expiries{0};
    CScriptWatchdog watchdog([&] { ++expiries; });
    auto waitForExpiry = [&]
    {
        // Polls for up to 500 × 10 ms = 5 s.
        for (int i = 0; i < 500 && !watchdog.HasExpired(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return watchdog.HasExpired();
    };

    watchdog.Begin(20);
    ASSERT_TRUE(waitForExpiry());
    // Further time past the deadline, to show the callback is not called again for the same call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(expiries, 1) << "one expiry per call";
    EXPECT_EQ(watchdog.GetCallLimit(), 20u);
    // End returns true for a call that ran out.
    EXPECT_TRUE(watchdog.End());

    // The deadline is compared under the lock, so a call that has ended is never taken for one
    // that ran out.
    watchdog.Begin(20);
    EXPECT_FALSE(watchdog.End());
    // A limit of 0 means no deadline, so 100 ms later nothing has expired.
    watchdog.Begin(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(watchdog.HasExpired());
    EXPECT_FALSE(watchdog.End());
    EXPECT_EQ(expiries, 1);

    // A later, shorter call is not held up by the thread sleeping towards an older deadline.
    watchdog.Begin(60000);
    EXPECT_FALSE(watchdog.End());
    // The 20 ms call must still expire within the 5 s poll even though a 60 s deadline was set
    // just before.
    watchdog.Begin(20);
    ASSERT_TRUE(waitForExpiry());
    EXPECT_TRUE(watchdog.End());
    EXPECT_EQ(expiries, 2);
}
