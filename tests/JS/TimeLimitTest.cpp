// Scripts that run past the time limit of a call from the server are ended, whatever they run (loops,
// regular expressions, promise jobs, handlers), the failure names the resource, and the next call
// into the resource works.
#include "JSHarness.h"

#include <Engine/CArgumentArray.h>
#include <Engine/CScripting.h>

#include <chrono>

namespace Zenthic3D
{
namespace
{
// Each call from the server may run 100 ms; the log line reports this number.
constexpr uint32_t LIMIT_MS = 100;
// Far beyond the limit, far below "for good": ended scripts return well within this even on a busy machine.
constexpr auto ENDED_WITHIN = std::chrono::seconds(3);

class TimeLimitTest : public JSHarness
{
protected:
    TimeLimitTest() { SetTimeLimit(LIMIT_MS); }

    // Only the time field is changed; 0 lifts the limit, as the last test shows.
    void SetTimeLimit(uint32_t limitMs)
    {
        ScriptLimits limits = m_ResourceMgr.GetScripting().GetLimits();
        limits.m_TimeLimitMs = limitMs;
        m_ResourceMgr.GetScripting().SetLimits(limits);
    }

    // Runs the work, which must end within ENDED_WITHIN; its log lines land in m_Lines.
    void Timed(const std::function<void()>& work)
    {
        auto start = std::chrono::steady_clock::now();
        work();
        // A script that is never ended does not return at all, so this check only catches ends
        // that come late.
        EXPECT_LT(std::chrono::steady_clock::now() - start, ENDED_WITHIN);
    }

    // Matches the whole log line built with LIMIT_MS; tests that raise the limit spell out their
    // own line.
    bool WasEnded(const char* resource) const
    {
        return HasLine(std::string("script in resource ") + resource + " ran past its time limit of " +
                       std::to_string(LIMIT_MS) + " ms");
    }

    // After an end, a new call into the same environment must run and record exactly "again".
    void ExpectTheResourceWorksAgain(CScriptEnvironment* environment)
    {
        EXPECT_TRUE(RunScript(environment, "record('again');")) << testing::PrintToString(m_Lines);
        ASSERT_EQ(Recorded().GetCount(), 1u);
        EXPECT_STREQ(Recorded()[0]->ToString(), "again");
    }
};

// The variants cover plain and nested loops, loops inside try with catch or finally, backtracking
// regular expressions, recursion through finally, promise jobs and an awaiting loop.
TEST_F(TimeLimitTest, RunawayScriptsAreEnded)
{
    const char* scripts[] = {
        "for (;;) {}",
        "try { for (;;) {} } catch (e) { record('caught'); } finally { record('finally'); }",
        "for (;;) { try { for (;;) {} } catch (e) {} }",
        "/^(a+)+$/.test('a'.repeat(32) + 'b'); record('matched');",
        "'a'.repeat(32).concat('b').replace(/^(a+)+$/, 'x'); record('replaced');",
        "function again() { try { again(); } finally { again(); } } again();",
        "Promise.resolve().then(function () { for (;;) {} });",
        "(function chain() { Promise.resolve().then(chain); })();",
        "(async function () { for (;;) { await null; } })();",
    };
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        // Run's result is not checked; the end is judged by the log line and by what was recorded.
        Timed([&] { Run(std::string("record('start');") + script); });
        EXPECT_TRUE(WasEnded("test")) << testing::PrintToString(m_Lines);
        ASSERT_EQ(Recorded().GetCount(), 1u);
        // Only "start" proves that no catch, finally or later statement ran after the end.
        EXPECT_STREQ(Recorded()[0]->ToString(), "start") << "nothing after the end ran";
        ExpectTheResourceWorksAgain(m_pEnvironment);
    }
}

TEST_F(TimeLimitTest, EndedScriptsReportWhereTheyWere)
{
    // Only the prefix "File: test.js Line: " is checked, since the line where the loop is stopped
    // can vary.
    Timed([&] { Run("var i = 0;\nwhile (true) {\n  ++i;\n}"); });
    EXPECT_TRUE(WasEnded("test")) << testing::PrintToString(m_Lines);
    bool position = false;
    for (const std::string& line : m_Lines)
        position = position || line.rfind("File: test.js Line: ", 0) == 0;
    EXPECT_TRUE(position) << testing::PrintToString(m_Lines);
}

TEST_F(TimeLimitTest, HandlersCalledByTheServerAreEnded)
{
    ASSERT_TRUE(Run("addEvent('OnSpin');"
                    "addEventHandler('OnSpin', function () { for (;;) {} });"
                    "addCommandHandler('spin', function () { for (;;) {} });"
                    "setTimeout(function () { for (;;) {} }, 1);"));
    // Each handler is an endless loop, started here from native code rather than from a script.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"event",
         [&]
         {
             bool prevented = false;
             m_ResourceMgr.GetEventHandlers().GetEventType("OnSpin")->Trigger(CArgumentArray(), prevented);
         }},
        {"command", [&] { m_ResourceMgr.GetCommandHandlers().Trigger("spin", "", nullptr, true); }},
        {"timer", [&] { m_ResourceMgr.GetTimerHandlers().Process(0.01); }},
    };
    for (const auto& [name, call] : calls)
    {
        SCOPED_TRACE(name);
        // Capture runs inside Timed so the end's log lines reach m_Lines for WasEnded.
        Timed([&] { m_Lines = Capture(call); });
        EXPECT_TRUE(WasEnded("test")) << testing::PrintToString(m_Lines);
        ExpectTheResourceWorksAgain(m_pEnvironment);
    }
}

TEST_F(TimeLimitTest, NestedCallsShareTheOutermostDeadline)
{
    // 300 ms: the caller's 150 ms and the handler's 200 ms each fit, but together they make 350
    // ms.
    SetTimeLimit(LIMIT_MS * 3);
    CScriptEnvironment* other = m_JS.CreateEnvironment("other");
    ASSERT_TRUE(RunScript(other, "addEvent('OnSlow');"
                                 "addEventHandler('OnSlow', function () {"
                                 "  var end = Date.now() + 200; while (Date.now() < end) {}"
                                 "  record('handler done');"
                                 "});"));
    // Half the limit here, two thirds in the handler: only the two together run out.
    Timed(
        [&]
        {
            Run("record('start'); var end = Date.now() + 150; while (Date.now() < end) {}"
                "triggerEvent('OnSlow', null); record('caller done');");
        });
    // The line names "other" because its handler was running when the shared deadline passed.
    EXPECT_TRUE(HasLine("script in resource other ran past its time limit of 300 ms"))
        << testing::PrintToString(m_Lines);
    ASSERT_EQ(Recorded().GetCount(), 1u);
    // Neither "handler done" nor "caller done" may follow, so the caller ended with its handler.
    EXPECT_STREQ(Recorded()[0]->ToString(), "start") << "the caller ran out of time with its handler";
    ExpectTheResourceWorksAgain(other);
    ExpectTheResourceWorksAgain(m_pEnvironment);
    other->Destroy();
}

TEST_F(TimeLimitTest, CallsThatReturnedLeaveNoDeadlineBehind)
{
    // Each call takes two thirds of the limit: a deadline kept from the first would end the second.
    SetTimeLimit(LIMIT_MS * 3);
    const char* busy = "var end = Date.now() + 200; while (Date.now() < end) {} record('done');";
    for (int call = 0; call < 3; ++call)
    {
        EXPECT_TRUE(Run(busy)) << call << testing::PrintToString(m_Lines);
        EXPECT_FALSE(HasLine("script in resource test ran past its time limit of 300 ms")) << call;
    }
    // With the limit lifted, a 400 ms call, beyond the old 300 ms, must finish.
    SetTimeLimit(0);
    const char* longer = "var end = Date.now() + 400; while (Date.now() < end) {} record('done');";
    EXPECT_TRUE(Run(longer)) << "no limit" << testing::PrintToString(m_Lines);
}
} // namespace
} // namespace Zenthic3D
