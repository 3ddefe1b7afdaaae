#include "LuaLibraryEntries.h"
#include "CLuaScriptEnvironment.h"
#include "CLuaScripting.h"
#include "LuaClassTables.h"

namespace Zenthic3D
{
namespace LuaLibraryEntries
{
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
} // namespace LuaLibraryEntries
} // namespace Zenthic3D
