// A Lua value with no engine equivalent (a thread, a foreign userdata), carried by reference so that
// it reaches Lua again unchanged. Has no stream form.
#pragma once

#include <LuaScripting/CLuaStrongReference.h>

#include <Engine/CArgument.h>

namespace Zenthic3D
{
class CArgumentLuaRef final : public CArgument
{
public:
    // References the value at `index`.
    CArgumentLuaRef(const LuaMachineLink& link, lua_State* state, int index);

    // Pushes the value; nil once the machine is gone.
    void Push(lua_State* state) const;
    // A new registry reference to the same value; null once the machine is gone.
    CArgument* Clone() const override;

private:
    CLuaStrongReference m_Value;
};
} // namespace Zenthic3D
