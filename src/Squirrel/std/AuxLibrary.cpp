// The aux library: default handlers that report uncaught runtime errors (with a dump of the call
// stack and its locals) and compile errors through the VM's error print function.
#include <Squirrel/sqstdlib.h>

#include <string>

namespace
{

// The value part of a "[name] value" line: scalars as the language prints them, strings quoted,
// everything else by kind.
std::string DescribeTop(HSQUIRRELVM v)
{
    switch (sq_gettype(v, -1))
    {
    case OT_NULL:
        return "NULL";
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
    {
        std::string text;
        // sq_tostring pushes the converted text above the value, so only that text is popped here
        // and the value stays for the caller to pop. If the conversion fails, the text stays
        // empty.
        if (SQ_SUCCEEDED(sq_tostring(v, -1)))
        {
            const SQChar* s = nullptr;
            SQInteger size = 0;
            sq_getstringandsize(v, -1, &s, &size);
            text.assign(s, static_cast<size_t>(size));
            sq_pop(v, 1);
        }
        return text;
    }
    case OT_STRING:
    {
        const SQChar* s = nullptr;
        SQInteger size = 0;
        sq_getstringandsize(v, -1, &s, &size);
        // The length reported by the VM is used instead of a terminator, so a string with embedded
        // zero bytes prints in full.
        return "\"" + std::string(s, static_cast<size_t>(size)) + "\"";
    }
    case OT_TABLE:
        return "TABLE";
    case OT_ARRAY:
        return "ARRAY";
    case OT_CLOSURE:
        return "CLOSURE";
    case OT_NATIVECLOSURE:
        return "NATIVECLOSURE";
    case OT_GENERATOR:
        return "GENERATOR";
    case OT_USERDATA:
        return "USERDATA";
    case OT_USERPOINTER:
        return "USERPOINTER";
    case OT_THREAD:
        return "THREAD";
    case OT_CLASS:
        return "CLASS";
    case OT_INSTANCE:
        return "INSTANCE";
    case OT_WEAKREF:
        return "WEAKREF";
    default:
        return "UNKNOWN";
    }
}

// The VM calls this handler with the raised error at stack index 2. Only string errors are shown;
// any other value prints as [unknown]. Returning 0 gives no result, and nothing is printed when no
// error print function is set.
SQInteger RuntimeErrorHandler(HSQUIRRELVM v)
{
    SQPRINTFUNCTION print = sq_geterrorfunc(v);
    if (!print)
    {
        return 0;
    }
    const SQChar* message = nullptr;
    if (sq_gettop(v) >= 2 && sq_gettype(v, 2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, 2, &message)))
    {
        print(v, "\nAN ERROR HAS OCCURRED [%s]\n", message);
    }
    else
    {
        print(v, "\nAN ERROR HAS OCCURRED [unknown]\n");
    }
    sqstd_printcallstack(v);
    return 0;
}

void CompilerErrorHandler(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line,
                          SQInteger column)
{
    if (SQPRINTFUNCTION print = sq_geterrorfunc(v))
    {
        print(v, "%s:%d:%d: error: %s\n", source ? source : "unknown", static_cast<int>(line),
              static_cast<int>(column), desc);
    }
}

} // namespace

void sqstd_printcallstack(HSQUIRRELVM v)
{
    SQPRINTFUNCTION print = sq_geterrorfunc(v);
    if (!print)
    {
        return;
    }
    // Level 0 is the native function asking for the dump (normally the error handler itself).
    const SQInteger firstLevel = 1;
    SQStackInfos info;
    print(v, "\nCALLSTACK\n");
    SQInteger level = firstLevel;
    // Counts the levels while printing them. The loop ends at the first level sq_stackinfos
    // rejects, so with frames at levels 1 to 3 the variable ends at 4.
    for (; SQ_SUCCEEDED(sq_stackinfos(v, level, &info)); ++level)
    {
        print(v, "*FUNCTION [%s()] %s line [%d]\n", info.funcname ? info.funcname : "unknown",
              info.source ? info.source : "unknown", static_cast<int>(info.line));
    }
    const SQInteger levels = level;
    print(v, "\nLOCALS\n");
    // Walks the same levels again for their locals, 1 to 3 in that example.
    for (level = firstLevel; level < levels; ++level)
    {
        for (SQUnsignedInteger seq = 0;; ++seq)
        {
            // sq_getlocal pushes the local's value and returns its name, or null once seq passes
            // the last local. The value is popped after printing, so the stack is left as it was
            // found.
            const SQChar* name = sq_getlocal(v, static_cast<SQUnsignedInteger>(level), seq);
            if (!name)
            {
                break;
            }
            std::string value = DescribeTop(v);
            print(v, "[%s] %s\n", name, value.c_str());
            sq_pop(v, 1);
        }
    }
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
    sq_setcompilererrorhandler(v, CompilerErrorHandler);
    // The closure is pushed with no free variables, and sq_seterrorhandler takes it from the top
    // of the stack.
    sq_newclosure(v, RuntimeErrorHandler, 0);
    sq_seterrorhandler(v);
}
