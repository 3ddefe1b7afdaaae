// The time limit of one call into Squirrel: it ends runaway scripts however they try to keep running,
// names the resource, and the next call runs normally.
#include "SqFixture.h"

#include <Engine/CScripting.h>

#include <gmock/gmock.h>

#include <chrono>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{
constexpr uint32_t TIME_LIMIT_MS = 50;

class SqLimits : public SqFixture
{
protected:
    void SetTimeLimit(uint32_t milliseconds)
    {
        ScriptLimits limits = m_ResourceMgr.GetScripting().GetLimits();
        limits.m_TimeLimitMs = milliseconds;
        m_ResourceMgr.GetScripting().SetLimits(limits);
    }
};

struct RunawayCase
{
    const char* m_pszName;
    const char* m_pszCode;
};

// Every way a script could keep running once its call is past the limit. None may reach the
// record("kept running") that follows it.
const RunawayCase RUNAWAYS[] = {
    {"loop", "while (true) {}"},
    {"for", "for (;;) {}"},
    {"catching", "while (true) { try { while (true) {} } catch (e) {} }"},
    {"recursion retrying", "function f() { try { f() } catch (e) { f() } } f()"},
    {"sort comparator", "local a = array(100, 0); while (true) a.sort(@(x, y) y <=> x)"},
    {"generator", "function g() { while (true) yield 1 } foreach (x in g()) {}"},
    {"thread", "newthread(function() { while (true) {} }).call()"},
    {"natives", "while (true) typeof toColour(1, 2, 3)"},
    {"regexp",
     "local r = regexp(\"(a|a)*(a|a)*b\"); local s = \"\"; for (local i = 0; i < 200; i++) s += \"a\"\n"
     "while (true) r.search(s)"},
    {"error handler", "seterrorhandler(function(e) { while (true) {} }); throw \"x\""},
    {"debug hook", "setdebughook(function(t, s, l, n) { while (true) {} }); local x = 1\nx = 2"},
    {"suspending", "while (true) { try { suspend() } catch (e) {} }"},
    {"nested handler", "addEvent(\"spin\", 0); addEventHandler(\"spin\", function(e) { while (true) {} })\n"
                       "while (true) triggerEvent(\"spin\")"},
    {"compilestring", "while (true) compilestring(\"local x = 1\")()"},
};

TEST_F(SqLimits, RunawayScriptsEndAtTheTimeLimitAndTheResourceRunsAgain)
{
    SetTimeLimit(TIME_LIMIT_MS);
    CSqScriptEnvironment* spinner = NewEnvironment("spinner");
    for (const RunawayCase& runaway : RUNAWAYS)
    {
        SCOPED_TRACE(runaway.m_pszName);
        m_Records.clear();
        bool result = true;
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> log =
            RunLogged(std::string(runaway.m_pszCode) + "\nrecord(\"kept running\")", spinner, &result);
        auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(result);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0], "sqvm: resource 'spinner' ran past its time limit of 50 ms.");
        EXPECT_EQ(log[1], "Stack Dump:");
        // Where the time ran out: in the script or in a native it called.
        EXPECT_THAT(log[2], StartsWith("[1]: function ["));
        EXPECT_THAT(m_Records, IsEmpty());
        EXPECT_LT(elapsed, std::chrono::seconds(2));
        // Take back the handler and hook a case set: a looping hook would end every later call.
        spinner->GetErrorHandler().Set(m_Squirrel.GetLink(), m_Squirrel.GetDefaultErrorHandler().Get());
        spinner->GetDebugHook().Reset();
        ASSERT_TRUE(Run("record(\"again\"); try { throw \"caught\" } catch (e) { record(e) }", spinner));
        EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:again"), ElementsAre("s:caught")));
    }
}

TEST_F(SqLimits, ATimerPastTheLimitIsLoggedAndTheNextTimerRuns)
{
    SetTimeLimit(TIME_LIMIT_MS);
    ASSERT_TRUE(
        Run("setTimeout(function() { while (true) {} }, 1); setTimeout(function() { record(\"next\") }, 2)"));
    testing::internal::CaptureStdout();
    m_ResourceMgr.GetTimerHandlers().Process(0.010);
    std::vector<std::string> log = LogLines(testing::internal::GetCapturedStdout());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "sqvm: resource 'test' ran past its time limit of 50 ms.");
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:next")));
}

// A handler called from a script shares the script's deadline: alone, neither part is past it.
TEST_F(SqLimits, NestedCallsShareTheOutermostDeadline)
{
    SetTimeLimit(300);
    ASSERT_TRUE(Run(R"sq(
        function busy(ms) { local start = sdl.ticks; while (sdl.ticks - start < ms) {} }
        addEvent("work", 0)
        addEventHandler("work", function(e) { busy(180); record("handler done") })
    )sq"));
    ASSERT_TRUE(Run("busy(180); record(\"alone\")"));
    bool result = true;
    std::vector<std::string> log =
        RunLogged("busy(180); triggerEvent(\"work\"); record(\"after\")", nullptr, &result);
    EXPECT_FALSE(result);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "sqvm: resource 'test' ran past its time limit of 300 ms.");
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:alone")));
}

TEST_F(SqLimits, ALimitOfZeroLetsCallsRunAsLongAsTheyNeed)
{
    SetTimeLimit(0);
    ASSERT_TRUE(Run("local start = sdl.ticks; while (sdl.ticks - start < 150) {} record(\"done\")"));
    EXPECT_THAT(OnlyRecord(), ElementsAre("s:done"));
}
} // namespace
