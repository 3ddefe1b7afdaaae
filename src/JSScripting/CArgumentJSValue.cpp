/*
 * Carries a script value as an engine argument, kept in a persistent root until the machine
 * detaches the holder.
 */
#include <JSScripting/CArgumentJSValue.h>
#include <JSScripting/CJSScripting.h>

namespace Zenthic3D
{
CArgumentJSValue::CArgumentJSValue(CJSScripting* scripting, JS::HandleValue value)
    : CArgument(ARGUMENT_JSVALUE), CJSRootHolder(scripting)
{
    m_Value.emplace(scripting->GetContext(), value);
}

JS::Value CArgumentJSValue::GetValue() const
{
    return m_Value ? m_Value->get() : JS::UndefinedValue();
}

CArgument* CArgumentJSValue::Clone() const
{
    // Once the value is detached, cloning yields null rather than an undefined argument.
    if (!m_Value)
        return nullptr;
    auto* clone = new CArgumentJSValue(GetScripting(), *m_Value);
    // The constructor does not set the net object manager, so the clone copies it explicitly.
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
