// Environments and machines coming and going, and the engine services scripts use: events, commands
// and timers calling back into JavaScript.
#include "JSHarness.h"

#include <Engine/CArgumentValue.h>
#include <Engine/CMemoryStream.h>

#include <js/GCAPI.h>

#include <memory>

namespace Zenthic3D
{
namespace
{
// Adds nothing to the harness; it gives these tests their own fixture name under TEST_F.
class LifetimeTest : public JSHarness
{
};

// Loads a script into an environment other than the fixture's own under the file name "loop.js";
// unlike Run, its log lines are not gathered into m_Lines.
bool RunIn(CScriptEnvironment* environment, const std::string& script)
{
    Strong<CMemoryStream> stream(new CMemoryStream(script.data(), script.size()));
    return environment->DoFile(stream.Get(), "loop.js");
}

// Arguments are evaluated before the outer push, so both handler runs add their entries first and
// the two results of triggerEvent come last.
TEST_F(LifetimeTest, EventsReachScriptHandlers)
{
    EXPECT_TRUE(Run("var seen = [];"
                    "addEvent('OnTestGreeting', 1);"
                    "addEventHandler('OnTestGreeting', function (event, name) {"
                    "  seen.push(name, event instanceof CancellableEvent);"
                    "  if (name === 'nobody') event.preventDefault();"
                    "});"
                    "seen.push(triggerEvent('OnTestGreeting', null, 'world'), triggerEvent('OnTestGreeting', "
                    "null, 'nobody'));"
                    "record(seen.join(','));"));
    // Trace: the handler pushes "world,true", then "nobody,true"; triggerEvent then gives false
    // for the event left alone and true for the one whose handler called preventDefault.
    EXPECT_STREQ(Recorded()[0]->ToString(), "world,true,nobody,true,false,true");
}

TEST_F(LifetimeTest, CommandsReachScriptHandlers)
{
    EXPECT_TRUE(
        Run("addCommandHandler('greet', function (command, parameters) { record(command, parameters); });"));
    // The command is fired from native code, so this checks the path from the resource manager
    // into the script handler, which passes its two arguments to record().
    EXPECT_TRUE(m_ResourceMgr.GetCommandHandlers().Trigger("greet", "everyone", nullptr, true));
    EXPECT_STREQ(Recorded()[0]->ToString(), "greet");
    EXPECT_STREQ(Recorded()[1]->ToString(), "everyone");
}

TEST_F(LifetimeTest, TimersCallScriptsWithTheirArguments)
{
    EXPECT_TRUE(
        Run("var many = []; for (var i = 0; i < 1000; ++i) many.push(i);"
            "setTimeout(function (text, count, list, thing) { record(text, count, list.length, thing.k); },"
            " 10, 'tick', 1, many, {k: 'v'});"));
    // The first step, 0.005, is too short for the timer set with 10, so nothing may be recorded
    // yet.
    m_ResourceMgr.GetTimerHandlers().Process(0.005);
    EXPECT_EQ(Recorded().GetCount(), 0u);
    // The log of the firing step is kept so a failed count below prints what the callback logged.
    m_Lines = Capture([&] { m_ResourceMgr.GetTimerHandlers().Process(0.01); });
    ASSERT_EQ(Recorded().GetCount(), 4u) << testing::PrintToString(m_Lines);
    EXPECT_STREQ(Recorded()[0]->ToString(), "tick");
    int32_t number = 0;
    // Index 2 is list.length, so the 1000-element array reached the callback whole.
    EXPECT_TRUE(Recorded()[2]->ToNumber(number) && number == 1000);
    EXPECT_STREQ(Recorded()[3]->ToString(), "v");
}

TEST_F(LifetimeTest, ErrorsInCallbacksAreReportedAndTheCallFails)
{
    EXPECT_TRUE(Run("record(function () { null.field; });"));
    // Clone keeps the function after Recorded() is replaced by later record() calls.
    Strong<CArgument> function(Recorded()[0]->Clone());
    // Starting at true makes the check below prove that Call returned false.
    bool called = true;
    m_Lines = Capture([&] { called = function->ToFunction()->Call(CArgumentArray(), nullptr); });
    EXPECT_FALSE(called);
    ASSERT_FALSE(m_Lines.empty());
    EXPECT_NE(m_Lines[0].find("TypeError"), std::string::npos);
    // Column 22 is the 1-based position of "null" in the one-line script, which the harness runs
    // as test.js.
    EXPECT_TRUE(HasLine("File: test.js Line: 1 Column: 22")) << testing::PrintToString(m_Lines);
}

TEST_F(LifetimeTest, FunctionsOfADestroyedEnvironmentNoLongerRun)
{
    EXPECT_TRUE(Run("record(function () { record('ran'); });"));
    Strong<CArgument> function(Recorded()[0]->Clone());
    m_pEnvironment->Destroy();
    // m_pEnvironment is replaced so it never points at the destroyed environment.
    m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_JS.CreateEnvironment("next"));
    // Collecting first makes the call happen after the old environment's objects may have been
    // reclaimed.
    m_JS.CollectGarbage();
    EXPECT_FALSE(function->ToFunction()->Call(CArgumentArray(), nullptr));
}

TEST_F(LifetimeTest, EnvironmentsComeAndGoInBoundedMemory)
{
    // Each round makes and ends one environment; the lambda returns the collector's heap bytes
    // after a full collection.
    auto cycle = [&](int count)
    {
        for (int index = 0; index < count; ++index)
        {
            CScriptEnvironment* environment = m_JS.CreateEnvironment("cycle");
            // A failed creation returns 0 at once; early is then 0 and the final check late < 0
            // cannot pass, so the failure shows.
            if (!environment)
                return 0u;
            EXPECT_TRUE(
                RunIn(environment,
                      "var things = []; for (var i = 0; i < 50; ++i) things.push(new Vec3(i, 0, 0), {i});"
                      "addEvent('OnCycle'); addEventHandler('OnCycle', function () {});"));
            m_ResourceMgr.GetEventHandlers().RemoveHandlers(nullptr);
            environment->Destroy();
        }
        m_JS.CollectGarbage();
        return JS_GetGCParameter(m_JS.GetContext(), JSGC_BYTES);
    };
    uint32_t early = cycle(100);
    uint32_t late = cycle(900);
    // Example: an early level of 20 MB allows a late level below 30 MB after nine times as many
    // rounds.
    EXPECT_LT(late, early + early / 2) << "early " << early << " late " << late;
}

// The machine is destroyed while its environment, a pending timer and an event handler remain;
// each later use must return without running script.
TEST(MachineTeardownTest, HeldFunctionsAndValuesFailCleanlyAfterTheMachine)
{
    CResourceMgr resourceMgr;
    auto machine = std::make_unique<CJSScripting>(&resourceMgr.GetScripting());
    machine->DefineClasses();
    CScriptEnvironment* environment = machine->CreateEnvironment("teardown");
    ASSERT_NE(environment, nullptr);
    ASSERT_TRUE(RunIn(environment, "var kept = new Vec3(1, 2, 3);"
                                   "setTimeout(function (value) { kept.x = value.k; }, 1, {k: 5});"
                                   "addEvent('OnTeardown'); addEventHandler('OnTeardown', function () {});"));
    machine.reset();
    // The timer is still registered with the manager after the machine is gone, and the processing
    // and event trigger below still reach it.
    EXPECT_EQ(resourceMgr.GetTimerHandlers().GetTimerCount(), 1);
    resourceMgr.GetTimerHandlers().Process(1.0);
    bool prevented = false;
    resourceMgr.GetEventHandlers().GetEventType("OnTeardown")->Trigger(CArgumentArray(), prevented);
    // With its machine gone, DoFile must return false.
    EXPECT_FALSE(environment->DoFile(nullptr, "after.js"));
    environment->Destroy();
}

// Three full machines in sequence check that ending one leaves nothing that stops the next from
// starting.
TEST(MachineTeardownTest, MachinesComeAndGoInOneProcess)
{
    for (int round = 0; round < 3; ++round)
    {
        CResourceMgr resourceMgr;
        auto machine = std::make_unique<CJSScripting>(&resourceMgr.GetScripting());
        machine->DefineClasses();
        CScriptEnvironment* environment = machine->CreateEnvironment("round");
        ASSERT_NE(environment, nullptr);
        // The promise's then job is still queued when the machine is reset.
        EXPECT_TRUE(RunIn(environment,
                          "var v = new Vec3(1, 2, 3); v.normalise(); Promise.resolve(v).then(x => x.y);"
                          ""));
        // The machine goes first; the environment is ended afterwards, as a late resource stop would.
        machine.reset();
        environment->Destroy();
    }
}
} // namespace
} // namespace Zenthic3D
