#include <Engine/ReflectedNamespace.h>

#include <cstring>

namespace Zenthic3D
{
ReflectedFunction* ReflectedNamespace::RegisterFunction(const char* name, const char* mask,
                                                        NativeCallback callback, void* userData,
                                                        bool obsolete)
{
    m_Functions.push_back(std::make_unique<ReflectedFunction>(name, mask, callback, userData, obsolete));
    return m_Functions.back().get();
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* userData, const char* name, uint8_t type,
                                                   NativeCallback getter, NativeCallback setter,
                                                   bool obsolete)
{
    m_Properties.push_back(
        std::make_unique<ReflectedProperty>(userData, name, type, getter, setter, obsolete, ""));
    return m_Properties.back().get();
}

ReflectedNamespace* ReflectedNamespace::AddNamespace(const char* name)
{
    for (const auto& child : m_Namespaces)
    {
        if (child->m_Name == name)
            return child.get();
    }
    m_Namespaces.push_back(std::make_unique<ReflectedNamespace>(name));
    return m_Namespaces.back().get();
}

ReflectedClass* ReflectedNamespace::NewClass(const char* name, ReflectedClass* parent)
{
    m_Classes.push_back(std::make_unique<ReflectedClass>(name, parent));
    ReflectedClass* reflectedClass = m_Classes.back().get();
    if (strcmp(name, "Stream") == 0)
        m_pStreamClass = reflectedClass;
    else if (strcmp(name, "Matrix4x4") == 0)
        m_pMatrix4x4Class = reflectedClass;
    else if (strcmp(name, "Vec2") == 0)
        m_pVec2Class = reflectedClass;
    else if (strcmp(name, "Vec3") == 0)
        m_pVec3Class = reflectedClass;
    return reflectedClass;
}

void ReflectedNamespace::Clear()
{
    // Children first: a class's user-data destructors may still look at its parent.
    for (auto it = m_Classes.rbegin(); it != m_Classes.rend(); ++it)
        (*it)->Clear();
    m_Classes.clear();
    for (const auto& child : m_Namespaces)
        child->Clear();
    m_Namespaces.clear();
    m_Functions.clear();
    m_Properties.clear();
    m_pStreamClass = m_pMatrix4x4Class = m_pVec2Class = m_pVec3Class = nullptr;
}

void ReflectedNamespace::Seal()
{
    m_bSealed = true;
    for (const auto& reflectedClass : m_Classes)
        reflectedClass->m_bSealed = true;
    for (const auto& child : m_Namespaces)
        child->Seal();
}
} // namespace Zenthic3D
