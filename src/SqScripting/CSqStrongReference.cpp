#include <SqScripting/CSqScripting.h>
#include <SqScripting/CSqStrongReference.h>

namespace Zenthic3D
{
CSqStrongReference::CSqStrongReference(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index)
{
    sq_resetobject(&m_Object);
    Set(link, vm, index);
}

bool CSqStrongReference::Push(HSQUIRRELVM vm) const
{
    if (!IsSet())
        return false;
    sq_pushobject(vm, m_Object);
    return true;
}

void CSqStrongReference::Set(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index)
{
    HSQOBJECT object;
    sq_resetobject(&object);
    sq_getstackobj(vm, index, &object);
    Set(link, object);
}

void CSqStrongReference::Set(const SqMachineLink& link, const HSQOBJECT& object)
{
    CSqScripting* machine = link ? *link : nullptr;
    if (!machine)
    {
        Reset();
        return;
    }
    // The new value first: it may be the one held now.
    HSQOBJECT held = object;
    sq_addref(machine->GetVM(), &held);
    Reset();
    m_Object = held;
    m_pLink = link;
}

void CSqStrongReference::Reset()
{
    if (CSqScripting* machine = GetMachine())
        sq_release(machine->GetVM(), &m_Object);
    m_pLink.reset();
    sq_resetobject(&m_Object);
}
} // namespace Zenthic3D
