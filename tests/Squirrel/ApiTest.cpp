// The C API as an embedding host uses it: stack, objects, calls, classes with user pointers and
// release hooks, references, errors and suspension.
#include <Squirrel/squirrel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Collects everything the VM prints or reports through its print and error functions. SetUp clears
// it, so within one test the output of every run adds up, as in "5native failure".
std::string printed;

// Serves as both the print and the error function. Output longer than the 1023 characters that fit
// in buf is cut off by vsnprintf.
void capture(HSQUIRRELVM, const SQChar* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    printed += buf;
}

class Api : public ::testing::Test
{
protected:
    void SetUp() override
    {
        printed.clear();
        v = sq_open(1024);
        sq_setprintfunc(v, capture, capture);
    }
    void TearDown() override
    {
        // Some tests close the VM themselves and set v to null, so it must not be closed twice.
        if (v)
            sq_close(v);
    }
    // Compiles and runs source with the root table as 'this'.
    bool run(const char* source)
    {
        // Compile errors are not raised to a handler here. On failure the function returns before
        // pushing the root table.
        if (SQ_FAILED(sq_compilebuffer(v, source, SQInteger(std::char_traits<char>::length(source)),
                                       "api.nut", SQFalse)))
            return false;
        sq_pushroottable(v);
        // Runtime errors are not raised to the error handler either, but sq_getlasterror still
        // returns them. sq_call leaves the closure on the stack, so the pop below removes it.
        bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
        sq_pop(v, 1);
        return ok;
    }
    // If the last error is not a string, sq_getstring fails and an empty string is returned. The
    // pushed error is always popped, so the stack stays balanced.
    std::string lastError()
    {
        sq_getlasterror(v);
        const SQChar* s = "";
        sq_getstring(v, -1, &s);
        std::string r = s;
        sq_pop(v, 1);
        return r;
    }
    // The stack holds root, name and closure while the check is set on the closure at the top.
    // nparams counts 'this', so "add" passes 3 and a mask of ".nn": any 'this', then two numbers.
    void registerGlobal(const char* name, SQFUNCTION f, SQInteger nparams = 0, const char* mask = nullptr)
    {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newclosure(v, f, 0);
        sq_setparamscheck(v, nparams, mask);
        sq_setnativeclosurename(v, -1, name);
        // Creates the slot in the root table and consumes the key and the closure, leaving only
        // root for the pop.
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
    HSQUIRRELVM v = nullptr;
};

// Positive indices count from the bottom and negative ones from the top. After the five pushes, -4
// is the string at index 2.
TEST_F(Api, StackOperations)
{
    EXPECT_EQ(sq_gettop(v), 0);
    sq_pushinteger(v, 1);
    sq_pushstring(v, "two", -1);
    sq_pushfloat(v, 3.5f);
    sq_pushbool(v, SQTrue);
    sq_pushnull(v);
    EXPECT_EQ(sq_gettop(v), 5);
    EXPECT_EQ(sq_gettype(v, 1), OT_INTEGER);
    EXPECT_EQ(sq_gettype(v, -4), OT_STRING);
    // Removing index 2 shifts the float, bool and null down by one.
    sq_remove(v, 2);
    EXPECT_EQ(sq_gettype(v, 2), OT_FLOAT);
    SQFloat f = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getfloat(v, 2, &f)));
    EXPECT_FLOAT_EQ(f, 3.5f);
    // Pushes a copy of the integer at index 1, giving int, float, bool, null, int.
    sq_push(v, 1);
    SQInteger i = 0;
    sq_getinteger(v, -1, &i);
    EXPECT_EQ(i, 1);
    // Shrinking keeps the bottom two values. Growing back to 4 fills the new slots with null.
    sq_settop(v, 2);
    EXPECT_EQ(sq_gettop(v), 2);
    sq_settop(v, 4);
    EXPECT_EQ(sq_gettype(v, 4), OT_NULL);
    sq_pop(v, 4);
    EXPECT_EQ(sq_gettop(v), 0);
    const SQChar* s;
    sq_pushinteger(v, 5);
    // Fetching an integer as a string fails rather than converting it.
    EXPECT_TRUE(SQ_FAILED(sq_getstring(v, -1, &s)));
    sq_pop(v, 1);
}

// The keys 0 to 2 are inserted through sq_newslot, with the table sitting below each key and value
// pair.
TEST_F(Api, TablesAndIteration)
{
    sq_newtable(v);
    for (int k = 0; k < 3; ++k)
    {
        sq_pushinteger(v, k);
        sq_pushinteger(v, k * 10);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    }
    EXPECT_EQ(sq_getsize(v, -1), 3);
    sq_pushinteger(v, 2);
    // On success sq_get replaces the key with its value.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger val = 0;
    sq_getinteger(v, -1, &val);
    EXPECT_EQ(val, 20);
    sq_pop(v, 1);
    SQInteger sum = 0;
    // The null pushed here is the iterator. Each sq_next pushes key and value, which are popped
    // per pass, and the iterator is popped after the loop. The values add up to 0 + 10 + 20 = 30.
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2)))
    {
        sq_getinteger(v, -1, &val);
        sum += val;
        sq_pop(v, 2);
    }
    sq_pop(v, 1);
    EXPECT_EQ(sum, 30);
    sq_pushinteger(v, 7);
    // The failed lookup still consumes the key, leaving only the table. That is why the next key
    // goes to -2 again.
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    EXPECT_EQ(lastError(), "the index '7' does not exist");
    sq_pushinteger(v, 1);
    // With pushval true, the deleted value 10 is pushed in place of the key.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_deleteslot(v, -2, SQTrue)));
    sq_getinteger(v, -1, &val);
    EXPECT_EQ(val, 10);
    sq_pop(v, 2);
}

TEST_F(Api, Arrays)
{
    // Each sq_arrayappend pops the value, which gives [0, 1, 2, 3].
    sq_newarray(v, 0);
    for (int k = 0; k < 4; ++k)
    {
        sq_pushinteger(v, k);
        sq_arrayappend(v, -2);
    }
    sq_pushinteger(v, 99);
    // Inserting 99 at 0 pops the value, giving [99, 0, 1, 2, 3]. The array is back on top, so the
    // next calls use -1.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayinsert(v, -2, 0)));
    // Removing index 1 gives [99, 1, 2, 3]. The pop then pushes 3 and leaves [99, 1, 2].
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayremove(v, -1, 1)));
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arraypop(v, -1, SQTrue)));
    SQInteger last = 0;
    sq_getinteger(v, -1, &last);
    EXPECT_EQ(last, 3);
    sq_pop(v, 1);
    EXPECT_EQ(sq_getsize(v, -1), 3);
    // Reversing gives [2, 1, 99], so element 0 is 2.
    sq_arrayreverse(v, -1);
    sq_pushinteger(v, 0);
    sq_get(v, -2);
    SQInteger first = 0;
    sq_getinteger(v, -1, &first);
    EXPECT_EQ(first, 2);
    sq_pop(v, 2);
}

// Index 1 is 'this' and the arguments start at 2. Returning 1 makes the value on top the call's
// result.
SQInteger nativeAdd(HSQUIRRELVM vm)
{
    SQInteger a, b;
    sq_getinteger(vm, 2, &a);
    sq_getinteger(vm, 3, &b);
    sq_pushinteger(vm, a + b);
    return 1;
}

// Returning the result of sq_throwerror from a native raises the message as a script error.
SQInteger nativeFail(HSQUIRRELVM vm)
{
    return sq_throwerror(vm, "native failure");
}

TEST_F(Api, NativeFunctionsWithParameterChecks)
{
    registerGlobal("add", nativeAdd, 3, ".nn");
    registerGlobal("fail", nativeFail);
    EXPECT_TRUE(run("print(add(2, 3))"));
    EXPECT_EQ(printed, "5");
    // Only two stack values, 'this' and 1, reach a check that wants 3.
    EXPECT_FALSE(run("add(1)"));
    EXPECT_EQ(lastError(), "wrong number of parameters");
    EXPECT_FALSE(run("add(1, \"x\")"));
    // The message counts 'this' as parameter 0. So the string, third on the stack, is parameter 2,
    // and the 'n' mask is spelled out as integer|float.
    EXPECT_EQ(lastError(), "parameter 2 has an invalid type 'string' ; expected: 'integer|float'");
    EXPECT_TRUE(run("try { fail(); } catch (e) { print(e); }"));
    EXPECT_EQ(printed, "5native failure");
}

TEST_F(Api, CallScriptFunctionFromHost)
{
    // The script defines mul in the root table, because run passes root as 'this'.
    ASSERT_TRUE(run("function mul(a, b) { return a * b; }"));
    sq_pushroottable(v);
    sq_pushstring(v, "mul", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    sq_pushroottable(v);
    sq_pushinteger(v, 6);
    sq_pushinteger(v, 7);
    // This counts 3 parameters: root as 'this', 6 and 7. They are popped and 42 is pushed, while
    // the looked-up closure stays below the result.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 3, SQTrue, SQFalse)));
    SQInteger r = 0;
    sq_getinteger(v, -1, &r);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(sq_gettop(v), 3); // root, closure, result
    sq_pop(v, 3);
}

SQInteger errorHandler(HSQUIRRELVM vm)
{
    const SQChar* msg = "?";
    sq_getstring(vm, 2, &msg);
    SQStackInfos si;
    std::string where = SQ_SUCCEEDED(sq_stackinfos(vm, 1, &si))
                            ? std::string(si.funcname) + ":" + std::to_string(si.line)
                            : "";
    printed += std::string("[handler ") + msg + " at " + where + "]";
    return 0;
}

TEST_F(Api, ErrorHandlerSeesTheFailingFrame)
{
    // sq_seterrorhandler takes the closure from the top of the stack.
    sq_newclosure(v, errorHandler, 0);
    sq_seterrorhandler(v);
    const char* src = "function inner() {\n  local t = {};\n  return t.missing;\n}\ninner();";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, SQInteger(std::strlen(src)), "h.nut", SQTrue)));
    sq_pushroottable(v);
    // Passing raiseerror true is what makes the failure reach the handler.
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_pop(v, 2);
    EXPECT_EQ(printed, "[handler the index 'missing' does not exist at inner:3]");
    printed.clear();
    // run calls with raiseerror false, so the handler stays silent.
    EXPECT_FALSE(run("throw \"quiet\"")); // raiseerror off: no handler
    EXPECT_EQ(printed, "");
}

std::string compileError;

// Formats each report as source:line:column: desc, so the expected strings can check the exact
// position.
void onCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    compileError =
        std::string(source) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + desc;
}

TEST_F(Api, CompileErrorsReportPosition)
{
    sq_setcompilererrorhandler(v, onCompileError);
    struct Case
    {
        const char* source;
        const char* report;
    } cases[] = {
        {"local a = 1;\nlocal b = a +;", "c.nut:2:14: expression expected"},
        {"local s = \"abc", "c.nut:1:15: unfinished string"},
        {"break;", "c.nut:1:1: 'break' has to be in a loop block"},
        {"local x = 1 1", "c.nut:1:13: end of statement expected (; or lf)"},
        {"local x = `", "c.nut:1:11: Invalid character"},
        {"x <- 0x;", "c.nut:1:8: hexadecimal number expected"},
        {"local t = { a = 1 ", "c.nut:1:19: expected '}'"},
        {"local a = "
         "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
         "(((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((1",
         "c.nut:1:210: script too deeply nested"},
    };
    // Columns count from 1 and point at the offending character. In "local x = `", for example,
    // the backquote is at column 11.
    for (const Case& c : cases)
    {
        compileError.clear();
        // raiseerror true is needed here, because otherwise onCompileError would not be called and
        // compileError would stay empty.
        EXPECT_TRUE(
            SQ_FAILED(sq_compilebuffer(v, c.source, SQInteger(std::strlen(c.source)), "c.nut", SQTrue)));
        EXPECT_EQ(compileError, c.report) << c.source;
    }
}

int releasedCount = 0;
// Called with the instance's user pointer and size. It only counts how often it runs.
SQInteger countRelease(SQUserPointer, SQInteger)
{
    releasedCount++;
    return 1;
}

// Index 1 is the new instance. Every Widget gets the address of the same static as its user
// pointer, which is used only to be non-null.
SQInteger widgetConstructor(HSQUIRRELVM vm)
{
    static int tag;
    sq_setinstanceup(vm, 1, &tag);
    sq_setreleasehook(vm, 1, countRelease);
    return 0;
}

TEST_F(Api, ClassesWithUserPointersAndReleaseHooks)
{
    // The address of this static serves as the class's type tag. sq_getinstanceup compares against
    // it.
    static int typeTag;
    sq_pushroottable(v);
    sq_pushstring(v, "Widget", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_newclass(v, SQFalse)));
    sq_settypetag(v, -1, &typeTag);
    sq_pushstring(v, "constructor", -1);
    sq_newclosure(v, widgetConstructor, 0);
    // This sq_newslot puts the constructor into the class. The next one stores the class in root
    // as "Widget", and the pop removes root.
    sq_newslot(v, -3, SQFalse);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    releasedCount = 0;
    // The first Widget loses its last reference when w is set to null and is released at once. The
    // second survives through the global 'kept'.
    ASSERT_TRUE(run("local w = Widget(); w = null; local keep = Widget(); ::kept <- keep;"));
    EXPECT_EQ(releasedCount, 1);
    sq_pushroottable(v);
    sq_pushstring(v, "kept", -1);
    sq_get(v, -2);
    SQUserPointer up = nullptr;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, &typeTag)));
    EXPECT_NE(up, nullptr);
    static int otherTag;
    // The tag check fails for any tag other than the class's own.
    EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &up, &otherTag)));
    sq_pop(v, 2);
    // Closing the VM frees 'kept', which makes the count 2. v is set to null so TearDown does not
    // close it again.
    sq_close(v);
    v = nullptr;
    EXPECT_EQ(releasedCount, 2);
}

TEST_F(Api, UserDataReleaseHookRunsOnCollection)
{
    releasedCount = 0;
    // Allocates a 16-byte block, pushes the userdata and returns a pointer to its memory.
    SQUserPointer p = sq_newuserdata(v, 16);
    ASSERT_NE(p, nullptr);
    sq_setreleasehook(v, -1, countRelease);
    EXPECT_EQ(sq_getsize(v, -1), 16);
    // The stack held the only reference, so popping it runs the hook immediately.
    sq_pop(v, 1);
    EXPECT_EQ(releasedCount, 1);
}

TEST_F(Api, ReferencesKeepObjectsAlive)
{
    sq_newtable(v);
    HSQOBJECT obj;
    sq_getstackobj(v, -1, &obj);
    // The host reference keeps the table alive after the stack copies are popped.
    sq_addref(v, &obj);
    // Pushes a weak reference to the table at -1. It is pinned too, so that it can be pushed again
    // later.
    sq_weakref(v, -1);
    HSQOBJECT weak;
    sq_getstackobj(v, -1, &weak);
    sq_addref(v, &weak);
    sq_pop(v, 2);
    sq_pushobject(v, weak);
    // sq_getweakrefval pushes the referenced object above the weak reference, which is why two
    // values are popped after each lookup.
    sq_getweakrefval(v, -1);
    EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
    sq_pop(v, 2);
    // Only the host reference is left. sq_release drops it, the table is freed, and the weak
    // reference then yields null.
    EXPECT_EQ(sq_getrefcount(v, &obj), 1u);
    EXPECT_TRUE(sq_release(v, &obj));
    sq_pushobject(v, weak);
    sq_getweakrefval(v, -1);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    sq_pop(v, 2);
    sq_release(v, &weak);
}

TEST_F(Api, RegistryIsSeparateFromRoot)
{
    // A slot stored in the registry can't be found by a global lookup from a script.
    sq_pushregistrytable(v);
    sq_pushstring(v, "secret", -1);
    sq_pushinteger(v, 1);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_FALSE(run("print(secret)"));
    EXPECT_EQ(lastError(), "the index 'secret' does not exist");
}

SQInteger suspender(HSQUIRRELVM vm)
{
    // When a native returns this result, the VM suspends inside the script call.
    return sq_suspendvm(vm);
}

TEST_F(Api, SuspendAndWakeUpTheVm)
{
    registerGlobal("wait", suspender);
    const char* src = "local r = wait(); print(\"got \" + r);";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, SQInteger(std::strlen(src)), "s.nut", SQFalse)));
    sq_pushroottable(v);
    // sq_call returns success even though the script stopped inside wait() and has printed nothing
    // yet.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)));
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    EXPECT_EQ(printed, "");
    // With resumedret true, this 9 becomes the return value of the suspended wait() call. The
    // script then prints "got 9" and the VM goes idle.
    sq_pushinteger(v, 9);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(v, SQTrue, SQFalse, SQFalse, SQFalse)));
    EXPECT_EQ(printed, "got 9");
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
}

TEST_F(Api, CollectGarbageFreesCyclesAndCloseIsLeakFree)
{
    // Each table refers to itself, so reference counting never frees it. Only the collector does.
    ASSERT_TRUE(run("for (local i = 0; i < 10; i++) { local t = {}; t.me <- t; }"));
    // sq_collectgarbage returns how many objects it freed: the 10 cycles, then nothing.
    EXPECT_EQ(sq_collectgarbage(v), 10);
    EXPECT_EQ(sq_collectgarbage(v), 0);
    // cycles still alive at close are freed by sq_close (checked by the leak sanitizer)
    ASSERT_TRUE(run("class A { other = null; } ::a <- A(); ::a.other = A(); ::a.other.other = ::a;"));
}

} // namespace

namespace
{

// Appends the chunk to the std::string passed as up. Returning size reports that all bytes were
// taken.
SQInteger writeToString(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    static_cast<std::string*>(up)->append(static_cast<const char*>(data), size_t(size));
    return size;
}

struct ReadCursor
{
    std::string bytes;
    size_t pos = 0;
};

// Hands out at most the bytes that remain, so the reader sees a short or zero count at the end.
// pos never passes bytes.size(), so the subtraction cannot wrap.
SQInteger readFromString(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    ReadCursor* c = static_cast<ReadCursor*>(up);
    size_t n = std::min(size_t(size), c->bytes.size() - c->pos);
    std::memcpy(data, c->bytes.data() + c->pos, n);
    c->pos += n;
    return SQInteger(n);
}

TEST_F(Api, ClosuresSerializeAndLoadBack)
{
    // The loop adds twice(1.0) + twice(2.5) + twice(3.0) = 2 + 5 + 6, printed as "13".
    const char* src = "function twice(x) { return x * 2; } local s = 0; foreach (v in [1, 2.5, \"3\"]) s += "
                      "twice(v.tofloat()); print(s);";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, SQInteger(std::strlen(src)), "ser.nut", SQFalse)));
    std::string bytes;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, writeToString, &bytes)));
    // The compiled closure is popped after writing. The call below runs the copy that
    // sq_readclosure pushed.
    sq_pop(v, 1);
    ReadCursor cursor{bytes, 0};
    ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, readFromString, &cursor)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)));
    sq_pop(v, 1);
    EXPECT_EQ(printed, "13");

    // truncated and corrupted streams are refused, never run
    for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 1})
    {
        // Streams cut to 3 bytes, to half, and to one byte short must each fail without pushing
        // anything.
        ReadCursor shortCursor{bytes.substr(0, cut), 0};
        EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, readFromString, &shortCursor)));
    }
    std::string bad = bytes;
    bad[bad.size() / 2] ^= 0x5A;
    bad[bad.size() / 3] ^= 0x7F;
    ReadCursor badCursor{bad, 0};
    // A corrupted stream may happen to load. If it does, the closure is popped and never called.
    // Either way the stack has to end up empty.
    if (SQ_SUCCEEDED(sq_readclosure(v, readFromString, &badCursor)))
        sq_pop(v, 1);
    EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(Api, ClosuresWithFreeVariablesAreNotSerialized)
{
    // x is a local of the main chunk, so f captures it as a free variable.
    ASSERT_TRUE(run("local x = 1; ::f <- function() { return x; }"));
    sq_pushroottable(v);
    sq_pushstring(v, "f", -1);
    sq_get(v, -2);
    std::string bytes;
    // The failed write leaves the closure on the stack, and the pop below removes it together with
    // root.
    EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, writeToString, &bytes)));
    EXPECT_EQ(lastError(), "a closure with free variables bound cannot be serialized");
    sq_pop(v, 2);
}

} // namespace

namespace
{

std::string frameDump;

// Walks up from level 1, the script frame that called dump, until sq_stackinfos fails.
SQInteger dumpFrames(HSQUIRRELVM vm)
{
    SQStackInfos si;
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(vm, level, &si)); ++level)
    {
        frameDump += std::string(si.funcname) + "@" + std::to_string(si.line) + "(";
        for (SQUnsignedInteger i = 0;; ++i)
        {
            // sq_getlocal pushes the local's value and returns its name, or returns null past the
            // last local. So the pop happens only for found names.
            const SQChar* name = sq_getlocal(vm, SQUnsignedInteger(level), i);
            if (!name)
                break;
            frameDump += std::string(name) + " ";
            sq_pop(vm, 1);
        }
        frameDump += ")";
    }
    return 0;
}

TEST_F(Api, StackInfosAndLocalsOfEveryLevel)
{
    registerGlobal("dump", dumpFrames);
    frameDump.clear();
    ASSERT_TRUE(run("function inner(a) {\n  local b = a;\n  dump();\n}\nfunction outer() {\n  local x = 1;\n "
                    " inner(x);\n}\nouter();"));
    // Each frame lists 'this' before its parameters and locals. The main chunk also has vargv, and
    // each line is that of the active call.
    EXPECT_EQ(frameDump, "inner@3(this a b )outer@7(this x )main@9(this vargv )");
    // without semicolons the call still belongs to its own line, not to the next token's
    frameDump.clear();
    ASSERT_TRUE(run("function g()\n{\n  dump()\n}\ng()\nlocal after = 1\n"));
    EXPECT_EQ(frameDump, "g@3(this )main@5(this vargv )");
}

} // namespace

namespace
{

int handlerCalls = 0;
// Counts how often the VM invokes the error handler, ignoring the error value.
SQInteger countingHandler(HSQUIRRELVM)
{
    handlerCalls++;
    return 0;
}

TEST_F(Api, EachUncaughtErrorReachesTheHandlerOnce)
{
    sq_newclosure(v, countingHandler, 0);
    sq_seterrorhandler(v);
    struct Case
    {
        const char* source;
        int calls;
    } cases[] = {
        {"throw \"plain\"", 1},
        {"(function() { throw \"first\"; }).pcall(null); throw \"second\";", 1},
        {"try { throw 1; } catch (e) {} throw 2;", 1},
        {"class C { function _get(k) { throw \"meta\"; } } C().x;", 1},
        {"local t = newthread(function() { throw \"in thread\"; }); t.call();", 1},
        {"try { local x = null; x.y; } catch (e) {}", 0},
    };
    for (const Case& c : cases)
    {
        handlerCalls = 0;
        ASSERT_TRUE(
            SQ_SUCCEEDED(sq_compilebuffer(v, c.source, SQInteger(std::strlen(c.source)), "h.nut", SQFalse)));
        sq_pushroottable(v);
        // The result is ignored, because only the handler count matters.
        sq_call(v, 1, SQFalse, SQTrue);
        sq_pop(v, 2);
        EXPECT_EQ(handlerCalls, c.calls) << c.source;
    }
}

} // namespace

namespace
{

SQInteger seenSize = 0;
// The class release hook gets the instance's block and its size. The EXPECT inside records a
// failure if the pointer is null.
SQInteger recordSize(SQUserPointer p, SQInteger size)
{
    seenSize = size;
    EXPECT_NE(p, nullptr);
    return 1;
}

TEST_F(Api, ClassUserDataSizeGivesEveryInstanceItsBlock)
{
    sq_pushroottable(v);
    sq_pushstring(v, "Blocky", -1);
    sq_newclass(v, SQFalse);
    // Each instance of Blocky gets its own 24-byte block, and the instance's user pointer points
    // to it.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setclassudsize(v, -1, 24)));
    sq_setreleasehook(v, -1, recordSize);
    // The class goes into root and is looked up again, which leaves root and Blocky on the stack.
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "Blocky", -1);
    sq_get(v, -2);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1)));
    SQUserPointer up = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, nullptr)));
    ASSERT_NE(up, nullptr);
    // The last byte of the block is expected to start out as zero.
    EXPECT_EQ(static_cast<unsigned char*>(up)[23], 0);
    EXPECT_EQ(sq_getsize(v, -1), 24);
    seenSize = 0;
    // Popping the only reference frees the instance, and the hook records 24.
    sq_pop(v, 1);
    EXPECT_EQ(seenSize, 24);
    // Once an instance exists the size can no longer change. -1 is the class again after the pop.
    EXPECT_TRUE(SQ_FAILED(sq_setclassudsize(v, -1, 8))); // locked after the first instance
    EXPECT_EQ(lastError(), "the class is locked");
    sq_pop(v, 2);
}

} // namespace

namespace
{

TEST_F(Api, MutatedClosureStreamsNeverCrashTheReader)
{
    const char* src =
        "class A { v = 1; function f(x) { foreach (i in [1, 2]) x += i; return x * v; } }"
        " local g = @(n) n > 0 ? g(n - 1) : \"done\"; try { throw A().f(2); } catch (e) { print(e); }";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, SQInteger(std::strlen(src)), "m.nut", SQFalse)));
    std::string bytes;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, writeToString, &bytes)));
    sq_pop(v, 1);
    // The generator is seeded with a fixed value, so every run applies the same mutations.
    // uint32_t arithmetic wraps modulo 2^32.
    uint32_t seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    int loaded = 0;
    for (int round = 0; round < 3000; ++round)
    {
        std::string m = bytes;
        // Each round overwrites 1 to 4 random positions. The char conversion keeps the low byte of
        // next() >> 8.
        for (int k = 0, n = 1 + int(next() % 4); k < n; ++k)
            m[next() % m.size()] = char(next() >> 8);
        ReadCursor cursor{m, 0};
        // A stream that still loads is popped and never called. The reader must only never crash
        // and must leave the stack empty.
        if (SQ_SUCCEEDED(sq_readclosure(v, readFromString, &cursor)))
        {
            loaded++;
            sq_pop(v, 1);
        }
        ASSERT_EQ(sq_gettop(v), 0);
    }
    // At least one of the 3000 mutated streams must be refused.
    EXPECT_LT(loaded, 3000);
}

} // namespace

namespace
{

TEST_F(Api, ClassMembersByHandleAndAttributes)
{
    ASSERT_TRUE(run("class K </ tag = \"k\" /> { </ doc = \"field\" /> f = 3; static s = 4; function m() { "
                    "return f; } } ::obj <- K();"));
    sq_pushroottable(v);
    sq_pushstring(v, "K", -1);
    sq_get(v, -2);
    HSQMEMBERHANDLE field, shared;
    sq_pushstring(v, "f", -1);
    // sq_getmemberhandle consumes the name, so the class stays at -2 for the next lookup.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getmemberhandle(v, -2, &field)));
    sq_pushstring(v, "s", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getmemberhandle(v, -2, &shared)));
    sq_pushstring(v, "f", -1);
    // With the member name on top, sq_getattributes replaces it with that member's attribute
    // table, which holds doc.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getattributes(v, -2)));
    sq_pushstring(v, "doc", -1);
    sq_get(v, -2);
    const SQChar* doc = "";
    sq_getstring(v, -1, &doc);
    EXPECT_STREQ(doc, "field");
    sq_pop(v, 2);
    sq_pushstring(v, "obj", -1);
    // With the stack at root, K, the instance is looked up in root at -3.
    sq_get(v, -3); // instance
    sq_pushinteger(v, 30);
    // sq_setbyhandle pops the 30 and writes it into this instance's f. The later m() call prints
    // 30 because of it.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setbyhandle(v, -2, &field)));
    // The static s can also be read through the instance. 4 is pushed on top of it.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getbyhandle(v, -1, &shared)));
    SQInteger value = 0;
    sq_getinteger(v, -1, &value);
    EXPECT_EQ(value, 4);
    sq_pop(v, 1);
    sq_push(v, -2); // instance below its class
    // Tests whether the instance at -2 is an instance of the class at -1.
    EXPECT_EQ(sq_instanceof(v), SQTrue);
    sq_settop(v, 0);
    ASSERT_TRUE(run("print(::obj.m())"));
    EXPECT_EQ(printed, "30");
}

TEST_F(Api, ValuesConvertCompareAndClone)
{
    struct Case
    {
        const char* expr;
        const char* text;
        SQObjectType type;
    } cases[] = {
        {"1", "1", OT_INTEGER},
        {"2.5", "2.5", OT_FLOAT},
        {"true", "true", OT_BOOL},
        {"null", "null", OT_NULL},
        {"\"s\"", "s", OT_STRING},
        {"[1]", "", OT_ARRAY},
        {"{}", "", OT_TABLE},
        {"@() 1", "", OT_CLOSURE},
        {"print", "", OT_NATIVECLOSURE},
        {"class {}", "", OT_CLASS},
        {"newthread(print)", "", OT_THREAD},
    };
    for (const Case& c : cases)
    {
        std::string src = std::string("return ") + c.expr;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), SQInteger(src.size()), "v.nut", SQFalse)));
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
        EXPECT_EQ(sq_gettype(v, -1), c.type) << c.expr;
        // sq_tostring pushes the text above the value. Together with the closure that sq_call
        // leaves, three values are popped per case.
        ASSERT_TRUE(SQ_SUCCEEDED(sq_tostring(v, -1)));
        const SQChar* text = "";
        sq_getstring(v, -1, &text);
        if (*c.text)
            EXPECT_STREQ(text, c.text);
        else
            EXPECT_EQ(text[0], '(') << text;
        sq_pop(v, 3);
    }
    sq_pushinteger(v, 1);
    sq_pushfloat(v, 2.0f);
    // Comparing 1 with 2.0 gives a negative result.
    EXPECT_LT(sq_cmp(v), 0);
    sq_pop(v, 2);
    sq_newarray(v, 0);
    sq_pushinteger(v, 7);
    sq_arrayappend(v, -2);
    // The clone is pushed above the original. Appending 8 to it leaves the original at size 1.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_clone(v, -1)));
    sq_pushinteger(v, 8);
    sq_arrayappend(v, -2);
    EXPECT_EQ(sq_getsize(v, -1), 2);
    EXPECT_EQ(sq_getsize(v, -2), 1);
    sq_pop(v, 2);
}

TEST_F(Api, DelegatesEnvironmentsAndFreeVariables)
{
    sq_newtable(v);
    sq_newtable(v);
    sq_pushstring(v, "inherited", -1);
    sq_pushinteger(v, 5);
    sq_newslot(v, -3, SQFalse);
    // sq_setdelegate pops the inner table and makes it the delegate of the outer one.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
    sq_pushstring(v, "inherited", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger value = 0;
    sq_getinteger(v, -1, &value);
    EXPECT_EQ(value, 5);
    sq_pop(v, 1);
    sq_pushstring(v, "inherited", -1);
    // sq_rawget skips the delegate, so the inherited key is not found. The outer table stays at
    // the bottom while the rest of the test runs.
    EXPECT_TRUE(SQ_FAILED(sq_rawget(v, -2)));

    ASSERT_TRUE(run("local n = 10; ::f <- function() { return this.k + n; }"));
    sq_pushroottable(v);
    sq_pushstring(v, "f", -1);
    sq_get(v, -2);
    SQInteger nparams = 0, nfree = 0;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_getclosureinfo(v, -1, &nparams, &nfree)));
    // nparams counts 'this', and the one free variable is n.
    EXPECT_EQ(nparams, 1);
    EXPECT_EQ(nfree, 1);
    // sq_getfreevariable also pushes the value, which the next line pops.
    EXPECT_STREQ(sq_getfreevariable(v, -1, 0), "n");
    sq_pop(v, 1);
    sq_pushinteger(v, 100);
    // Replaces n with 100, popping the value. So f returns k + 100.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_setfreevariable(v, -2, 0)));
    sq_newtable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 1);
    sq_newslot(v, -3, SQFalse);
    sq_push(v, -1); // the bound closure only observes its environment; keep it alive here
    // Pops the environment copy and pushes a bound closure over f, which leaves the original env
    // below it.
    ASSERT_TRUE(SQ_SUCCEEDED(sq_bindenv(v, -3)));
    sq_pushnull(v); // 'this' is replaced by the bound environment
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
    sq_getinteger(v, -1, &value);
    // The environment's k = 1 plus the replaced n = 100 gives 101.
    EXPECT_EQ(value, 101);
    sq_settop(v, 0);
}

} // namespace
