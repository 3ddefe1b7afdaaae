// One handler per command name (case-insensitive), the line-splitting rules of typed commands and
// the fallback for lines nobody handles.
#pragma once

#include <Scripting/CCommandHandler.h>

#include <Engine/Logger.h>

#include <functional>
#include <memory>
#include <unordered_map>

namespace Zenthic3D
{
class CScripting;

class CCommandHandlers
{
public:
    // Lines and parameters this long or longer are refused.
    static constexpr size_t MAX_LINE = 256;

    explicit CCommandHandlers(CScripting* scripting);
    ~CCommandHandlers();
    CCommandHandlers(const CCommandHandlers&) = delete;
    CCommandHandlers& operator=(const CCommandHandlers&) = delete;

    static uint32_t GetKey(const char* name);
    // Takes ownership; refused (and deleted) when the name is taken.
    bool AddCommandHandler(CCommandHandler* handler, const char* name, CResource* resource = nullptr);
    CCommandHandler* GetCommandHandler(const char* name) const;
    const std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>>& GetHandlers() const
    {
        return m_Handlers;
    }
    // Deletes the handler at once; a script handler may be the one running.
    void RemoveHandler(CCommandHandler* handler);
    void SetUnhandledCommandHandler(CCommandHandler* handler);
    void RemoveHandlers(CResource* resource);

    bool Trigger(const char* command, const char* parameters, CBaseObject* client, bool fromConsole);
    // A line without slash: the first word is the command.
    bool ConsoleCommandOnly(const char* line, CBaseObject* client, bool fromConsole);
    // A typed line: "/command parameters", or chat for the "say" command.
    bool ConsoleCommand(const char* line, CBaseObject* client, bool fromConsole);

    // Script handlers receive the issuing client as a third argument.
    bool HasClientArgument() const { return m_bClientArgument; }
    void SetClientArgument(bool clientArgument) { m_bClientArgument = clientArgument; }
    // Where handlers print their replies; the remote console puts its own in place meanwhile.
    Logger* GetLogger() const { return m_pLogger; }
    void SetLogger(Logger* logger) { m_pLogger = logger ? logger : &m_DefaultLogger; }
    // Whether a resource's script may run commands with console rights.
    void SetPrivilegeCheck(std::function<bool(CResource*)> check) { m_IsPrivileged = std::move(check); }
    bool IsPrivileged(CResource* resource) const { return m_IsPrivileged && m_IsPrivileged(resource); }

private:
    void Unhandled(const char* command, const char* parameters, CBaseObject* client, bool fromConsole);
    void RegisterFunctions(CScripting* scripting);

    std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>> m_Handlers;
    std::unique_ptr<CCommandHandler> m_pUnhandled;
    bool m_bClientArgument = false;
    Logger m_DefaultLogger;
    Logger* m_pLogger = &m_DefaultLogger;
    std::function<bool(CResource*)> m_IsPrivileged;
};
} // namespace Zenthic3D
