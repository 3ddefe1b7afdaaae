// What a host that shares one VM between many scripts relies on: the free variables of a native
// closure on its stack, an execution budget spent in slices through the budget hook, and sealed
// classes that no script can change.
#include <Squirrel/squirrel.h>

#include <gtest/gtest.h>

#include <string>

namespace
{

class HostApi : public ::testing::Test
{
protected:
    void SetUp() override { v = sq_open(1024); }
    void TearDown() override { sq_close(v); }

    // Compiles and runs source with the root table as 'this'; false with the error in lastError().
    bool run(const std::string& source)
    {
        if (SQ_FAILED(sq_compilebuffer(v, source.c_str(), SQInteger(source.size()), "host.nut", SQFalse)))
            return false;
        sq_pushroottable(v);
        bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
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
    SQInteger global(const char* name)
    {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        SQInteger value = -1;
        if (SQ_SUCCEEDED(sq_get(v, -2)))
        {
            sq_getinteger(v, -1, &value);
            sq_pop(v, 1);
        }
        sq_pop(v, 1);
        return value;
    }
    // Adds the value on top of the stack to the root table under name.
    void setGlobal(const char* name)
    {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_push(v, -3);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 2);
    }

    HSQUIRRELVM v = nullptr;
};

// Returns a list of what it finds on its stack: the argument count (this included) and then each
// slot as an integer (non-integers as -1).
SQInteger describeStack(HSQUIRRELVM v)
{
    SQInteger top = sq_gettop(v);
    sq_newarray(v, 0);
    sq_pushinteger(v, top);
    sq_arrayappend(v, -2);
    for (SQInteger i = 2; i <= top; ++i)
    {
        SQInteger value = -1;
        if (sq_gettype(v, i) == OT_INTEGER)
            sq_getinteger(v, i, &value);
        sq_pushinteger(v, value);
        sq_arrayappend(v, -2);
    }
    return 1;
}

TEST_F(HostApi, FreeVariablesFollowTheArguments)
{
    sq_pushinteger(v, 100);
    sq_pushinteger(v, 200);
    sq_newclosure(v, describeStack, 2);
    sq_setparamscheck(v, -2, ".n");
    setGlobal("f");
    ASSERT_TRUE(run("local r = f(1, 2); ::n <- r.len(); ::a <- r[0]; ::b <- r[1]; ::c <- r[2]; ::d <- r[3];"
                    "::e <- r[4]"));
    EXPECT_EQ(global("n"), 5);
    EXPECT_EQ(global("a"), 5); // this, two arguments, two free variables
    EXPECT_EQ(global("b"), 1);
    EXPECT_EQ(global("c"), 2);
    EXPECT_EQ(global("d"), 100);
    EXPECT_EQ(global("e"), 200);
    // The parameter check counts the arguments only.
    EXPECT_FALSE(run("f()"));
    EXPECT_EQ(lastError(), "wrong number of parameters");
    EXPECT_FALSE(run("f(\"x\")"));
}

// The hook grants slices until told to stop; how many slices a script took is what it counted.
int g_Slices = 0;
int g_SliceLimit = 0;
bool g_ThrowOwnError = false;

SQRESULT countSlices(HSQUIRRELVM v)
{
    if (++g_Slices < g_SliceLimit)
        return SQ_OK;
    return g_ThrowOwnError ? sq_throwerror(v, "out of time") : SQ_ERROR;
}

TEST_F(HostApi, TheBudgetHookGrantsSlicesUntilItRefuses)
{
    sq_setexecutionbudget(v, 1000);
    sq_setexecutionbudgethook(v, countSlices);
    g_Slices = 0;
    g_SliceLimit = 1000000;
    ASSERT_TRUE(run("local n = 0; for (local i = 0; i < 100000; i++) n++; ::n <- n"));
    EXPECT_EQ(global("n"), 100000);
    // One slice per thousand steps; a loop iteration takes a step or a few.
    EXPECT_GE(g_Slices, 100);
    EXPECT_LE(g_Slices, 400);

    // Refused: the script stops with the hook's error and cannot catch its way on.
    g_Slices = 0;
    g_SliceLimit = 3;
    g_ThrowOwnError = true;
    EXPECT_FALSE(run("::caught <- 0; while (true) { try { while (true) {} } catch (e) { ::caught++ } }"));
    EXPECT_EQ(lastError(), "out of time");
    EXPECT_LE(global("caught"), 1);
    // Without an error of its own the budget error stands; setting a budget again ends the refusal.
    g_ThrowOwnError = false;
    EXPECT_FALSE(run("while (true) {}"));
    EXPECT_EQ(lastError(), "execution budget exhausted");
    g_Slices = 0;
    g_SliceLimit = 1000000;
    sq_setexecutionbudget(v, 1000);
    EXPECT_TRUE(run("::n <- 7"));
    EXPECT_EQ(global("n"), 7);

    // Natives charging for their work go through the hook as well.
    g_Slices = 0;
    g_SliceLimit = 1;
    g_ThrowOwnError = true;
    sq_setexecutionbudget(v, 1000);
    EXPECT_EQ(sq_chargeexecutionbudget(v, 256 * 999), SQ_OK);
    EXPECT_TRUE(SQ_FAILED(sq_chargeexecutionbudget(v, 256 * 10)));
    EXPECT_EQ(lastError(), "out of time");
    sq_setexecutionbudgethook(v, nullptr);
}

TEST_F(HostApi, ASealedClassCannotBeChangedByScripts)
{
    ASSERT_TRUE(run("class Shared { function f() { return 1 } static s = 2; x = 3 } ::Shared <- Shared"));
    sq_pushroottable(v);
    sq_pushstring(v, "Shared", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_sealclass(v, -1)));
    sq_pop(v, 2);
    const char* changes[] = {
        "Shared.f = function() { return 9 }",
        "Shared.f <- function() { return 9 }",
        "Shared.g <- function() { return 9 }",
        "Shared.rawset(\"f\", function() { return 9 })",
        "Shared.newmember(\"g\", function() { return 9 })",
        "Shared.rawnewmember(\"f\", function() { return 9 })",
        "Shared.s = 9",
        "Shared.setattributes(null, {})",
        "Shared().f = function() { return 9 }",
        "Shared().rawset(\"f\", function() { return 9 })",
        "Shared().s = 9",
    };
    for (const char* change : changes)
    {
        SCOPED_TRACE(change);
        EXPECT_FALSE(run(change));
    }
    // Instances keep fields of their own.
    ASSERT_TRUE(run("local a = Shared(); a.x = 4; ::r <- a.f() * 100 + Shared.s * 10 + a.x"));
    EXPECT_EQ(global("r"), 124);
}

} // namespace
