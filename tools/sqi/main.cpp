// sqi: runs one Squirrel script with the standard libraries; uncaught errors are reported by the
// aux error handler and make the exit status non-zero.
#include <Squirrel/sqstdlib.h>
#include <Squirrel/squirrel.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

void printToStdout(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
}

void printToStderr(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: sqi FILE.nut [args]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "sqi: cannot open %s\n", argv[1]);
        return 2;
    }
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (source.compare(0, 3, "\xEF\xBB\xBF") == 0)
        source.erase(0, 3); // UTF-8 byte order mark

    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, printToStdout, printToStderr);
    sq_pushroottable(v);
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    sqstd_seterrorhandlers(v);

    int status = 0;
    if (SQ_FAILED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), argv[1], SQTrue)))
    {
        status = 1;
    }
    else
    {
        sq_pushroottable(v);
        for (int i = 2; i < argc; ++i)
            sq_pushstring(v, argv[i], -1);
        if (SQ_FAILED(sq_call(v, argc - 1, SQFalse, SQTrue)))
            status = 1;
        sq_pop(v, 1);
    }
    std::fflush(stdout);
    sq_close(v);
    return status;
}
