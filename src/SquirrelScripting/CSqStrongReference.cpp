#include <SquirrelScripting/CSqScriptEnvironment.h>
#include <SquirrelScripting/CSqScripting.h>
#include <SquirrelScripting/CSqStrongReference.h>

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
    if (m_pHolder)
        m_pHolder->Unhold(this);
    if (CSqScripting* machine = GetMachine())
    {
        // Releasing may run release hooks that end up here again: the value is let go of first.
        HSQOBJECT object = m_Object;
        m_pLink.reset();
        sq_resetobject(&m_Object);
        sq_release(machine->GetVM(), &object);
        return;
    }
    m_pLink.reset();
    sq_resetobject(&m_Object);
}

void CSqStrongReference::HoldFor(CSqScriptEnvironment* environment)
{
    if (environment && !m_pHolder && IsSet())
        environment->Hold(this);
}
} // namespace Zenthic3D
