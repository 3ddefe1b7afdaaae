#include "LuaLibraryEntries.h"
#include "CLuaScriptEnvironment.h"
#include "CLuaScripting.h"
#include "LuaClassTables.h"

namespace Zenthic3D
{
namespace LuaLibraryEntries
{
namespace
{
// How often MoveElements looks at the time limit.
constexpr lua_Integer MOVES_PER_CHECK = 1024;

int FinishProtectedCall(lua_State* state, int status, lua_KContext extra)
{
    CLuaScripting* machine = CLuaScripting::FromState(state);
    if (machine->HasCallExpired())
        return machine->RaiseTimeLimitError(state, 1);
    if (status != LUA_OK && status != LUA_YIELD)
    {
        lua_pushboolean(state, 0);
        lua_pushvalue(state, -2);
        return 2;
    }
    // The true pushed before the function, then its results.
    return lua_gettop(state) - static_cast<int>(extra);
}

// The message handler xpcall installs: upvalue the script's handler, which is left out once the call
// is past its time limit (after an error raised by a hook, Lua runs the handler with hooks off).
int HandleError(lua_State* state)
{
    if (CLuaScripting::FromState(state)->HasCallExpired())
        return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

// Calls the stock resume (at `resume`) with the stack as its arguments, `thread` running meanwhile.
// Leaves only its results.
int CallResume(lua_State* state, lua_State* thread, int resume)
{
    CLuaScripting* machine = CLuaScripting::FromState(state);
    if (machine->HasCallExpired())
        return machine->RaiseTimeLimitError(state, 1);
    lua_pushvalue(state, resume);
    lua_insert(state, 1);
    // Protected, so that whatever happens the switch back is reported before an error goes on.
    lua_State* previous = machine->SwitchThread(thread);
    int status = lua_pcall(state, lua_gettop(state) - 1, LUA_MULTRET, 0);
    machine->SwitchThread(previous);
    if (machine->HasCallExpired())
        return machine->RaiseTimeLimitError(state, 1);
    if (status != LUA_OK)
        return lua_error(state);
    return lua_gettop(state);
}

int CallWrapped(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    int count = CallResume(state, lua_tothread(state, lua_upvalueindex(1)), lua_upvalueindex(2));
    if (lua_toboolean(state, 1))
        return count - 1;
    // As the stock wrap: the error goes on, a text one prefixed with where the wrapper was called.
    if (lua_type(state, 2) == LUA_TSTRING)
    {
        luaL_where(state, 1);
        lua_insert(state, -2);
        lua_concat(state, 2);
    }
    return lua_error(state);
}

// As the stock table functions accept: a table, or a value with the metamethod `field`.
void CheckTableLike(lua_State* state, int index, const char* field)
{
    if (lua_type(state, index) == LUA_TTABLE)
        return;
    if (luaL_getmetafield(state, index, field) != LUA_TNIL)
    {
        lua_pop(state, 1);
        return;
    }
    luaL_checktype(state, index, LUA_TTABLE);
}
} // namespace

int GetMetatable(lua_State* state)
{
    luaL_checkany(state, 1);
    switch (lua_type(state, 1))
    {
    case LUA_TSTRING:
        lua_pushvalue(state, lua_upvalueindex(1));
        return 1;
    case LUA_TTABLE:
        if (!lua_getmetatable(state, 1))
            lua_pushnil(state);
        else
            luaL_getmetafield(state, 1, "__metatable");
        return 1;
    case LUA_TUSERDATA:
        if (CLuaScripting::FromState(state)->IsObjectUserData(state, 1))
        {
            lua_getmetatable(state, 1);
            LuaClassTables::PushProxy(state, lua_upvalueindex(2), -1);
            return 1;
        }
        lua_pushnil(state);
        return 1;
    default:
        lua_pushnil(state);
        return 1;
    }
}

int CollectGarbage(lua_State* state)
{
    static const char* const OPTIONS[] = {"collect", "count", "step", "isrunning", nullptr};
    luaL_checkoption(state, 1, "collect", OPTIONS);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

int IndexString(lua_State* state)
{
    lua_settop(state, 2);
    CLuaScriptEnvironment* environment = CLuaScripting::FromState(state)->CurrentEnvironment();
    if (!environment || !environment->PushStringMetatable(state))
    {
        lua_rawget(state, lua_upvalueindex(1));
        return 1;
    }
    // As Lua reads a metamethod: raw from the metatable, then followed as a function or a table.
    lua_pushliteral(state, "__index");
    switch (lua_rawget(state, 3))
    {
    case LUA_TNIL:
        return 1;
    case LUA_TFUNCTION:
        lua_pushvalue(state, 1);
        lua_pushvalue(state, 2);
        lua_call(state, 2, 1);
        return 1;
    default:
        lua_pushvalue(state, 2);
        lua_gettable(state, -2);
        return 1;
    }
}

int SetMetatable(lua_State* state)
{
    lua_pushliteral(state, "__gc");
    if (lua_type(state, 2) == LUA_TTABLE && lua_rawget(state, 2) != LUA_TNIL)
        return luaL_error(state, "cannot set a metatable with __gc: finalisers are not available to scripts");
    lua_settop(state, 2);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 2, 1);
    return 1;
}

int ProtectedCall(lua_State* state)
{
    luaL_checkany(state, 1);
    lua_pushboolean(state, 1);
    lua_insert(state, 1);
    int status = lua_pcallk(state, lua_gettop(state) - 2, LUA_MULTRET, 0, 0, FinishProtectedCall);
    return FinishProtectedCall(state, status, 0);
}

int ProtectedCallWithHandler(lua_State* state)
{
    int count = lua_gettop(state);
    luaL_checktype(state, 2, LUA_TFUNCTION);
    lua_pushvalue(state, 2);
    lua_pushcclosure(state, HandleError, 1);
    lua_replace(state, 2);
    // f, handler, true, f, arguments...
    lua_pushboolean(state, 1);
    lua_pushvalue(state, 1);
    lua_rotate(state, 3, 2);
    int status = lua_pcallk(state, count - 2, LUA_MULTRET, 2, 2, FinishProtectedCall);
    return FinishProtectedCall(state, status, 2);
}

int ResumeCoroutine(lua_State* state)
{
    lua_State* thread = lua_tothread(state, 1);
    luaL_argcheck(state, thread, 1, "coroutine expected");
    return CallResume(state, thread, lua_upvalueindex(1));
}

int WrapCoroutine(lua_State* state)
{
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 1);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 1, 1);
    lua_pushvalue(state, lua_upvalueindex(2));
    lua_pushcclosure(state, CallWrapped, 2);
    return 1;
}

int RepeatString(lua_State* state)
{
    size_t length = 0, separatorLength = 0;
    luaL_checklstring(state, 1, &length);
    luaL_checkinteger(state, 2);
    luaL_optlstring(state, 3, "", &separatorLength);
    if (length == 0 && separatorLength == 0)
    {
        lua_pushliteral(state, "");
        return 1;
    }
    lua_settop(state, 3);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, 3, 1);
    return 1;
}

int MoveElements(lua_State* state)
{
    lua_Integer first = luaL_checkinteger(state, 2);
    lua_Integer last = luaL_checkinteger(state, 3);
    lua_Integer target = luaL_checkinteger(state, 4);
    int destination = lua_isnoneornil(state, 5) ? 1 : 5;
    CheckTableLike(state, 1, "__index");
    CheckTableLike(state, destination, "__newindex");
    if (last >= first)
    {
        luaL_argcheck(state, first > 0 || last < LUA_MAXINTEGER + first, 3, "too many elements to move");
        lua_Integer count = last - first + 1;
        luaL_argcheck(state, target <= LUA_MAXINTEGER - count + 1, 4, "destination wrap around");
        // Backwards when the ranges overlap with the destination after the source.
        bool forwards = target > last || target <= first ||
                        (destination != 1 && !lua_compare(state, 1, destination, LUA_OPEQ));
        CLuaScripting* machine = CLuaScripting::FromState(state);
        for (lua_Integer i = 0; i < count; ++i)
        {
            if (i % MOVES_PER_CHECK == 0 && machine->HasCallExpired())
                return machine->RaiseTimeLimitError(state, 1);
            lua_Integer offset = forwards ? i : count - 1 - i;
            lua_geti(state, 1, first + offset);
            lua_seti(state, destination, target + offset);
        }
    }
    lua_pushvalue(state, destination);
    return 1;
}
} // namespace LuaLibraryEntries
} // namespace Zenthic3D
