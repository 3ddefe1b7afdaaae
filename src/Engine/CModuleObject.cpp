#include <Engine/CArgumentArray.h>
#include <Engine/CBaseObject.h>
#include <Engine/CFunction.h>
#include <Engine/CModuleArgument.h>
#include <Engine/CModuleClass.h>
#include <Engine/CModuleObject.h>
#include <Engine/CModuleUserData.h>
#include <Engine/CScriptStream.h>
#include <Engine/ReflectedClass.h>
#include <Engine/Stream.h>
#include <Engine/Strong.h>

namespace Zenthic3D
{
using namespace VornModule;

namespace
{
// A class modules may give to objects: made by a module, as are all its ancestors (a class of the
// engine's own makes engine code take the object for one of its own kind).
bool IsModuleLineage(const ReflectedClass* reflectedClass)
{
    for (const ReflectedClass* c = reflectedClass; c; c = c->GetParent())
    {
        if (!c->m_bFromModule)
            return false;
    }
    return true;
}
} // namespace

CModuleObject* CModuleObject::Get(CBaseObject* object)
{
    if (!object)
        return nullptr;
    return Cached<CModuleObject>(object->GetModuleLink(),
                                 [object]
                                 {
                                     object->AddRef();
                                     return new CModuleObject(object);
                                 });
}

CModuleObject* CModuleObject::Adopt(CBaseObject* object)
{
    auto* wrapper = new CModuleObject(object);
    object->GetModuleLink().Set(wrapper);
    return wrapper;
}

CModuleObject::~CModuleObject()
{
    if (m_pObject)
    {
        m_pObject->GetModuleLink().Set(nullptr);
        m_pObject->Release();
    }
}

CBaseObject* CModuleObject::ToObject(IUnknown* unknown)
{
    CModuleObject* wrapper = From<CModuleObject>(unknown);
    return wrapper ? wrapper->m_pObject : nullptr;
}

Stream* CModuleObject::ToStream(IUnknown* unknown)
{
    return dynamic_cast<Stream*>(ToObject(unknown));
}

tResult CModuleObject::GetInterface(const tUUID& id, void** out)
{
    if (out && id == IID_IStream && m_pObject)
    {
        // A script "Stream" object stands for its stream.
        auto* scriptStream = dynamic_cast<CScriptStream*>(m_pObject);
        if (scriptStream && !scriptStream->IsClosed())
        {
            *out = static_cast<IStream*>(Get(scriptStream->GetStream()));
            return RESULT_OK;
        }
    }
    bool stream = dynamic_cast<Stream*>(m_pObject) != nullptr;
    bool function = dynamic_cast<CFunction*>(m_pObject) != nullptr;
    const tAnswer answers[] = {
        {&IID_IBaseObject, static_cast<IBaseObject*>(this)},
        {&IID_IStream, stream ? static_cast<IStream*>(this) : nullptr},
        {&IID_IFunction, function ? static_cast<IFunction*>(this) : nullptr},
    };
    return Answer(id, out, answers, 3);
}

tResult CModuleObject::SetPrivate(void* data)
{
    CModuleUserData* userData = m_pObject ? CModuleUserData::Get(m_pObject, true) : nullptr;
    if (!userData)
        return RESULT_NOT_POSSIBLE;
    userData->m_pPrivate = data;
    return RESULT_OK;
}

void* CModuleObject::GetPrivate()
{
    CModuleUserData* userData = m_pObject ? CModuleUserData::Get(m_pObject, false) : nullptr;
    return userData ? userData->m_pPrivate : nullptr;
}

bool CModuleObject::IsA(IReflectedClass* reflectedClass)
{
    ReflectedClass* ancestor = CModuleClass::ToClass(reflectedClass);
    ReflectedClass* objectClass = m_pObject ? m_pObject->GetReflectedClass() : nullptr;
    return ancestor && objectClass && objectClass->IsA(ancestor);
}

tResult CModuleObject::AddDestructor(tDestructorCallback callback, void* user)
{
    if (!callback)
        return RESULT_NULL_POINTER;
    CModuleUserData* userData = m_pObject ? CModuleUserData::Get(m_pObject, true) : nullptr;
    if (!userData || userData->m_pDestructor)
        return RESULT_NOT_POSSIBLE;
    userData->m_pDestructor = callback;
    userData->m_pDestructorUser = user;
    return RESULT_OK;
}

tResult CModuleObject::AssignClass(IReflectedClass* reflectedClass)
{
    if (!reflectedClass)
        return RESULT_NULL_POINTER;
    ReflectedClass* newClass = CModuleClass::ToClass(reflectedClass);
    if (!m_pObject || !newClass)
        return RESULT_NOT_POSSIBLE;
    ReflectedClass* oldClass = m_pObject->GetReflectedClass();
    if ((oldClass && !IsModuleLineage(oldClass)) || !IsModuleLineage(newClass))
        return RESULT_NOT_POSSIBLE;
    m_pObject->SetReflectedClass(newClass);
    return RESULT_OK;
}

tResult CModuleObject::GetReflectedClass(IReflectedClass** out)
{
    if (!out)
        return RESULT_NULL_POINTER;
    *out = nullptr;
    ReflectedClass* objectClass = m_pObject ? m_pObject->GetReflectedClass() : nullptr;
    if (!objectClass)
        return RESULT_NOT_FOUND;
    *out = CModuleClass::Get(objectClass);
    return RESULT_OK;
}

tResult CModuleObject::Call(IArray* arguments, IArray* results)
{
    CArgumentArray* argumentArray = nullptr;
    CArgumentArray* resultArray = nullptr;
    if ((arguments && !(argumentArray = CModuleArgument::ToArray(arguments))) ||
        (results && !(resultArray = CModuleArgument::ToArray(results))))
        return RESULT_WRONG_TYPE;
    // The call may run scripts that drop every other reference to the function.
    Strong<CFunction> function = Strong<CFunction>::Retain(dynamic_cast<CFunction*>(m_pObject));
    if (!function)
        return RESULT_WRONG_STATE;
    CArgumentArray none;
    CReturnValue returned;
    bool succeeded = function->Call(argumentArray ? *argumentArray : none, &returned);
    if (resultArray)
        CModuleArgument::MoveElements(&returned, resultArray);
    return succeeded ? RESULT_OK : RESULT_WRONG_STATE;
}
} // namespace Zenthic3D
