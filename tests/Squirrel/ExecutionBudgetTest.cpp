// The execution budget: scripts that would never end are stopped with an error the host sees,
// scripts cannot catch their way past it, and bounded scripts are unaffected.
#include <Squirrel/sqstdlib.h>
#include <Squirrel/squirrel.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

class ExecutionBudget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        v = sq_open(1024);
        sq_pushroottable(v);
        sqstd_register_bloblib(v);
        sqstd_register_stringlib(v);
        sq_pop(v, 1);
    }
    void TearDown() override { sq_close(v); }

    // Compiles and calls source; on success the script's return value is left in result.
    bool run(const std::string& source)
    {
        EXPECT_TRUE(SQ_SUCCEEDED(
            sq_compilebuffer(v, source.c_str(), SQInteger(source.size()), "budget.nut", SQFalse)))
            << source;
        sq_pushroottable(v);
        bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse));
        if (ok)
        {
            sq_getinteger(v, -1, &result);
            sq_pop(v, 1);
        }
        sq_pop(v, 1);
        return ok;
    }
    std::string lastError()
    {
        sq_getlasterror(v);
        const SQChar* s = "";
        sq_getstring(v, -1, &s);
        std::string r = s;
        sq_pop(v, 1);
        return r;
    }

    HSQUIRRELVM v = nullptr;
    SQInteger result = 0;
};

TEST_F(ExecutionBudget, EndlessScriptsAreStopped)
{
    const char* scripts[] = {
        "while (true) {}",
        "for (;;) {}",
        "do {} while (true)",
        "local a = [1, 2, 3]; while (true) foreach (x in a) {}",
        // infinite recursion that retries after every failure, stack overflow or budget
        "function f() { try { f() } catch (e) { f() } } f()",
        // catching the budget error and looping on
        "while (true) { try { while (true) {} } catch (e) {} }",
        "function gen() { while (true) yield 1 } foreach (x in gen()) {}",
        "function gen() { local i = 0; while (true) yield i++ } local g = gen(); while (true) resume g",
        // the comparator keeps the sort running
        "local a = array(200, 0); while (true) a.sort(function(x, y) { return y <=> x })",
        // a metamethod calling itself through indexing, again after every failure
        "local t = {}; t.setdelegate({ _get = function(k) { try { return this[k] } catch (e) { return "
        "this[k] } } });"
        "t.x",
        // a thread has the same budget as its VM
        "local t = newthread(function() { while (true) {} }); t.call()",
        // a native called in a loop
        "while (true) typeof 1",
        "local s = \"\"; while (true) s = s.slice(0, 0) + \"x\"",
    };
    for (const char* script : scripts)
    {
        sq_setexecutionbudget(v, 10000);
        EXPECT_FALSE(run(script)) << script;
        EXPECT_EQ(lastError(), "execution budget exhausted") << script;
    }
}

TEST_F(ExecutionBudget, BoundedScriptsFinishWithTheirResult)
{
    const char* fib = "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }"
                      "local sum = 0; for (local i = 0; i < 100; ++i) sum += i;"
                      "return fib(15) + sum";
    sq_setexecutionbudget(v, 100000);
    ASSERT_TRUE(run(fib)) << lastError();
    EXPECT_EQ(result, 610 + 4950);
    EXPECT_EQ(sq_getexecutionbudget(v), 100000);

    // fib(15) alone takes about 2000 calls: a budget below that stops it
    sq_setexecutionbudget(v, 1000);
    EXPECT_FALSE(run(fib));
    EXPECT_EQ(lastError(), "execution budget exhausted");

    // unlimited, the default, runs far beyond any of the budgets above
    sq_setexecutionbudget(v, 0);
    EXPECT_EQ(sq_getexecutionbudget(v), 0);
    ASSERT_TRUE(run("local n = 0; for (local i = 0; i < 300000; ++i) n++; return n")) << lastError();
    EXPECT_EQ(result, 300000);
}

TEST_F(ExecutionBudget, WorkOverLargeValuesCostsStepsBySize)
{
    // each script takes a few dozen calls and iterations, but copies far more than 1000 steps
    // of data
    const char* scripts[] = {
        "local s = \"x\"; for (local i = 0; i < 20; i++) s += s",
        "local a = array(100000, 0); a.reverse(); a.reverse()",
        "local s = \"x\"; for (local i = 0; i < 16; i++) s = s + s; s.toupper(); s.toupper()",
        "local b = blob(1 << 17); local c = clone b; c.swap2()",
        "local b = blob(1 << 17); b.readblob(1 << 17); b.seek(0); b.readblob(1 << 17)",
        "local s = \"a\"; for (local i = 0; i < 12; i++) s += s; regexp(\"a*b\").match(s)",
        "local a = array(4000, 0); local n = 0; while (n++ < 10) clone a",
        "local s = \"x\"; for (local i = 0; i < 16; i++) s += s; local t = s + \"y\"; local n = 0;"
        "while (n++ < 10) s < t",
    };
    for (const char* script : scripts)
    {
        sq_setexecutionbudget(v, 1000);
        EXPECT_FALSE(run(script)) << script;
        EXPECT_EQ(lastError(), "execution budget exhausted") << script;
        sq_setexecutionbudget(v, 100000);
        EXPECT_TRUE(run(script)) << script << ": " << lastError();
    }
}

TEST_F(ExecutionBudget, StaysExhaustedUntilTheHostSetsItAgain)
{
    sq_setexecutionbudget(v, 500);
    EXPECT_FALSE(run("while (true) {}"));
    // further scripts fail at their first step, however small
    EXPECT_FALSE(run("local f = function() { return 1 }; return f()"));
    EXPECT_EQ(lastError(), "execution budget exhausted");
    // a script's own catch sees the error but cannot loop past it
    EXPECT_FALSE(run("local n = 0; try { while (true) n++ } catch (e) { for (;;) n++ } return n"));

    sq_setexecutionbudget(v, 500);
    ASSERT_TRUE(run("local f = function() { return 7 }; return f()")) << lastError();
    EXPECT_EQ(result, 7);
}

} // namespace
