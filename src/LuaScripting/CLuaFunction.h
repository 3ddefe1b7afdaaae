// A Lua function held by the engine (event handlers, timers, function values). It runs in the
// environment it came from; once that environment is destroyed or the machine is gone, calls fail
// without touching Lua.
#pragma once

#include <LuaScripting/CLuaStrongReference.h>

#include <Engine/CFunction.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
class CLuaScriptEnvironment;

class CLuaFunction : public CFunction
{
public:
    // References the function at `index`; `environment` may be null (a function made outside any script).
    CLuaFunction(const LuaMachineLink& link, lua_State* state, int index, CLuaScriptEnvironment* environment);
    ~CLuaFunction() override;

    // With a result list, the function's first result is appended when it can be converted.
    bool Call(const CArgumentArray& arguments, CReturnValue* result) override;

private:
    CLuaStrongReference m_Function;
    Strong<CLuaScriptEnvironment> m_pEnvironment;
};
} // namespace Zenthic3D
