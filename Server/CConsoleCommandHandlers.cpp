#include "CConsoleCommandHandlers.h"
#include "CBaseServer.h"

#include <CCommandHandlers.h>

#include <Engine/ZenthicAssert.h>

using namespace Zenthic3D;

void CSayCommandHandler::Execute(const char*, const char*, CBaseObject* client)
{
    CBaseObject* pClient2 = client;
    if (!ZASSERT(pClient2))
        return;
}

void CExitCommandHandler::Execute(const char*, const char*, CBaseObject*)
{
    m_pServer->RequestQuit();
}

void CUnhandledCommandHandler2::Execute(const char* command, const char*, CBaseObject* client)
{
    if (client)
        return;
    GetOwner()->GetLogger()->LogFormatted(
        LOG_ERROR,
        "'%s' is not recognized as an internal or external command, operable program or batch file.",
        command);
}
