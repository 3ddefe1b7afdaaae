/*
 * Tests the script timer functions setTimeout, setInterval and setImmediate and their clear
 * counterparts through CallNative, with a CTimerHandlers bound to the fixture's CScripting. Each
 * test starts timers through script calls and advances time by passing frame lengths in seconds to
 * Process. It then checks how often, in what order and with what arguments the recording functions
 * ran. The cases cover firing at most once per frame with the excess dropped, argument forwarding
 * and errors, and a fixed-capacity pool visited in slot order. They also cover timers made or
 * cleared during a pass, failing callbacks, and removal by owning resource.
 */
#include "NativeCallHarness.h"

#include <Scripting/CScriptTimer.h>
#include <Scripting/CTimerHandlers.h>

#include <Engine/CObjectValue.h>

#include <gtest/gtest.h>

using namespace Zenthic3D;

namespace
{
using Calls = std::vector<std::vector<std::string>>;

// Fixture giving each test its own scripting state and timer handlers, plus a shared m_Order log
// that Labelled functions append to, so tests can check the order of calls across several timers.
class TimerTest : public ::testing::Test
{
protected:
    // The new timer, kept alive by its slot; null when none was made.
    CScriptTimer* Start(const char* name, const CArgumentArray& arguments, CResource* resource = nullptr)
    {
        // The resource is passed through to the native call, so the created timer is tagged with
        // it; StoppingAResourceEndsOnlyItsTimers relies on this.
        CallOutcome outcome = CallNative(m_Scripting, name, arguments, nullptr, resource);
        // A failed start is reported here but does not stop the test; the cast below then yields
        // null, which callers such as the frame test check with ASSERT_NE.
        EXPECT_TRUE(outcome.m_bSuccess) << outcome.m_Error;
        return static_cast<CScriptTimer*>(ResultObject(outcome));
    }

    // Works for any of the three clear functions. It returns true only when the script result is
    // the boolean true, so an error or a false result both count as false.
    bool Clear(const char* name, CBaseObject* timer)
    {
        // The result is compared in Describe notation, where a type letter precedes the value, as
        // in "b:true" or "o:Timer".
        return CallNative(m_Scripting, name, Args(timer)).m_Result == "b:true";
    }

    // A function that appends `label` to m_Order on every call.
    Strong<CRecordingFunction> Labelled(const char* label)
    {
        // The lambda captures `label` by pointer, so callers must pass a string that outlives the
        // function; every caller here passes a literal.
        return Strong<CRecordingFunction>(new CRecordingFunction(
            [this, label](const CArgumentArray&, CReturnValue*)
            {
                m_Order.push_back(label);
                return true;
            }));
    }

    // Declared before m_Timers because members are built in declaration order, and m_Timers takes
    // this object's address in its initialiser.
    CScripting m_Scripting;
    CTimerHandlers m_Timers{&m_Scripting};
    std::vector<std::string> m_Order;
    // Two distinct non-null owner values, used only to tell the timers of one resource from
    // another's.
    CResource* const m_pResourceA = reinterpret_cast<CResource*>(0x10);
    CResource* const m_pResourceB = reinterpret_cast<CResource*>(0x20);
};

// Frame lengths are in seconds, while the timer argument is in milliseconds.
TEST_F(TimerTest, TimersFireAtMostOncePerFrameAndDiscardTheExcess)
{
    // One timer kind, one delay and a run of frames, with the expected running total of calls
    // after each frame.
    struct Case
    {
        const char* m_Function;
        int32_t m_Milliseconds;
        std::vector<double> m_Frames;
        // Calls so far after each frame.
        std::vector<size_t> m_Counts;
    };
    // Last case, worked through: 0.09 s is under 100 ms, so nothing fires. At 0.18 s one call
    // fires and the 0.08 s left over is dropped. Then 0.09 s passes with no call, and 0.18 s fires
    // again. Keeping the 0.08 s would give 0.17 s by frame three and fire early. The fourth case
    // gets one call per 0.25 s frame rather than two.
    const Case cases[] = {
        {"setTimeout", 0, {0.016, 0.016}, {1, 1}},
        {"setImmediate", -1, {0, 0.5}, {1, 1}},
        {"setTimeout", 1000, {0.5, 0.25, 0.25, 1}, {0, 0, 1, 1}},
        {"setInterval", 100, {0.25, 0.25, 0.25}, {1, 2, 3}},
        // A carried-over excess would make the third frame fire.
        {"setInterval", 100, {0.09, 0.09, 0.09, 0.09}, {0, 1, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.m_Function) + " " + std::to_string(c.m_Milliseconds));
        Strong<CRecordingFunction> f(new CRecordingFunction);
        // A negative delay in the table marks setImmediate, which is called without a delay
        // argument.
        CScriptTimer* timer = c.m_Milliseconds < 0 ? Start(c.m_Function, Args(f.Get()))
                                                   : Start(c.m_Function, Args(f.Get(), c.m_Milliseconds));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(f->m_Calls.size(), 0u);
        for (size_t i = 0; i < c.m_Frames.size(); ++i)
        {
            m_Timers.Process(c.m_Frames[i]);
            EXPECT_EQ(f->m_Calls.size(), c.m_Counts[i]) << "after frame " << i;
        }
        // Clears every timer before the next case, so a leftover interval cannot add calls to a
        // later case's count.
        m_Timers.RemoveTimers();
    }
}

// setTimeout with 1000 ms fires on the first one-second frame and then ends. The interval with 0
// ms fires on both frames, and setImmediate fires once. Each call receives the extra arguments
// given at creation, in order, with nil kept as an argument.
TEST_F(TimerTest, ExtraArgumentsReachTheFunctionOnEveryCall)
{
    Strong<CRecordingFunction> timeout(new CRecordingFunction);
    Strong<CRecordingFunction> interval(new CRecordingFunction);
    Strong<CRecordingFunction> immediate(new CRecordingFunction);
    // The start call itself returns the new Timer object, shown in Describe notation.
    EXPECT_EQ(CallNative(m_Scripting, "setTimeout", Args(timeout.Get(), 1000, "a", 2)).m_Result, "o:Timer");
    Start("setInterval", Args(interval.Get(), 0, 1.5));
    Start("setImmediate", Args(immediate.Get(), true, nullptr));
    m_Timers.Process(1);
    m_Timers.Process(1);
    EXPECT_EQ(timeout->m_Calls, (Calls{{"s:a", "i:2"}}));
    EXPECT_EQ(interval->m_Calls, (Calls{{"d:1.5"}, {"d:1.5"}}));
    EXPECT_EQ(immediate->m_Calls, (Calls{{"b:true", "nil"}}));
}

// Each bad call must fail with an argument error naming the position and the expected type, and
// must leave no timer behind.
TEST_F(TimerTest, BadArgumentsAreScriptErrors)
{
    Strong<CRecordingFunction> f(new CRecordingFunction);
    // A reflected object of a class other than Timer, to show the clear functions check the class
    // and not just that the argument is an object.
    ReflectedClass* other = m_Scripting.m_Global.NewClass("Other");
    Strong<CObjectValue<int>> notATimer(new CObjectValue<int>(other));
    EXPECT_EQ(CallNative(m_Scripting, "setTimeout", Args(5, 5)).m_Error, "Expected Function for argument 1");
    EXPECT_EQ(CallNative(m_Scripting, "setInterval", Args(f.Get(), "soon")).m_Error,
              "Expected integer for argument 2");
    EXPECT_EQ(CallNative(m_Scripting, "setImmediate", Args("f")).m_Error, "Expected Function for argument 1");
    for (const char* name : {"clearTimeout", "clearInterval", "clearImmediate"})
    {
        EXPECT_EQ(CallNative(m_Scripting, name, Args(5)).m_Error, "Expected Timer for argument 1");
        EXPECT_EQ(CallNative(m_Scripting, name, Args(static_cast<CBaseObject*>(notATimer.Get()))).m_Error,
                  "Expected Timer for argument 1");
    }
    // None of the rejected calls took a slot.
    EXPECT_EQ(m_Timers.GetTimerCount(), 0);
}

// Any clear function ends timers of any kind. Clearing an ended timer a second time reports false
// and has no further effect.
TEST_F(TimerTest, EveryClearFunctionEndsAnyTimerOnce)
{
    Strong<CRecordingFunction> f(new CRecordingFunction);
    for (const char* name : {"clearTimeout", "clearInterval", "clearImmediate"})
    {
        SCOPED_TRACE(name);
        CallOutcome interval = CallNative(m_Scripting, "setInterval", Args(f.Get(), 0));
        CallOutcome timeout = CallNative(m_Scripting, "setTimeout", Args(f.Get(), 0));
        EXPECT_TRUE(Clear(name, ResultObject(interval)));
        EXPECT_FALSE(Clear(name, ResultObject(interval)));
        EXPECT_TRUE(Clear(name, ResultObject(timeout)));
    }
    // All timers were cleared before any frame ran, so the pass finds nothing to call.
    m_Timers.Process(1);
    EXPECT_EQ(f->m_Calls.size(), 0u);
    EXPECT_EQ(m_Timers.GetTimerCount(), 0);
}

// Fills every slot directly through CreateTimer, checks that script starts then return nil, and
// then frees two slots out of order. The timers made in the freed slots run in slot order, not in
// the order they were made.
TEST_F(TimerTest, AFullPoolRefusesThenReusesTheLowestFreeSlotAndFiresInSlotOrder)
{
    Strong<CRecordingFunction> filler(new CRecordingFunction);
    std::vector<CScriptTimer*> timers;
    for (int32_t i = 0; i < CTimerHandlers::CAPACITY; ++i)
        timers.push_back(m_Timers.CreateTimer(nullptr, filler.Get(), 60, 1));
    // Slots are handed out from 0 upward, so the last of CAPACITY timers sits in slot CAPACITY -
    // 1.
    EXPECT_EQ(timers.back()->GetSlot(), CTimerHandlers::CAPACITY - 1);

    Strong<CRecordingFunction> refused(new CRecordingFunction);
    // With the pool full, the start functions return nil rather than an error, and the extra
    // arguments make no difference.
    EXPECT_EQ(CallNative(m_Scripting, "setTimeout", Args(refused.Get(), 0, "extra", 1)).m_Result, "nil");
    EXPECT_EQ(CallNative(m_Scripting, "setImmediate", Args(refused.Get())).m_Result, "nil");
    EXPECT_EQ(m_Timers.GetTimerCount(), CTimerHandlers::CAPACITY);

    // Freed in the opposite order to their reuse, so creation order and slot order differ.
    Strong<CRecordingFunction> late = Labelled("made first, slot 10");
    Strong<CRecordingFunction> early = Labelled("made second, slot 5");
    // The clear function and the handler's own RemoveTimer both free a slot; each new timer takes
    // the lowest free slot, 10 and then 5.
    EXPECT_TRUE(Clear("clearTimeout", timers[10]));
    EXPECT_EQ(Start("setImmediate", Args(late.Get()))->GetSlot(), 10);
    EXPECT_TRUE(m_Timers.RemoveTimer(timers[5]));
    EXPECT_EQ(Start("setImmediate", Args(early.Get()))->GetSlot(), 5);
    m_Timers.Process(0.016);
    EXPECT_EQ(m_Order, (std::vector<std::string>{"made second, slot 5", "made first, slot 10"}));
    // Both immediates ran once and ended. The fillers stay in place and have not fired within
    // 0.016 s.
    EXPECT_EQ(m_Timers.GetTimerCount(), CTimerHandlers::CAPACITY - 2);
    EXPECT_TRUE(refused->m_Calls.empty());
    EXPECT_TRUE(filler->m_Calls.empty());
}

// The pass visits slots in index order. A timer created during a pass is reached in that same pass
// only if its slot comes after the one being run, and then it gets the whole frame's time.
TEST_F(TimerTest, TimersMadeDuringThePassRunInItOnlyFromALaterSlot)
{
    Strong<CRecordingFunction> later = Labelled("later slot");
    Strong<CRecordingFunction> earlier = Labelled("earlier slot");
    // Takes slot 0 with a delay far longer than any frame, only so that the maker lands in slot 1
    // and slot 0 can be freed later.
    CScriptTimer* placeholder = Start("setTimeout", Args(later.Get(), 60000));
    Strong<CRecordingFunction> maker(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            m_Order.push_back("maker");
            // Slot 2, after the maker: it is visited in this pass with the whole frame's time.
            Start("setTimeout", Args(later.Get(), 100));
            // Slot 0, before the maker: it waits for the next pass.
            m_Timers.RemoveTimer(placeholder);
            // Reuses the freed slot 0, which the pass has already gone by.
            Start("setImmediate", Args(earlier.Get()));
            return true;
        }));
    ASSERT_EQ(Start("setImmediate", Args(maker.Get()))->GetSlot(), 1);
    m_Timers.Process(0.25);
    // The 100 ms timeout in slot 2 fired in the same pass because the 0.25 s frame exceeds its
    // delay.
    EXPECT_EQ(m_Order, (std::vector<std::string>{"maker", "later slot"}));
    m_Order.clear();
    m_Timers.Process(0.25);
    EXPECT_EQ(m_Order, (std::vector<std::string>{"earlier slot"}));
}

// A timeout that clears itself from inside its own call, then starts a new timeout in the freed
// slot. The end of the first timer's call must not end the replacement.
TEST_F(TimerTest, ATimerClearingItselfDuringItsCallEndsOnce)
{
    CBaseObject* self = nullptr;
    std::vector<std::string> cleared;
    Strong<CRecordingFunction> replacement(new CRecordingFunction);
    Strong<CRecordingFunction> clearer(new CRecordingFunction(
        [&](const CArgumentArray&, CReturnValue*)
        {
            // The clear succeeds here, since the timer has not yet ended when its function runs.
            cleared.push_back(CallNative(m_Scripting, "clearTimeout", Args(self)).m_Result);
            // Takes the slot just freed; ending the cleared timer must not end this one.
            Start("setTimeout", Args(replacement.Get(), 60000));
            return true;
        }));
    Strong<CRecordingFunction> neighbour(new CRecordingFunction);
    // Set before the first Process so the lambda sees the timer when it fires.
    self = Start("setTimeout", Args(clearer.Get(), 0));
    Start("setInterval", Args(neighbour.Get(), 0));
    m_Timers.Process(0.016);
    EXPECT_EQ(cleared, (std::vector<std::string>{"b:true"}));
    // The replacement timeout and the neighbouring interval remain; the cleared timer is gone.
    EXPECT_EQ(m_Timers.GetTimerCount(), 2);
    m_Timers.Process(0.016);
    EXPECT_EQ(clearer->m_Calls.size(), 1u);
    EXPECT_EQ(neighbour->m_Calls.size(), 2u);
    // The replacement's 60 s delay keeps it alive, so the count is unchanged after the second
    // pass.
    EXPECT_EQ(m_Timers.GetTimerCount(), 2);
}

// A function returning false does not end its interval and does not stop later slots from running
// in the same pass.
TEST_F(TimerTest, AFailingFunctionDoesNotStopThePassOrItsInterval)
{
    Strong<CRecordingFunction> failing(
        new CRecordingFunction([](const CArgumentArray&, CReturnValue*) { return false; }));
    Strong<CRecordingFunction> next(new CRecordingFunction);
    Start("setInterval", Args(failing.Get(), 0));
    Start("setImmediate", Args(next.Get()));
    m_Timers.Process(0.016);
    m_Timers.Process(0.016);
    EXPECT_EQ(failing->m_Calls.size(), 2u);
    EXPECT_EQ(next->m_Calls.size(), 1u);
}

// RemoveTimers with a resource ends only the timers tagged with it and returns how many it ended,
// so a repeated call returns 0.
TEST_F(TimerTest, StoppingAResourceEndsOnlyItsTimers)
{
    Strong<CRecordingFunction> a(new CRecordingFunction), b(new CRecordingFunction);
    CallOutcome kept = CallNative(m_Scripting, "setInterval", Args(a.Get(), 0), nullptr, m_pResourceA);
    Start("setTimeout", Args(a.Get(), 0), m_pResourceA);
    Start("setInterval", Args(b.Get(), 0), m_pResourceB);
    Start("setImmediate", Args(b.Get()), nullptr);
    EXPECT_EQ(m_Timers.RemoveTimers(m_pResourceA), 2);
    EXPECT_EQ(m_Timers.RemoveTimers(m_pResourceA), 0);
    // A timer ended by its resource's removal counts as already cleared.
    EXPECT_FALSE(Clear("clearInterval", ResultObject(kept)));
    m_Timers.Process(0.016);
    EXPECT_EQ(a->m_Calls.size(), 0u);
    // The interval and the immediate under resource B and no resource each ran once in the pass.
    EXPECT_EQ(b->m_Calls.size(), 2u);
    // After the pass only one timer is left, and this call ends it.
    EXPECT_EQ(m_Timers.RemoveTimers(nullptr), 1);
    EXPECT_EQ(m_Timers.GetTimerCount(), 0);
}
} // namespace
