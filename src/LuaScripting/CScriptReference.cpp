/*
 * Tracks the Lua userdata standing for one engine object. The registry holds a small table whose
 * only key is that userdata, with weak keys, so Lua may collect the userdata while this reference
 * can still find it. SetUserData records a userdata, PushUserData returns it while it lives,
 * ForgetUserData drops the table when it is finalised, and the destructor clears a living
 * userdata's pointer.
 */
#include <LuaScripting/CLuaScripting.h>
#include <LuaScripting/CScriptReference.h>

#include <Engine/ZenthicAssert.h>

namespace Zenthic3D
{
namespace
{
// Registry key of the metatable shared by every weak-keyed table.
const char g_WeakKeysKey = 0;

// Made once per state and cached in the registry under the address of g_WeakKeysKey.
void PushWeakKeysMetatable(lua_State* state)
{
    if (lua_rawgetp(state, LUA_REGISTRYINDEX, &g_WeakKeysKey) == LUA_TTABLE)
        return;
    lua_pop(state, 1);
    lua_createtable(state, 0, 1);
    lua_pushliteral(state, "k");
    lua_setfield(state, -2, "__mode");
    lua_pushvalue(state, -1);
    lua_rawsetp(state, LUA_REGISTRYINDEX, &g_WeakKeysKey);
}
} // namespace

CScriptReference::CScriptReference(CBaseObject* object, const LuaMachineLink& link)
    : m_pObject(object), m_pLink(link)
{
}

CScriptReference::~CScriptReference()
{
    CLuaScripting* machine = GetMachine();
    if (!machine || m_iRef == LUA_REFNIL)
        return;
    lua_State* state = machine->GetState();
    if (lua_checkstack(state, 3) && PushUserData(state))
    {
        // A later call on this userdata then finds no object.
        FromUserData(lua_touserdata(state, -1)) = nullptr;
        lua_pop(state, 1);
    }
    luaL_unref(state, LUA_REGISTRYINDEX, m_iRef);
}

void CScriptReference::Rebind(const LuaMachineLink& link)
{
    m_pLink = link;
    m_iRef = LUA_REFNIL;
}

bool CScriptReference::PushUserData(lua_State* state) const
{
    if (m_iRef == LUA_REFNIL)
        return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_iRef);
    lua_pushnil(state);
    // lua_next from nil yields the table's first key; none left means the userdata was collected.
    if (!lua_next(state, -2))
    {
        lua_pop(state, 1);
        return false;
    }
    lua_pop(state, 1);
    lua_remove(state, -2);
    return true;
}

void CScriptReference::SetUserData(lua_State* state, int index)
{
    index = lua_absindex(state, index);
    if (m_iRef == LUA_REFNIL)
    {
        lua_createtable(state, 0, 1);
        PushWeakKeysMetatable(state);
        lua_setmetatable(state, -2);
        m_iRef = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_iRef);
    lua_pushvalue(state, index);
    lua_pushboolean(state, 1);
    lua_rawset(state, -3);
    lua_pop(state, 1);
}

void CScriptReference::ForgetUserData(lua_State* state)
{
    if (!ZASSERT(m_iRef != LUA_REFNIL))
        return;
    luaL_unref(state, LUA_REGISTRYINDEX, m_iRef);
    m_iRef = LUA_REFNIL;
}
} // namespace Zenthic3D
