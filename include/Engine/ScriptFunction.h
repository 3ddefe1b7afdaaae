// One callable entry of the script API: a name, a type mask and the native code behind it.
#pragma once

#include <cstdint>
#include <string>

namespace VornModule
{
class INativeState;
}

namespace Zenthic3D
{
class CNativeState;

// Returns true on success; on failure the callback has reported through CNativeState::Error.
using NativeCallback = bool (*)(CNativeState* state, int argumentCount, void* userData);
// A native module's entry point: the same call seen through the module interface.
using ModuleCallback = bool (*)(VornModule::INativeState* state, int32_t argumentCount, void* userData);

class ScriptFunction
{
public:
    ScriptFunction() = default;
    ScriptFunction(const char* name, const char* mask, NativeCallback callback);
    // An entry whose code is a native module's.
    static ScriptFunction FromModule(const char* name, const char* mask, ModuleCallback callback);

    const std::string& GetName() const { return m_Name; }
    const std::string& GetMask() const { return m_Mask; }
    NativeCallback GetCallback() const { return m_pCallback; }
    ModuleCallback GetModuleCallback() const { return m_pModuleCallback; }
    // Forgets the module's entry point (its library is being closed).
    void ClearModuleCallback() { m_pModuleCallback = nullptr; }
    bool IsEmpty() const { return m_pCallback == nullptr && m_pModuleCallback == nullptr; }

    // Runs the native callback, else the module's through the module interface (freeing what the
    // module was lent for the call afterwards); with neither the call fails with "Cannot call %s".
    bool Call(CNativeState* state, int argumentCount, void* userData) const;

    // Parameters before the first '|' or '*', not counting the receiver 't'.
    static int GetRequiredArguments(const char* mask);

private:
    std::string m_Name;
    std::string m_Mask;
    NativeCallback m_pCallback = nullptr;
    ModuleCallback m_pModuleCallback = nullptr;
};
} // namespace Zenthic3D
