// Squirrel scripts with the server's script services: events, commands, timers, exports, and the
// resource native calls act for.
#include "SqFixture.h"

#include <Scripting/CEventType.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

#include <gmock/gmock.h>

#include <memory>

using namespace Zenthic3D;
using ::testing::ElementsAre;

namespace
{
using SqServices = SqFixture;

TEST_F(SqServices, EventHandlersReceiveTheEventAndTheArguments)
{
    ASSERT_TRUE(Run(R"sq(
        addEvent("onTest", 2)
        addEventHandler("onTest", function(event, a, b) {
            record(a, b, event.isDefaultPrevented())
            event.preventDefault()
        })
        record(triggerEvent("onTest", null, 1, "two"))
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("i:1", "s:two", "b:false"), ElementsAre("b:true")));
}

TEST_F(SqServices, CommandsCallTheirHandlerWithTheParameters)
{
    ASSERT_TRUE(Run(R"sq(
        addCommandHandler("greet", function(command, parameters) { record(command, parameters) })
    )sq"));
    m_ResourceMgr.GetCommandHandlers().Trigger("greet", "a b", nullptr, true);
    EXPECT_THAT(OnlyRecord(), ElementsAre("s:greet", "s:a b"));
}

TEST_F(SqServices, TimersCallTheirFunctionWithTheirArguments)
{
    ASSERT_TRUE(Run(R"sq(
        setTimeout(function(a, b, c) { record(a, b, c) }, 10, "x", 2.5, [1])
        local count = 0
        ::interval <- setInterval(function() { count++; record("tick", count) }, 10)
    )sq"));
    m_ResourceMgr.GetTimerHandlers().Process(0.005);
    EXPECT_TRUE(m_Records.empty());
    m_ResourceMgr.GetTimerHandlers().Process(0.010);
    m_ResourceMgr.GetTimerHandlers().Process(0.010);
    ASSERT_TRUE(Run("clearInterval(::interval)"));
    m_ResourceMgr.GetTimerHandlers().Process(0.010);
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:x", "f:2.5", "a[i:1]"), ElementsAre("s:tick", "i:1"),
                                       ElementsAre("s:tick", "i:2")));
}

TEST_F(SqServices, NativesSeeTheResourceOfTheRunningEnvironment)
{
    int first = 0, second = 0;
    auto* firstResource = reinterpret_cast<CResource*>(&first);
    auto* secondResource = reinterpret_cast<CResource*>(&second);
    m_pEnvironment->SetResource(firstResource);
    CSqScriptEnvironment* other = NewEnvironment();
    other->SetResource(secondResource);
    ASSERT_TRUE(Run("addEvent(\"ask\", 0); addEventHandler(\"ask\", function(e) { whoCalls() })", other));
    ASSERT_TRUE(Run("whoCalls(); triggerEvent(\"ask\"); whoCalls()"));
    EXPECT_THAT(m_Resources, ElementsAre(firstResource, secondResource, firstResource));
    m_pEnvironment->SetResource(nullptr);
    other->SetResource(nullptr);
}

// A function of one resource called from another, or from another language, runs in its own
// environment and hands its result back.
TEST_F(SqServices, ResultsOfSquirrelFunctionsReachTheCaller)
{
    CSqScriptEnvironment* other = NewEnvironment("other");
    ASSERT_TRUE(Run(R"sq(
        local secret = "theirs"
        keep(reflection.createFunction(function(x) { return [x * 2, secret, ::getroottable().len() > 0] }))
    )sq",
                    other));
    ReflectedNamespace& global = m_ResourceMgr.GetScripting().m_Global;
    global.RegisterFunction(
        "kept", "",
        [](CNativeState* state, int, void* userData)
        {
            state->m_RVal.Add(static_cast<SqFixture*>(userData)->m_pKept.Get());
            return true;
        },
        this);
    CSqScriptEnvironment* caller = NewEnvironment("caller");
    ASSERT_TRUE(Run("record(reflection.call(kept(), 21))", caller));
    EXPECT_THAT(OnlyRecord(), ElementsAre("a[i:42,s:theirs,b:true]"));
}

TEST_F(SqServices, GeneratorsAndThreadsCallNativesAndHandlers)
{
    ASSERT_TRUE(Run(R"sq(
        addEvent("fromThread", 1)
        addEventHandler("fromThread", function(event, x) { record("handled", x) })
        local thread = newthread(function(a) {
            local v = Vec3(a, 0, 0)
            triggerEvent("fromThread", null, a)
            suspend(v.x)
            record(toColour(1, 2, 3))
        })
        record(thread.call(5))
        thread.wakeup()
        function numbers() { for (local i = 0; i < 3; i++) yield toColour(i, 0, 0) }
        local all = []
        foreach (n in numbers()) all.append(n)
        record(all)
    )sq"));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("s:handled", "i:5"), ElementsAre("f:5"), ElementsAre("i:-16711165"),
                            ElementsAre("a[i:-16777216,i:-16711680,i:-16646144]")));
}

TEST_F(SqServices, FunctionsOfADestroyedEnvironmentNoLongerRun)
{
    auto* other = static_cast<CSqScriptEnvironment*>(m_Squirrel.CreateEnvironment("late"));
    ASSERT_TRUE(
        Run("addEvent(\"late\", 0); addEventHandler(\"late\", function(e) { record(\"ran\") })", other));
    ASSERT_TRUE(Run("triggerEvent(\"late\")"));
    other->Destroy();
    ASSERT_TRUE(Run("triggerEvent(\"late\")"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:ran")));
}

// A script that destroys its own environment while it runs goes on to its end with its own tables,
// calls no native of the registry any more, and never finds the root table the standard library lives in.
TEST_F(SqServices, AnEnvironmentDestroyedWhileItRunsEndsSafely)
{
    static CSqScriptEnvironment* s_pDoomed = nullptr;
    m_ResourceMgr.GetScripting().m_Global.RegisterFunction("destroyMe", "",
                                                           [](CNativeState*, int, void*)
                                                           {
                                                               s_pDoomed->Destroy();
                                                               return true;
                                                           });
    s_pDoomed = static_cast<CSqScriptEnvironment*>(m_Squirrel.CreateEnvironment("doomed"));
    Strong<CSqScriptEnvironment> doomed = Strong<CSqScriptEnvironment>::Retain(s_pDoomed);
    int resource = 0;
    doomed->SetResource(reinterpret_cast<CResource*>(&resource));
    std::vector<std::string> log = RunLogged(R"sq(destroyMe()
print("file" in getroottable() ? "file" : "no file")
print("toColour" in getroottable() ? "api" : "no api")
record("refused")
)sq",
                                             doomed.Get());
    EXPECT_THAT(log, ElementsAre("no file", "api", "sqvm: the resource of this script has stopped.",
                                 "Stack Dump:", "[1]: function [main()] test.nut line [4]"));
    EXPECT_TRUE(m_Records.empty());
    EXPECT_TRUE(doomed->IsDestroyed());
    EXPECT_EQ(doomed->GetThread(), nullptr);
}

// Event handlers and timers outlive the machine inside the resource manager; calling them then must
// neither run nor touch the closed VM.
TEST(SqMachineLifetime, FunctionsHeldByTheEngineFailCleanlyOnceTheMachineIsGone)
{
    CResourceMgr resourceMgr;
    auto squirrel = std::make_unique<CSqScripting>(&resourceMgr.GetScripting());
    ASSERT_TRUE(squirrel->DefineClasses());
    auto* environment = static_cast<CSqScriptEnvironment*>(squirrel->CreateEnvironment("test"));
    std::string code = "addEvent(\"after\", 0); addEventHandler(\"after\", function(e) { throw \"ran\" })\n"
                       "setInterval(function() { throw \"ran\" }, 1); ::kept <- Vec3(1, 2, 3)";
    Strong<CMemoryStream> stream(new CMemoryStream(code.data(), code.size()));
    ASSERT_TRUE(environment->DoFile(stream.Get(), "test.nut"));
    squirrel.reset();

    testing::internal::CaptureStdout();
    CArgumentArray arguments;
    resourceMgr.GetEventHandlers().GetEventType("after")->Trigger(arguments);
    resourceMgr.GetTimerHandlers().Process(1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(environment->DoFile(stream.Get(), "test.nut"));
    environment->Destroy();
}
} // namespace
