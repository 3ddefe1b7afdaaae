#include <SqScripting/CArgumentSqRef.h>
#include <SqScripting/CSqScriptEnvironment.h>
#include <SqScripting/CSqScripting.h>

namespace Zenthic3D
{
CArgumentSqRef::CArgumentSqRef(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index,
                               CSqScriptEnvironment* environment)
    : CArgument(ARGUMENT_SQREF), m_Value(link, vm, index)
{
    m_pEnvironment = environment;
}

CArgumentSqRef::CArgumentSqRef(const CArgumentSqRef& other) : CArgument(ARGUMENT_SQREF)
{
    CSqScripting* machine = other.m_Value.GetMachine();
    if (machine)
        m_Value.Set(machine->GetLink(), other.m_Value.Get());
    m_pEnvironment = other.m_pEnvironment.Get();
    SetNetObjectMgr(other.GetNetObjectMgr());
}

CArgumentSqRef::~CArgumentSqRef() = default;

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
