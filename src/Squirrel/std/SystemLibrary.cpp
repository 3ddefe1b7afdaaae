// The system library: environment, shell commands, clocks, calendar dates and file removal/renaming.
#include <Squirrel/sqstdlib.h>

#include <Squirrel/std/Registrar.h>
#include <Squirrel/std/StreamMethods.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace SquirrelStd;

namespace
{

SQInteger GetEnv(HSQUIRRELVM v)
{
    const SQChar* name = nullptr;
    sq_getstring(v, 2, &name);
    if (const char* value = std::getenv(name))
    {
        sq_pushstring(v, value, -1);
    }
    else
    {
        sq_pushnull(v);
    }
    return 1;
}

SQInteger System(HSQUIRRELVM v)
{
    const SQChar* command = nullptr;
    sq_getstring(v, 2, &command);
    sq_pushinteger(v, std::system(command));
    return 1;
}

SQInteger Clock(HSQUIRRELVM v)
{
    sq_pushfloat(v, static_cast<SQFloat>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC));
    return 1;
}

SQInteger Time(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(std::time(nullptr)));
    return 1;
}

SQInteger Remove(HSQUIRRELVM v)
{
    const SQChar* path = nullptr;
    sq_getstring(v, 2, &path);
    if (std::remove(path) != 0)
    {
        return sq_throwerror(v, "remove() failed");
    }
    return 0;
}

SQInteger Rename(HSQUIRRELVM v)
{
    const SQChar* from = nullptr;
    const SQChar* to = nullptr;
    sq_getstring(v, 2, &from);
    sq_getstring(v, 3, &to);
    if (std::rename(from, to) != 0)
    {
        return sq_throwerror(v, "rename() failed");
    }
    return 0;
}

void SetField(HSQUIRRELVM v, const SQChar* name, SQInteger value)
{
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    sq_rawset(v, -3);
}

SQInteger Date(HSQUIRRELVM v)
{
    std::time_t t = sq_gettop(v) > 1 ? static_cast<std::time_t>(StreamMethods::IntegerArgument(v, 2))
                                     : std::time(nullptr);
    SQInteger format = sq_gettop(v) > 2 ? StreamMethods::IntegerArgument(v, 3) : 'l';
    std::tm parts{};
    bool ok = format == 'u' ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
    if (!ok)
    {
        return sq_throwerror(v, "invalid param");
    }
    sq_newtable(v);
    SetField(v, "sec", parts.tm_sec);
    SetField(v, "min", parts.tm_min);
    SetField(v, "hour", parts.tm_hour);
    SetField(v, "day", parts.tm_mday);
    SetField(v, "month", parts.tm_mon);
    SetField(v, "year", parts.tm_year + 1900);
    SetField(v, "wday", parts.tm_wday);
    SetField(v, "yday", parts.tm_yday);
    return 1;
}

} // namespace

SQRESULT sqstd_register_systemlib(HSQUIRRELVM v)
{
    static const SQRegFunction functions[] = {
        {"getenv", GetEnv, 2, ".s"},  {"system", System, 2, ".s"},    {"clock", Clock, 0, nullptr},
        {"time", Time, 1, nullptr},   {"date", Date, -1, ".nn"},      {"remove", Remove, 2, ".s"},
        {"rename", Rename, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
    };
    SQInteger top = sq_gettop(v);
    Registrar::Functions(v, functions);
    sq_settop(v, top);
    return SQ_OK;
}
