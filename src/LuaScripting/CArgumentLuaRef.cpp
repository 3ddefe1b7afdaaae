/*
 * Keeps a Lua value alive through a reference tied to the machine's link, and gives it back to Lua
 * by pushing it or by copying it through the machine's own state.
 */
#include <LuaScripting/CArgumentLuaRef.h>
#include <LuaScripting/CLuaScripting.h>

namespace Zenthic3D
{
CArgumentLuaRef::CArgumentLuaRef(const LuaMachineLink& link, lua_State* state, int index)
    : CArgument(ARGUMENT_LUAREF), m_Value(link, state, index)
{
}

void CArgumentLuaRef::Push(lua_State* state) const
{
    if (!m_Value.Push(state))
        lua_pushnil(state);
}

CArgument* CArgumentLuaRef::Clone() const
{
    CLuaScripting* machine = m_Value.GetMachine();
    if (!machine)
        return nullptr;
    lua_State* state = machine->GetState();
    if (!lua_checkstack(state, 1))
        return nullptr;
    m_Value.Push(state);
    // The value is pushed first so the new argument can take its own reference from stack index
    // -1; the pop afterwards puts the stack back to its earlier height.
    auto* clone = new CArgumentLuaRef(machine->GetLink(), state, -1);
    lua_pop(state, 1);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
