// The built-in console commands of the server: "say", "quit"/"exit" and the reply to unknown ones.
#pragma once

#include <Scripting/CCommandHandler.h>

namespace Zenthic3D
{
class CBaseServer;

// Chat in the client's name (the console's for typed lines); without a client it does nothing.
class CSayCommandHandler : public CCommandHandler
{
public:
    explicit CSayCommandHandler(CBaseServer* server) : m_pServer(server) {}
    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

private:
    CBaseServer* m_pServer;
};

// Ends the main loop at its next quit check.
class CExitCommandHandler : public CCommandHandler
{
public:
    explicit CExitCommandHandler(CBaseServer* server) : m_pServer(server) {}
    void Execute(const char* command, const char* parameters, CBaseObject* client) override;

private:
    CBaseServer* m_pServer;
};

// Answers the console with the not-recognised line; clients get nothing.
class CUnhandledCommandHandler2 : public CCommandHandler
{
public:
    void Execute(const char* command, const char* parameters, CBaseObject* client) override;
};
} // namespace Zenthic3D
