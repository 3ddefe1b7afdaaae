#include <Engine/CArgument.h>
#include <Engine/CModuleClass.h>
#include <Engine/CModuleNamespace.h>
#include <Engine/LastError.h>
#include <Engine/ReflectedNamespace.h>

#include <cstring>

namespace Zenthic3D
{
using namespace VornModule;

namespace
{
ReflectedNamespace* FindChild(ReflectedNamespace* ns, const char* name)
{
    for (const auto& child : ns->GetNamespaces())
    {
        if (child->GetName() == name)
            return child.get();
    }
    return nullptr;
}

// Whether a class of this name would take over one of the namespace's shortcuts to the classes the
// engine converts values to and from.
bool TakesOverShortcut(const ReflectedNamespace* ns, const char* name)
{
    const struct
    {
        const char* m_pszName;
        const ReflectedClass* m_pClass;
    } shortcuts[] = {{"Stream", ns->m_pStreamClass},
                     {"Matrix4x4", ns->m_pMatrix4x4Class},
                     {"Vec2", ns->m_pVec2Class},
                     {"Vec3", ns->m_pVec3Class}};
    for (const auto& shortcut : shortcuts)
    {
        if (shortcut.m_pClass && strcmp(name, shortcut.m_pszName) == 0)
            return true;
    }
    return false;
}
} // namespace

CModuleNamespace* CModuleNamespace::Get(ReflectedNamespace* ns)
{
    if (!ns)
        return nullptr;
    return Cached<CModuleNamespace>(ns->m_ModuleLink, [ns] { return new CModuleNamespace(ns); });
}

ReflectedNamespace* CModuleNamespace::ToNamespace(IUnknown* unknown)
{
    CModuleNamespace* wrapper = From<CModuleNamespace>(unknown);
    return wrapper ? wrapper->m_pNamespace : nullptr;
}

ReflectedNamespace* CModuleNamespace::AddChild(ReflectedNamespace* ns, const char* name)
{
    if (ReflectedNamespace* child = FindChild(ns, name))
        return child;
    if (ns->m_bSealed)
        return nullptr;
    ReflectedNamespace* child = ns->AddNamespace(name);
    child->m_bFromModule = true;
    return child;
}

CModuleNamespace::~CModuleNamespace()
{
    if (m_pNamespace)
        m_pNamespace->m_ModuleLink.Set(nullptr);
}

tResult CModuleNamespace::GetInterface(const tUUID& id, void** out)
{
    const tAnswer answers[] = {{&IID_IReflectedNamespace, static_cast<IReflectedNamespace*>(this)}};
    return Answer(id, out, answers, 1);
}

tResult CModuleNamespace::Clear()
{
    // The engine's own namespaces hold what the engine itself looks up.
    if (!m_pNamespace || m_pNamespace->m_bSealed || !m_pNamespace->m_bFromModule)
        return RESULT_NOT_POSSIBLE;
    m_pNamespace->Clear();
    return RESULT_OK;
}

tResult CModuleNamespace::GetNamespace(const char* name, IReflectedNamespace** out)
{
    if (!name || !out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    ReflectedNamespace* child = m_pNamespace ? FindChild(m_pNamespace, name) : nullptr;
    if (!child)
    {
        SetError("Namespace %s not found.", name);
        return RESULT_NOT_FOUND;
    }
    *out = Get(child);
    return RESULT_OK;
}

tResult CModuleNamespace::AddNamespace(const char* name, IReflectedNamespace** out)
{
    if (!name || !out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pNamespace)
        return RESULT_NOT_POSSIBLE;
    if (!*name)
        return RESULT_REFUSED;
    ReflectedNamespace* child = AddChild(m_pNamespace, name);
    if (!child)
        return RESULT_NOT_POSSIBLE;
    *out = Get(child);
    return RESULT_OK;
}

tResult CModuleNamespace::RegisterFunction(const char* name, const char* mask, tNativeCallback callback,
                                           void* user)
{
    if (!name || !mask || !callback)
        return RESULT_NULL_POINTER;
    if (!m_pNamespace || m_pNamespace->m_bSealed)
        return RESULT_NOT_POSSIBLE;
    if (!*name)
        return RESULT_REFUSED;
    m_pNamespace->RegisterFunction(name, mask, nullptr, user)->m_Function =
        ScriptFunction::FromModule(name, mask, callback);
    return RESULT_OK;
}

tResult CModuleNamespace::AddProperty(void* user, const char* name, uint8_t type, tNativeCallback getter,
                                      tNativeCallback setter)
{
    if (!name || !getter)
        return RESULT_NULL_POINTER;
    if (!m_pNamespace || m_pNamespace->m_bSealed)
        return RESULT_NOT_POSSIBLE;
    if (type >= ARGUMENT_TYPE_COUNT)
        return RESULT_OUT_OF_RANGE;
    if (!*name)
        return RESULT_REFUSED;
    ReflectedProperty* property = m_pNamespace->AddProperty(user, name, type, nullptr);
    property->m_Getter = ScriptFunction::FromModule(name, "", getter);
    if (setter)
        property->m_Setter = ScriptFunction::FromModule(name, "", setter);
    return RESULT_OK;
}

tResult CModuleNamespace::NewClass(IReflectedClass** out, const char* name, IReflectedClass* parent)
{
    if (!out || !name)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    if (!m_pNamespace || m_pNamespace->m_bSealed)
        return RESULT_NOT_POSSIBLE;
    ReflectedClass* parentClass = CModuleClass::ToClass(parent);
    if (!*name || (parent && !parentClass) || TakesOverShortcut(m_pNamespace, name))
        return RESULT_REFUSED;
    ReflectedClass* reflectedClass = m_pNamespace->NewClass(name, parentClass);
    reflectedClass->m_bFromModule = true;
    *out = CModuleClass::Get(reflectedClass);
    return RESULT_OK;
}

const char* CModuleNamespace::GetName()
{
    return m_pNamespace ? m_pNamespace->GetName().c_str() : "";
}
} // namespace Zenthic3D
