#include <Scripting/CEvent.h>
#include <Scripting/CEventHandler.h>

namespace Zenthic3D
{
CScriptEventHandler::CScriptEventHandler(CFunction* function, CBaseObject* source, CResource* resource)
    : CEventHandler(source, resource)
{
    m_pFunction = function;
}

void CScriptEventHandler::Execute(CEvent* event, const char*, const CArgumentArray& arguments)
{
    if (!m_pFunction)
        return;
    CArgumentArray callArguments(arguments.GetCount() + 1);
    callArguments.AddObject(event);
    for (size_t i = 0; i < arguments.GetCount(); ++i)
        callArguments.Add(arguments.GetAt(i));
    // A script error is reported by the function's binding; the remaining handlers still run.
    m_pFunction->Call(callArguments, nullptr);
}
} // namespace Zenthic3D
