// A registry reference to one Lua value. It may outlive the machine: once the machine is gone it
// neither pushes nor releases anything.
#pragma once

#include <lua.hpp>

#include <memory>

namespace Zenthic3D
{
class CLuaScripting;

// Shared with everything that may outlive the machine; reads null once the machine is destroyed.
using LuaMachineLink = std::shared_ptr<CLuaScripting*>;

class CLuaStrongReference
{
public:
    CLuaStrongReference() = default;
    // References the value at `index` of `state`'s stack.
    CLuaStrongReference(const LuaMachineLink& link, lua_State* state, int index);
    ~CLuaStrongReference();
    CLuaStrongReference(const CLuaStrongReference&) = delete;
    CLuaStrongReference& operator=(const CLuaStrongReference&) = delete;

    // The live machine, or null.
    CLuaScripting* GetMachine() const { return m_pLink ? *m_pLink : nullptr; }
    bool IsSet() const;
    // Pushes the value; false (pushing nothing) when unset or the machine is gone.
    bool Push(lua_State* state) const;
    // References the value at `index` instead.
    void Set(const LuaMachineLink& link, lua_State* state, int index);
    void Reset();

private:
    LuaMachineLink m_pLink;
    int m_Ref = LUA_NOREF;
};
} // namespace Zenthic3D
