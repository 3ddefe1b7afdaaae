#include <Engine/CArgument.h>
#include <Engine/CModuleClass.h>
#include <Engine/ReflectedClass.h>

namespace Zenthic3D
{
using namespace VornModule;

namespace
{
enum eEntry
{
    ENTRY_CONSTRUCTOR,
    ENTRY_CLONE,
    ENTRY_MOVE,
    ENTRY_TOSTRING,
};
} // namespace

CModuleClass* CModuleClass::Get(ReflectedClass* reflectedClass)
{
    if (!reflectedClass)
        return nullptr;
    return Cached<CModuleClass>(reflectedClass->m_ModuleLink,
                                [reflectedClass] { return new CModuleClass(reflectedClass); });
}

ReflectedClass* CModuleClass::ToClass(IUnknown* unknown)
{
    CModuleClass* wrapper = From<CModuleClass>(unknown);
    return wrapper ? wrapper->m_pClass : nullptr;
}

CModuleClass::~CModuleClass()
{
    if (m_pClass)
        m_pClass->m_ModuleLink.Set(nullptr);
}

tResult CModuleClass::GetInterface(const tUUID& id, void** out)
{
    const tAnswer answers[] = {{&IID_IReflectedClass, static_cast<IReflectedClass*>(this)}};
    return Answer(id, out, answers, 1);
}

const char* CModuleClass::GetName()
{
    return m_pClass ? m_pClass->GetName().c_str() : "";
}

tResult CModuleClass::CheckChangeable(bool ownEntry) const
{
    if (!m_pClass || m_pClass->m_bSealed)
        return RESULT_NOT_POSSIBLE;
    // An engine class's entries are what engine code relies on to make and copy its own objects.
    if (ownEntry && !m_pClass->m_bFromModule)
        return RESULT_NOT_POSSIBLE;
    return RESULT_OK;
}

tResult CModuleClass::Clear()
{
    if (tResult result = CheckChangeable(true))
        return result;
    m_pClass->Clear();
    return RESULT_OK;
}

bool CModuleClass::IsA(IReflectedClass* other)
{
    ReflectedClass* ancestor = ToClass(other);
    return m_pClass && ancestor && m_pClass->IsA(ancestor);
}

tResult CModuleClass::SetEntry(int which, const char* name, const char* mask, tNativeCallback callback,
                               void* user)
{
    if (!mask || !callback)
        return RESULT_NULL_POINTER;
    if (tResult result = CheckChangeable(true))
        return result;
    ReflectedClass::Entry* entries[] = {&m_pClass->m_Constructor, &m_pClass->m_Clone, &m_pClass->m_Move,
                                        &m_pClass->m_ToString};
    entries[which]->m_Function = ScriptFunction::FromModule(name, mask, callback);
    entries[which]->m_pUserData = user;
    return RESULT_OK;
}

tResult CModuleClass::RegisterConstructor(const char* mask, tNativeCallback callback, void* user)
{
    // The constructor carries the class's name.
    return SetEntry(ENTRY_CONSTRUCTOR, m_pClass ? m_pClass->GetName().c_str() : "", mask, callback, user);
}

tResult CModuleClass::RegisterClone(tNativeCallback callback, void* user)
{
    return SetEntry(ENTRY_CLONE, "clone", "t", callback, user);
}

tResult CModuleClass::RegisterMove(tNativeCallback callback, void* user)
{
    return SetEntry(ENTRY_MOVE, "move", "tx", callback, user);
}

tResult CModuleClass::RegisterToString(tNativeCallback callback, void* user)
{
    return SetEntry(ENTRY_TOSTRING, "toString", "t", callback, user);
}

tResult CModuleClass::RegisterFunction(const char* name, const char* mask, tNativeCallback callback,
                                       void* user)
{
    if (!name || !mask || !callback)
        return RESULT_NULL_POINTER;
    if (tResult result = CheckChangeable(false))
        return result;
    if (!*name)
        return RESULT_REFUSED;
    m_pClass->RegisterFunction(name, mask, nullptr, user)->m_Function =
        ScriptFunction::FromModule(name, mask, callback);
    return RESULT_OK;
}

tResult CModuleClass::AddProperty(void* user, const char* name, uint8_t type, tNativeCallback getter,
                                  tNativeCallback setter)
{
    if (!name || !getter)
        return RESULT_NULL_POINTER;
    if (tResult result = CheckChangeable(false))
        return result;
    if (type >= ARGUMENT_TYPE_COUNT)
        return RESULT_OUT_OF_RANGE;
    if (!*name)
        return RESULT_REFUSED;
    ReflectedProperty* property = m_pClass->AddProperty(user, name, type, nullptr);
    property->m_Getter = ScriptFunction::FromModule(name, "t", getter);
    if (setter)
        property->m_Setter = ScriptFunction::FromModule(name, "t", setter);
    return RESULT_OK;
}
} // namespace Zenthic3D
