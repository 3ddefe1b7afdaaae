// Sends what the command handlers print during one remote command to the operator who ran it. While
// it lives it is the command handlers' logger; the one before comes back when it goes.
#pragma once

#include <Engine/Logger.h>

struct lws;

namespace Zenthic3D
{
class CCommandHandlers;
class CRConServer;

class CRConLogger : public Logger
{
public:
    CRConLogger(CRConServer* console, lws* connection, CCommandHandlers& commands);
    ~CRConLogger() override;
    CRConLogger(const CRConLogger&) = delete;
    CRConLogger& operator=(const CRConLogger&) = delete;

    void Log(eLogType type, const char* text) override;

private:
    CRConServer* m_pConsole;
    lws* m_pConnection;
    CCommandHandlers& m_Commands;
    Logger* m_pPrevious;
};
} // namespace Zenthic3D
