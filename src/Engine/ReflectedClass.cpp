#include <Engine/LastError.h>
#include <Engine/ReflectedClass.h>

namespace Zenthic3D
{
bool ReflectedClass::IsA(const ReflectedClass* ancestor) const
{
    for (const ReflectedClass* c = this; c; c = c->m_pParent)
    {
        if (c == ancestor)
            return true;
    }
    return false;
}

ReflectedFunction* ReflectedClass::RegisterFunction(const char* name, const char* mask,
                                                    NativeCallback callback, void* userData, bool obsolete)
{
    m_Functions.push_back(std::make_unique<ReflectedFunction>(name, mask, callback, userData, obsolete));
    return m_Functions.back().get();
}

ReflectedProperty* ReflectedClass::AddProperty(void* userData, const char* name, uint8_t type,
                                               NativeCallback getter, NativeCallback setter, bool obsolete)
{
    m_Properties.push_back(
        std::make_unique<ReflectedProperty>(userData, name, type, getter, setter, obsolete, "t"));
    return m_Properties.back().get();
}

void ReflectedClass::RegisterConstructor(const char* mask, NativeCallback callback, void* userData)
{
    m_Constructor.m_Function = ScriptFunction(m_Name.c_str(), mask, callback);
    m_Constructor.m_pUserData = userData;
}

ReflectedProperty* ReflectedClass::GetProperty(const char* name) const
{
    for (const ReflectedClass* c = this; c; c = c->m_pParent)
    {
        for (const auto& property : c->m_Properties)
        {
            if (property->m_Name == name)
                return property.get();
        }
    }
    SetError("Property %s not found.", name);
    return nullptr;
}

void ReflectedClass::Clear()
{
    ClearUserData();
    m_Functions.clear();
    m_Properties.clear();
    m_Constructor = m_Clone = m_Move = m_ToString = Entry();
}
} // namespace Zenthic3D
