#include <Engine/CModuleNativeState.h>
#include <Engine/CNativeState.h>
#include <Engine/ScriptFunction.h>

namespace Zenthic3D
{
ScriptFunction::ScriptFunction(const char* name, const char* mask, NativeCallback callback)
    : m_Name(name ? name : ""), m_Mask(mask ? mask : ""), m_pCallback(callback)
{
}

ScriptFunction ScriptFunction::FromModule(const char* name, const char* mask, ModuleCallback callback)
{
    ScriptFunction function(name, mask, static_cast<NativeCallback>(nullptr));
    function.m_pModuleCallback = callback;
    return function;
}

bool ScriptFunction::Call(CNativeState* state, int argumentCount, void* userData) const
{
    if (m_pCallback)
        return m_pCallback(state, argumentCount, userData);
    if (m_pModuleCallback)
        return CModuleNativeState::Call(m_pModuleCallback, state, argumentCount, userData);
    return state->Error("Cannot call %s", m_Name.c_str());
}

int ScriptFunction::GetRequiredArguments(const char* mask)
{
    int count = 0;
    for (const char* c = mask; c && *c && *c != '|' && *c != '*'; ++c)
    {
        if (*c != 't')
            ++count;
    }
    return count;
}
} // namespace Zenthic3D
