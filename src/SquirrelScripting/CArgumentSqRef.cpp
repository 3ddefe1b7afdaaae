#include <SquirrelScripting/CArgumentSqRef.h>
#include <SquirrelScripting/CSqScriptEnvironment.h>
#include <SquirrelScripting/CSqScripting.h>

namespace Zenthic3D
{
CArgumentSqRef::CArgumentSqRef(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index,
                               CSqScriptEnvironment* environment)
    : CArgument(ARGUMENT_SQREF), m_Value(link, vm, index)
{
    m_pEnvironment = environment;
    // Reaches Squirrel only in its environment: without a live one it is null everywhere.
    if (environment && !environment->IsDestroyed())
        m_Value.HoldFor(environment);
    else
        m_Value.Reset();
}

CArgumentSqRef::CArgumentSqRef(const CArgumentSqRef& other) : CArgument(ARGUMENT_SQREF)
{
    CSqScripting* machine = other.m_Value.GetMachine();
    if (machine)
        m_Value.Set(machine->GetLink(), other.m_Value.Get());
    m_pEnvironment = other.m_pEnvironment.Get();
    m_Value.HoldFor(m_pEnvironment.Get());
    SetNetObjectMgr(other.GetNetObjectMgr());
}

CArgumentSqRef::~CArgumentSqRef()
{
    // Before the environment it may be held by.
    m_Value.Reset();
}

void CArgumentSqRef::Push(HSQUIRRELVM vm) const
{
    CSqScripting* machine = m_Value.GetMachine();
    CSqScriptEnvironment* environment = m_pEnvironment.Get();
    if (!machine || !environment || environment->IsDestroyed() ||
        machine->CurrentEnvironment() != environment || !m_Value.Push(vm))
        sq_pushnull(vm);
}

CArgument* CArgumentSqRef::Clone() const
{
    if (!m_Value.GetMachine())
        return nullptr;
    return new CArgumentSqRef(*this);
}
} // namespace Zenthic3D
