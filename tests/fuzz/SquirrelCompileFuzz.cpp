// Arbitrary bytes as a Squirrel script: compiling must end in a function or a compile error.
#include <Squirrel/squirrel.h>

#include <cstddef>
#include <cstdint>

namespace
{
void IgnoreCompilerError(HSQUIRRELVM, const SQChar*, const SQChar*, SQInteger, SQInteger) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HSQUIRRELVM vm = sq_open(1024);
    sq_setcompilererrorhandler(vm, IgnoreCompilerError);
    sq_compilebuffer(vm, reinterpret_cast<const SQChar*>(data), static_cast<SQInteger>(size), "fuzz", SQTrue);
    sq_close(vm);
    return 0;
}
