#include <Server/CRConLogger.h>

#include <Server/CRConServer.h>

#include <Scripting/CCommandHandlers.h>

namespace Zenthic3D
{
CRConLogger::CRConLogger(CRConServer* console, lws* connection, CCommandHandlers& commands)
    : m_pConsole(console), m_pConnection(connection), m_Commands(commands), m_pPrevious(commands.GetLogger())
{
    m_Commands.SetLogger(this);
}

CRConLogger::~CRConLogger()
{
    m_Commands.SetLogger(m_pPrevious);
}

void CRConLogger::Log(eLogType type, const char* text)
{
    m_pConsole->Log(m_pConnection, type, text);
}
} // namespace Zenthic3D
