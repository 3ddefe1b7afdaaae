#include "LuaFixture.h"

#include <Scripting/CEventType.h>

#include <Engine/CArgumentArray.h>
#include <Engine/CMemoryStream.h>
#include <Engine/Strong.h>

#include <gmock/gmock.h>

#include <memory>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{
class LuaNativeCalls : public LuaFixture
{
};

TEST_F(LuaNativeCalls, NativeErrorsAreLuaErrorsCarryingTheErrorText)
{
    ASSERT_TRUE(Run(R"(
        record(toColour(1, 2, 3, 4), toColour(255, 0, 0))
        record(pcall(toColour, 'red'))
    )"));
    ASSERT_EQ(m_Records.size(), 2u);
    EXPECT_THAT(m_Records[0], ElementsAre("i:67174915", "i:-65536"));
    EXPECT_EQ(m_Records[1][0], "b:false");
    EXPECT_THAT(m_Records[1][1], HasSubstr("Expected integer for argument 1"));

    bool result = true;
    std::vector<std::string> log = RunLogged("toColour(1, 2)\nrecord('not reached')", nullptr, &result);
    EXPECT_FALSE(result);
    EXPECT_THAT(log, ElementsAre(HasSubstr("SCRIPT ERROR: test.lua:1: Expected integer for argument 3")));
    EXPECT_EQ(m_Records.size(), 2u);
}

TEST_F(LuaNativeCalls, EventHandlersReceiveTheEventAndTheArguments)
{
    ASSERT_TRUE(Run(R"(
        addEvent('onTest')
        addEventHandler('onTest', function(event, a, b)
            record(a, b, event:isDefaultPrevented())
            event:preventDefault()
        end)
        record(triggerEvent('onTest', nil, 1, 'two'))
    )"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("i:1", "s:two", "b:false"), ElementsAre("b:true")));
}

TEST_F(LuaNativeCalls, TimersCallTheirFunctionWithTheirArguments)
{
    ASSERT_TRUE(Run("setTimeout(function(a, b, c) record(a, b, c) end, 10, 'x', 2.5, {1})"));
    m_ResourceMgr.GetTimerHandlers().Process(0.005);
    EXPECT_TRUE(m_Records.empty());
    m_ResourceMgr.GetTimerHandlers().Process(0.010);
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:x", "d:2.5", "a[i:1]")));
}

TEST_F(LuaNativeCalls, NativesSeeTheResourceOfTheRunningEnvironment)
{
    int first = 0, second = 0;
    auto* firstResource = reinterpret_cast<CResource*>(&first);
    auto* secondResource = reinterpret_cast<CResource*>(&second);
    m_pEnvironment->SetResource(firstResource);
    CLuaScriptEnvironment* other = NewEnvironment();
    other->SetResource(secondResource);
    ASSERT_TRUE(Run("addEvent('ask') addEventHandler('ask', function() whoCalls() end)", other));
    ASSERT_TRUE(Run("whoCalls() triggerEvent('ask') whoCalls()"));
    EXPECT_THAT(m_Resources, ElementsAre(firstResource, secondResource, firstResource));
}

TEST_F(LuaNativeCalls, ScriptErrorsInHandlersAreLoggedAndDoNotStopTheCaller)
{
    bool result = false;
    std::vector<std::string> log = RunLogged(R"(
        addEvent('broken')
        addEventHandler('broken', function() error('handler failed') end)
        triggerEvent('broken')
        record('after')
    )",
                                             nullptr, &result);
    EXPECT_TRUE(result);
    EXPECT_THAT(log, ElementsAre(HasSubstr("SCRIPT ERROR: test.lua:3: handler failed")));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:after")));
}

TEST_F(LuaNativeCalls, CoroutinesCallNativesAndHandlers)
{
    ASSERT_TRUE(Run(R"(
        addEvent('fromCoroutine')
        addEventHandler('fromCoroutine', function(event, x) record('handled', x) end)
        local step = coroutine.wrap(function(a)
            local v = Vec3(a, 0, 0)
            triggerEvent('fromCoroutine', nil, a)
            coroutine.yield(v.x)
            record(toColour(1, 2, 3))
        end)
        record(step(5))
        step()
    )"));
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("s:handled", "i:5"), ElementsAre("d:5"), ElementsAre("i:-16711165")));
}

TEST_F(LuaNativeCalls, FunctionsOfADestroyedEnvironmentNoLongerRun)
{
    auto* other = static_cast<CLuaScriptEnvironment*>(m_Lua.CreateEnvironment("late"));
    ASSERT_TRUE(Run("addEvent('late') addEventHandler('late', function() record('ran') end)", other));
    ASSERT_TRUE(Run("triggerEvent('late')"));
    other->Destroy();
    ASSERT_TRUE(Run("triggerEvent('late')"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:ran")));
}

// Event handlers and timers outlive the machine inside the resource manager; calling them then must
// neither run nor touch the closed state.
TEST(LuaMachineLifetime, FunctionsHeldByTheEngineFailCleanlyOnceTheMachineIsGone)
{
    CResourceMgr resourceMgr;
    auto lua = std::make_unique<CLuaScripting>(&resourceMgr.GetScripting());
    ASSERT_TRUE(lua->DefineClasses());
    auto* environment = static_cast<CLuaScriptEnvironment*>(lua->CreateEnvironment("test"));
    std::string code = "addEvent('after') addEventHandler('after', function() error('ran') end)"
                       " setInterval(function() error('ran') end, 1)";
    Strong<CMemoryStream> stream(new CMemoryStream(code.data(), code.size()));
    ASSERT_TRUE(environment->DoFile(stream.Get(), "test.lua"));
    lua.reset();

    testing::internal::CaptureStdout();
    CArgumentArray arguments;
    resourceMgr.GetEventHandlers().GetEventType("after")->Trigger(arguments);
    resourceMgr.GetTimerHandlers().Process(1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(environment->DoFile(stream.Get(), "test.lua"));
    environment->Destroy();
}
} // namespace
