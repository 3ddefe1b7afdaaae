// A registered function or method with the user data handed to its callback.
#pragma once

#include <Engine/ScriptFunction.h>

namespace Zenthic3D
{
class ReflectedFunction
{
public:
    ReflectedFunction(const char* name, const char* mask, NativeCallback callback, void* userData,
                      bool obsolete)
        : m_bObsolete(obsolete), m_Function(name, mask, callback), m_pUserData(userData)
    {
    }

    // Only the documentation shows the flag; calls behave the same.
    bool m_bObsolete;
    ScriptFunction m_Function;
    void* m_pUserData;
};
} // namespace Zenthic3D
