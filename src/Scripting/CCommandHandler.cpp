#include <Scripting/CCommandHandler.h>
#include <Scripting/CCommandHandlers.h>

#include <Engine/CArgumentArray.h>

namespace Zenthic3D
{
CScriptCommandHandler::CScriptCommandHandler(CFunction* function)
{
    m_pFunction = function;
    SetConsoleOnly(false);
}

void CScriptCommandHandler::Execute(const char* command, const char* parameters, CBaseObject* client)
{
    // The script may remove this handler while it runs: nothing of it is touched after the call.
    Strong<CFunction> function = m_pFunction;
    CArgumentArray arguments(3);
    arguments.AddString(command);
    if (parameters)
        arguments.AddString(parameters);
    else
        arguments.AddNull();
    if (GetOwner()->HasClientArgument())
        arguments.AddObject(client);
    if (function)
        function->Call(arguments, nullptr);
}
} // namespace Zenthic3D
