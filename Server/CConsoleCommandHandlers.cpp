#include <Server/CBaseServer.h>
#include <Server/CConsoleCommandHandlers.h>

#include <Scripting/CCommandHandlers.h>

#include <Engine/ZenthicAssert.h>

#include <cstring>

namespace Zenthic3D
{
void CSayCommandHandler::Execute(const char*, const char* parameters, CBaseObject* client)
{
    CBaseObject* pClient2 = client;
    if (!ZASSERT(pClient2))
        return;
    const char* text = parameters ? parameters : "";
    m_pServer->UserChat(static_cast<CNetMachine*>(client), text, strlen(text));
}

void CExitCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
    m_pServer->RequestQuit();
}

void CUnhandledCommandHandler2::Execute(const char* command, const char*, CBaseObject* client)
{
    // Unknown commands of game clients are ignored silently.
    if (client && !static_cast<CNetMachine*>(client)->m_bConsole)
        return;
    GetOwner()->GetLogger()->LogFormatted(
        LOG_ERROR,
        "'%s' is not recognized as an internal or external command, operable program or batch file.",
        command);
}
} // namespace Zenthic3D
