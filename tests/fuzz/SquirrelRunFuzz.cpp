// Arbitrary bytes as a Squirrel script, compiled and run under an execution budget with the
// standard libraries that touch neither files nor the shell. Running must end in a result or a
// script error, never a crash, a hang or a leak.
#include <Squirrel/sqstdlib.h>
#include <Squirrel/squirrel.h>

#include <cstddef>
#include <cstdint>

namespace
{
void IgnoreCompilerError(HSQUIRRELVM, const SQChar*, const SQChar*, SQInteger, SQInteger) {}
void IgnorePrint(HSQUIRRELVM, const SQChar*, ...) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HSQUIRRELVM vm = sq_open(1024);
    sq_setprintfunc(vm, IgnorePrint, IgnorePrint);
    sqstd_seterrorhandlers(vm);
    sq_setcompilererrorhandler(vm, IgnoreCompilerError);
    sq_pushroottable(vm);
    sqstd_register_bloblib(vm);
    sqstd_register_mathlib(vm);
    sqstd_register_stringlib(vm);
    sq_pop(vm, 1);
    sq_setexecutionbudget(vm, 100000);
    if (SQ_SUCCEEDED(sq_compilebuffer(vm, reinterpret_cast<const SQChar*>(data), static_cast<SQInteger>(size),
                                      "fuzz", SQTrue)))
    {
        sq_pushroottable(vm);
        sq_call(vm, 1, SQFalse, SQTrue);
    }
    sq_collectgarbage(vm);
    sq_close(vm);
    return 0;
}
