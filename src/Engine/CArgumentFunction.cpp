#include <Engine/CArgumentFunction.h>

namespace Zenthic3D
{
CArgumentFunction::CArgumentFunction(CFunction* function) : CArgument(ARGUMENT_FUNCTION)
{
    m_pFunction = function;
}

CArgument* CArgumentFunction::Clone() const
{
    CArgumentFunction* clone = new CArgumentFunction(m_pFunction.Get());
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
