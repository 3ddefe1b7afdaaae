/*
 * Keeps one Lua value alive in the registry under an integer reference, tied to its machine by a
 * shared link, so that once the machine is gone pushing and releasing do nothing.
 */
#include <LuaScripting/CLuaScripting.h>
#include <LuaScripting/CLuaStrongReference.h>

#include <lua.hpp>

namespace Zenthic3D
{
CLuaStrongReference::CLuaStrongReference(const LuaMachineLink& link, lua_State* state, int index)
{
    Set(link, state, index);
}

CLuaStrongReference::~CLuaStrongReference()
{
    Reset();
}

bool CLuaStrongReference::IsSet() const
{
    // luaL_ref returns LUA_REFNIL for a nil value, so a referenced nil counts as unset, although
    // Push still pushes it.
    return GetMachine() && m_Ref != LUA_NOREF && m_Ref != LUA_REFNIL;
}

bool CLuaStrongReference::Push(lua_State* state) const
{
    if (!GetMachine() || m_Ref == LUA_NOREF)
        return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, m_Ref);
    return true;
}

void CLuaStrongReference::Set(const LuaMachineLink& link, lua_State* state, int index)
{
    Reset();
    lua_pushvalue(state, index);
    m_Ref = luaL_ref(state, LUA_REGISTRYINDEX);
    m_pLink = link;
}

void CLuaStrongReference::Reset()
{
    if (CLuaScripting* machine = GetMachine())
        luaL_unref(machine->GetState(), LUA_REGISTRYINDEX, m_Ref);
    m_pLink.reset();
    m_Ref = LUA_NOREF;
}
} // namespace Zenthic3D
