// One callable entry of the script API: a name, a type mask and the native code behind it.
#pragma once

#include <string>

namespace Zenthic3D
{
class CNativeState;

// Returns true on success; on failure the callback has reported through CNativeState::Error.
using NativeCallback = bool (*)(CNativeState* state, int argumentCount, void* userData);

class ScriptFunction
{
public:
    ScriptFunction() = default;
    ScriptFunction(const char* name, const char* mask, NativeCallback callback);

    const std::string& GetName() const { return m_Name; }
    const std::string& GetMask() const { return m_Mask; }
    NativeCallback GetCallback() const { return m_pCallback; }
    bool IsEmpty() const { return m_pCallback == nullptr; }

    // Runs the callback; without one the call fails with "Cannot call %s".
    bool Call(CNativeState* state, int argumentCount, void* userData) const;

    // Parameters before the first '|' or '*', not counting the receiver 't'.
    static int GetRequiredArguments(const char* mask);

private:
    std::string m_Name;
    std::string m_Mask;
    NativeCallback m_pCallback = nullptr;
};
} // namespace Zenthic3D
