#include <SquirrelScripting/CSqFunction.h>
#include <SquirrelScripting/CSqScriptEnvironment.h>

namespace Zenthic3D
{
CSqFunction::CSqFunction(const SqMachineLink& link, HSQUIRRELVM vm, SQInteger index,
                         CSqScriptEnvironment* environment)
    : m_Closure(link, vm, index)
{
    m_pEnvironment = environment;
    if (environment && !environment->IsDestroyed())
        m_Closure.HoldFor(environment);
    else
        m_Closure.Reset();
}

CSqFunction::~CSqFunction()
{
    // Before the environment it may be held by.
    m_Closure.Reset();
}

bool CSqFunction::Call(const CArgumentArray& arguments, CReturnValue* result)
{
    CSqScriptEnvironment* environment = m_pEnvironment.Get();
    return environment && m_Closure.IsSet() && environment->Call(m_Closure, arguments, result);
}
} // namespace Zenthic3D
