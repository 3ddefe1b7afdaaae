// How errors of Squirrel scripts are logged, and that none stops the server or the next call.
#include "SqFixture.h"

#include <gmock/gmock.h>

using namespace Zenthic3D;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace
{
using SqErrors = SqFixture;

TEST_F(SqErrors, AnUncaughtErrorLogsTheMessageAndTheStack)
{
    bool result = true;
    std::vector<std::string> log = RunLogged(R"sq(function inner(x)
{
    throw "boom " + x
}
function outer() { inner(7) }
outer()
record("not reached")
)sq",
                                             nullptr, &result);
    EXPECT_FALSE(result);
    EXPECT_THAT(log, ElementsAre("sqvm: boom 7.", "Stack Dump:", "[1]: function [inner()] test.nut line [3]",
                                 "[2]: function [outer()] test.nut line [5]",
                                 "[3]: function [main()] test.nut line [6]"));
    EXPECT_THAT(m_Records, IsEmpty());
    // The next call runs normally.
    ASSERT_TRUE(Run("record(1)"));
}

TEST_F(SqErrors, AThrownValueThatIsNoStringLogsOnlyTheStack)
{
    std::vector<std::string> log = RunLogged("throw {reason = 1}");
    EXPECT_THAT(log, ElementsAre("Stack Dump:", "[1]: function [main()] test.nut line [1]"));
}

TEST_F(SqErrors, ACompileErrorLogsSourceLineAndColumnAndNothingRuns)
{
    bool result = true;
    std::vector<std::string> log = RunLogged("record(\"ran\")\nlocal x = = 1", nullptr, &result);
    EXPECT_FALSE(result);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], StartsWith("sqvm: 'test.nut' (Ln:2 Col:"));
    EXPECT_THAT(log[0], HasSubstr(") : expression expected."));
    EXPECT_THAT(m_Records, IsEmpty());
}

TEST_F(SqErrors, ErrorsOfNativesAreSquirrelErrorsWithTheLastErrorText)
{
    ASSERT_TRUE(Run(R"sq(
        try { toColour("red") } catch (e) { record(e) }
        try { Vec3(1, 2, 3).distance(5) } catch (e) { record(e) }
        try { reflection.call(1) } catch (e) { record(e) }
    )sq"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:Expected integer for argument 1"),
                                       ElementsAre("s:Expected Vector3D for argument 1"),
                                       ElementsAre("s:Expected Function for argument 1")));
    std::vector<std::string> log = RunLogged("function f() { toColour() }\nf()");
    EXPECT_THAT(log, ElementsAre("sqvm: Expected integer for argument 1.",
                                 "Stack Dump:", "[1]: function [f()] test.nut line [1]",
                                 "[2]: function [main()] test.nut line [2]"));
}

// A handler's error is its own: the others run, and so does the code that triggered the event.
TEST_F(SqErrors, AnErrorInAHandlerIsLoggedAndTheRestRuns)
{
    ASSERT_TRUE(Run(R"sq(
        addEvent("fails", 0)
        addEventHandler("fails", function(e) { throw "in handler" })
        addEventHandler("fails", function(e) { record("second handler") })
    )sq"));
    std::vector<std::string> log = RunLogged("triggerEvent(\"fails\"); record(\"after\")");
    // The handler runs on the resource's thread above the code that triggered the event.
    EXPECT_THAT(log,
                ElementsAre("sqvm: in handler.", "Stack Dump:", "[1]: function [unknown()] test.nut line [3]",
                            "[2]: function [triggerEvent()] NATIVE line [-1]",
                            "[3]: function [main()] test.nut line [1]"));
    EXPECT_THAT(m_Records, ElementsAre(ElementsAre("s:second handler"), ElementsAre("s:after")));
}

// A deep stack logs its innermost levels and how many more there were; one too deep even for the
// handler still logs the error.
TEST_F(SqErrors, DeepStacksLogAShortDump)
{
    std::vector<std::string> log =
        RunLogged("function f(n) { if (n == 5000) throw \"deep\"; return f(n + 1) + 1 }\nf(0)");
    ASSERT_EQ(log.size(), 35u);
    EXPECT_EQ(log[0], "sqvm: deep.");
    EXPECT_EQ(log[1], "Stack Dump:");
    EXPECT_EQ(log[2], "[1]: function [f()] test.nut line [1]");
    EXPECT_EQ(log[33], "[32]: function [f()] test.nut line [1]");
    EXPECT_EQ(log[34], "... 4970 more levels");

    bool result = true;
    log = RunLogged("function f(n) { return f(n + 1) + 1 }\nf(0)", nullptr, &result);
    EXPECT_FALSE(result);
    EXPECT_THAT(log, ElementsAre(StartsWith("sqvm: ")));
    ASSERT_TRUE(Run("record(1)"));
    EXPECT_THAT(OnlyRecord(), ElementsAre("i:1"));
}

TEST_F(SqErrors, AScriptThatSuspendsItsOwnThreadIsWokenWithAnError)
{
    ASSERT_TRUE(Run(R"sq(
        local suspending = function() {
            try { suspend("x") } catch (error) { record(error) }
            record("went on")
        }
        setTimeout(suspending, 1)
        addEvent("suspends", 0)
        addEventHandler("suspends", @(e) suspending())
    )sq"));
    m_ResourceMgr.GetTimerHandlers().Process(0.01);
    ASSERT_TRUE(Run("triggerEvent(\"suspends\"); record(\"after\")"));
    std::vector<std::string> log = RunLogged("suspend(1); record(\"not reached\")");
    // Threads of the script's own suspend and wake up as usual.
    ASSERT_TRUE(Run(R"sq(
        local thread = newthread(function(a) { local b = suspend(a + 1); return b * 2 })
        record(thread.call(1), thread.wakeup(5))
    )sq"));
    EXPECT_THAT(log, ElementsAre("sqvm: a resource cannot suspend its own thread.",
                                 "Stack Dump:", "[1]: function [main()] test.nut line [1]"));
    // Called from a script through a native, the engine refuses to suspend at all.
    EXPECT_THAT(m_Records,
                ElementsAre(ElementsAre("s:a resource cannot suspend its own thread"),
                            ElementsAre("s:went on"), ElementsAre("s:cannot suspend through native calls"),
                            ElementsAre("s:went on"), ElementsAre("s:after"), ElementsAre("i:2", "i:10")));
}
} // namespace
