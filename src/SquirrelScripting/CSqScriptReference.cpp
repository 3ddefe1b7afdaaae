#include <SquirrelScripting/CSqScriptReference.h>
#include <SquirrelScripting/CSqScripting.h>

#include <Engine/CBaseObject.h>

namespace Zenthic3D
{
CSqScriptReference::CSqScriptReference(CBaseObject* object, const SqMachineLink& link)
    : m_pObject(object), m_pLink(link)
{
    sq_resetobject(&m_Instance);
}

CSqScriptReference::~CSqScriptReference()
{
    CSqScripting* machine = GetMachine();
    if (!machine || !m_bHasInstance)
        return;
    // Only an object destroyed whatever its count gets here with an instance alive.
    HSQUIRRELVM vm = machine->GetVM();
    sq_pushobject(vm, m_Instance);
    sq_setreleasehook(vm, -1, nullptr);
    sq_setinstanceup(vm, -1, nullptr);
    sq_pop(vm, 1);
}

void CSqScriptReference::Rebind(const SqMachineLink& link)
{
    m_pLink = link;
    m_bHasInstance = false;
    sq_resetobject(&m_Instance);
}

void CSqScriptReference::SetInstance(HSQUIRRELVM vm, SQInteger index)
{
    sq_getstackobj(vm, index, &m_Instance);
    m_bHasInstance = true;
}

void CSqScriptReference::ForgetInstance()
{
    m_bHasInstance = false;
    sq_resetobject(&m_Instance);
}

SQInteger CSqScriptReference::ReleaseInstance(SQUserPointer userPointer, SQInteger)
{
    auto* reference = static_cast<CSqScriptReference*>(userPointer);
    if (!reference)
        return 0;
    CBaseObject* object = reference->GetObject();
    reference->ForgetInstance();
    // May delete the object, and this reference with it.
    object->Release();
    return 0;
}
} // namespace Zenthic3D
