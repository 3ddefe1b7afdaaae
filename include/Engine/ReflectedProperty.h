// A registered property: a getter, an optional setter and a declared value type for the documentation.
#pragma once

#include <Engine/ScriptFunction.h>

#include <cstdint>
#include <string>

namespace Zenthic3D
{
class ReflectedProperty
{
public:
    // Accessors of namespace properties carry the mask "", those of class properties "t".
    ReflectedProperty(void* userData, const char* name, uint8_t type, NativeCallback getter,
                      NativeCallback setter, bool obsolete, const char* accessorMask)
        : m_bObsolete(obsolete), m_Getter(name, accessorMask, getter), m_Setter(name, accessorMask, setter),
          m_Name(name), m_Type(type), m_pUserData(userData)
    {
    }

    bool IsReadOnly() const { return m_Setter.IsEmpty(); }

    bool m_bObsolete;
    ScriptFunction m_Getter;
    ScriptFunction m_Setter;
    std::string m_Name;
    // An argument tag; 0 stands for no value.
    uint8_t m_Type;
    void* m_pUserData;
};
} // namespace Zenthic3D
