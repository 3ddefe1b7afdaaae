/*
 * Runs a referenced Lua function for the engine. It pushes the function and the converted engine
 * arguments onto the machine's state, runs them through the environment's protected call, and
 * turns at most one Lua result back into an engine argument.
 */
#include <LuaScripting/CLuaFunction.h>
#include <LuaScripting/CLuaScriptEnvironment.h>
#include <LuaScripting/CLuaScripting.h>

#include <Engine/CArgumentArray.h>

namespace Zenthic3D
{
CLuaFunction::CLuaFunction(const LuaMachineLink& link, lua_State* state, int index,
                           CLuaScriptEnvironment* environment)
    : m_Function(link, state, index)
{
    m_pEnvironment = environment;
}

CLuaFunction::~CLuaFunction() = default;

bool CLuaFunction::Call(const CArgumentArray& arguments, CReturnValue* result)
{
    CLuaScripting* machine = m_Function.GetMachine();
    if (!machine || (m_pEnvironment && m_pEnvironment->IsDestroyed()))
        return false;
    lua_State* state = machine->GetState();
    int argumentCount = static_cast<int>(arguments.GetCount());
    // Room is needed for each argument plus one for the function: 3 arguments check 4 slots.
    if (!lua_checkstack(state, argumentCount + 1))
        return false;
    m_Function.Push(state);
    for (int i = 0; i < argumentCount; ++i)
        machine->PushArgument(state, arguments.GetAt(static_cast<size_t>(i)));
    if (!CLuaScriptEnvironment::Call(machine, m_pEnvironment.Get(), argumentCount, result != nullptr))
        return false;
    if (result)
    {
        // Only one result is asked of the call, so it sits at -1; popping it after conversion
        // returns the stack to its height before the call.
        result->Append(machine->CreateArgument(state, -1));
        lua_pop(state, 1);
    }
    return true;
}
} // namespace Zenthic3D
