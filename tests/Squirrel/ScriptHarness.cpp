/*
 * Runs a Squirrel source string in a fresh VM and collects everything it prints into the ScriptRun
 * being built, then checks or names table-driven cases with gtest. The capture pointer is shared
 * state that is set only while one runScript call is running, so runs must not overlap.
 */
#include "ScriptHarness.h"

#include <cstdarg>
#include <cstdio>

namespace
{

std::string* capture = nullptr;

// Formats into a fixed 4096-byte buffer, so vsnprintf cuts short any single print longer than
// that. When no run is in progress, the text is dropped.
void capturePrint(HSQUIRRELVM, const SQChar* fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (capture)
        *capture += buf;
}

} // namespace

ScriptRun runScript(const std::string& source)
{
    ScriptRun run;
    capture = &run.output;
    HSQUIRRELVM v = sq_open(1024);
    // Error output goes through the same function, so run.output holds printed text and error text
    // alike.
    sq_setprintfunc(v, capturePrint, capturePrint);
    if (SQ_FAILED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), "test.nut", SQFalse)))
    {
        run.compiled = false;
        sq_getlasterror(v);
        const SQChar* e = nullptr;
        if (SQ_SUCCEEDED(sq_getstring(v, -1, &e)))
            run.error = e;
        sq_pop(v, 1);
    }
    else
    {
        sq_pushroottable(v);
        // The root table just pushed is the call's only argument, its this. The compiled closure
        // stays below it on the stack and is popped after this branch.
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)))
        {
            sq_getlasterror(v);
            if (SQ_SUCCEEDED(sq_tostring(v, -1)))
            {
                const SQChar* e = nullptr;
                sq_getstring(v, -1, &e);
                run.error = e ? e : "";
                sq_pop(v, 1);
            }
            sq_pop(v, 1);
        }
        sq_pop(v, 1);
    }
    sq_close(v);
    capture = nullptr;
    return run;
}

void expectScriptPrints(const ScriptCase& test)
{
    ScriptRun r = runScript(test.source);
    EXPECT_TRUE(r.compiled) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.output, test.expected);
}

// gtest uses the returned string as the test name, so every case in a table needs a distinct name.
std::string scriptCaseName(const ::testing::TestParamInfo<ScriptCase>& info)
{
    return info.param.name;
}
