/*
 * Keeps the command table, keyed by a hash of each name, and routes typed lines to it.
 * ConsoleCommand treats a line without a leading slash as chat for the "say" command; otherwise it
 * strips the slash and lets ConsoleCommandOnly split the first word from the parameters. Trigger
 * finds the handler, enforces the console-only rule and passes a trimmed copy of the parameters,
 * and lines nobody takes go to the optional unhandled handler. The constructor registers script
 * functions that add, remove, test and run commands, and each of them gets this table back through
 * its user data.
 */
#include <Scripting/CCommandHandlers.h>

#include <Engine/CNativeState.h>
#include <Engine/CRC32Hash.h>
#include <Engine/CScripting.h>

#include <cstring>
#include <string>

namespace Zenthic3D
{
namespace
{
CCommandHandlers* Owner(void* userData)
{
    return static_cast<CCommandHandlers*>(userData);
}

// addCommandHandler(name, function[, replace]) returns false from the native only when an argument
// check fails. A name that is already taken is reported as a false script result, unless replace
// is set and the existing handler belongs to the calling resource.
bool AddCommandHandlerFunction(CNativeState* state, int argumentCount, void* userData)
{
    const char* name;
    CFunction* function;
    bool replace = false;
    if (!state->CheckString(0, name) || !state->CheckFunction(1, function) ||
        (argumentCount > 2 && !state->CheckBoolean(2, replace)))
        return false;
    CCommandHandler* existing = Owner(userData)->GetCommandHandler(name);
    if (existing)
    {
        // Another resource's command is never replaced, even with replace set.
        if (!replace || existing->GetResource() != state->m_pResource)
        {
            state->m_RVal.AddBoolean(false);
            return true;
        }
        Owner(userData)->RemoveHandler(existing);
    }
    // The new handler is not console-only, since its constructor clears that flag, so clients
    // outside the console may trigger it.
    Owner(userData)->AddCommandHandler(new CScriptCommandHandler(function), name, state->m_pResource);
    state->m_RVal.AddBoolean(true);
    return true;
}

bool RemoveCommandHandlerFunction(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    CCommandHandler* existing = Owner(userData)->GetCommandHandler(name);
    // A call with no resource may remove any handler; a resource may remove only its own.
    bool mayRemove = existing && (!state->m_pResource || existing->GetResource() == state->m_pResource);
    if (mayRemove)
        Owner(userData)->RemoveHandler(existing);
    state->m_RVal.AddBoolean(mayRemove);
    return true;
}

bool HasCommandHandlerFunction(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    state->m_RVal.AddBoolean(Owner(userData)->GetCommandHandler(name) != nullptr);
    return true;
}

bool ConsoleCommandFunction(CNativeState* state, int, void* userData)
{
    const char* line;
    if (!state->CheckString(0, line))
        return false;
    // Console rights come from the check installed with SetPrivilegeCheck; with none installed the
    // line runs unprivileged, so console-only commands are refused.
    bool privileged = Owner(userData)->IsPrivileged(state->m_pResource);
    state->m_RVal.AddBoolean(Owner(userData)->ConsoleCommand(line, nullptr, privileged));
    return true;
}

// Cuts trailing line ends off a parameter copy.
void StripLineEnds(std::string& text)
{
    // Example: "abc\r\n" becomes "abc"; line ends inside the text stay.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
}
} // namespace

CCommandHandlers::CCommandHandlers(CScripting* scripting)
{
    // Each native receives this object as its user data and casts it back through Owner.
    RegisterFunctions(scripting);
}

CCommandHandlers::~CCommandHandlers() = default;

uint32_t CCommandHandlers::GetKey(const char* name)
{
    // Handlers are keyed only by this hash, so two names with the same hash count as one command.
    return CRC32Hash::Calculate(name, CRC32Hash::UNTIL_NUL, true);
}

bool CCommandHandlers::AddCommandHandler(CCommandHandler* handler, const char* name, CResource* resource)
{
    // The caller must not use the pointer after a false return, because the refused handler is
    // destroyed here.
    std::unique_ptr<CCommandHandler> owned(handler);
    uint32_t key = GetKey(name);
    if (m_Handlers.count(key))
        return false;
    // Owner, resource, key and name are set only once the key is known to be free.
    handler->m_pOwner = this;
    handler->m_pResource = resource;
    handler->m_Key = key;
    handler->m_Name = name;
    m_Handlers.emplace(key, std::move(owned));
    return true;
}

CCommandHandler* CCommandHandlers::GetCommandHandler(const char* name) const
{
    auto it = m_Handlers.find(GetKey(name));
    return it == m_Handlers.end() ? nullptr : it->second.get();
}

void CCommandHandlers::RemoveHandler(CCommandHandler* handler)
{
    // Looks up by the handler's stored key, so it erases whatever entry holds that key.
    m_Handlers.erase(handler->GetKey());
}

void CCommandHandlers::SetUnhandledCommandHandler(CCommandHandler* handler)
{
    // Replacing the fallback deletes the previous one, and passing null removes it.
    m_pUnhandled.reset(handler);
    if (handler)
        handler->m_pOwner = this;
}

void CCommandHandlers::RemoveHandlers(CResource* resource)
{
    // Erasing through the returned iterator keeps the walk valid while entries are removed.
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();)
    {
        if (it->second->GetResource() == resource)
            it = m_Handlers.erase(it);
        else
            ++it;
    }
}

bool CCommandHandlers::Trigger(const char* command, const char* parameters, CBaseObject* client,
                               bool fromConsole)
{
    CCommandHandler* handler = GetCommandHandler(command);
    // A console-only handler reached from outside the console is treated like a missing one, so
    // the caller falls back to the unhandled path.
    if (!handler || (handler->IsConsoleOnly() && !fromConsole))
        return false;
    // Parameters are cut to at most MAX_LINE - 1 (255) characters, and null becomes an empty
    // string, so handlers reached here always get non-null text.
    std::string copy =
        parameters ? std::string(parameters, strnlen(parameters, MAX_LINE - 1)) : std::string();
    StripLineEnds(copy);
    handler->Execute(command, copy.c_str(), client);
    return true;
}

void CCommandHandlers::Unhandled(const char* command, const char* parameters, CBaseObject* client,
                                 bool fromConsole)
{
    // Unlike Trigger, the fallback gets the parameters as given, neither cut nor stripped.
    if (m_pUnhandled && (!m_pUnhandled->IsConsoleOnly() || fromConsole))
        m_pUnhandled->Execute(command, parameters, client);
}

bool CCommandHandlers::ConsoleCommandOnly(const char* line, CBaseObject* client, bool fromConsole)
{
    // Example: "give 5 ammo" splits at the first space into "give" and "5 ammo". "give\r\n" splits
    // at the "\r" into "give" and "\n", and Trigger strips the "\n" to "".
    std::string copy(line, strnlen(line, MAX_LINE));
    size_t separator = copy.find_first_of(" \r\n");
    // A single word runs with empty parameters.
    if (separator == std::string::npos)
    {
        if (Trigger(copy.c_str(), "", client, fromConsole))
            return true;
        Unhandled(copy.c_str(), "", client, fromConsole);
        return false;
    }
    std::string command = copy.substr(0, separator);
    std::string parameters = copy.substr(separator + 1);
    if (parameters.size() < MAX_LINE && Trigger(command.c_str(), parameters.c_str(), client, fromConsole))
        return true;
    Unhandled(command.c_str(), parameters.c_str(), client, fromConsole);
    return false;
}

bool CCommandHandlers::ConsoleCommand(const char* line, CBaseObject*, bool fromConsole)
{
    // Empty lines and lines of MAX_LINE or more characters are refused without reaching any
    // handler.
    size_t length = strnlen(line, MAX_LINE);
    if (length == 0 || length >= MAX_LINE)
        return false;
    // Example: "hello" triggers "say" with the parameters "hello".
    if (line[0] != '/')
    {
        bool handled = Trigger("say", line, nullptr, fromConsole);
        if (!handled)
            Unhandled("say", line, nullptr, fromConsole);
        return handled;
    }
    // A lone "/" names no command and is refused.
    if (line[1] == '\0')
        return false;
    // The client argument is dropped here, so handlers reached through ConsoleCommand always get a
    // null client.
    return ConsoleCommandOnly(line + 1, nullptr, fromConsole);
}

void CCommandHandlers::RegisterFunctions(CScripting* scripting)
{
    ReflectedNamespace& global = scripting->m_Global;
    global.RegisterFunction("addCommandHandler", "sc|b", AddCommandHandlerFunction, this);
    global.RegisterFunction("removeCommandHandler", "s", RemoveCommandHandlerFunction, this);
    global.RegisterFunction("hasCommandHandler", "s", HasCommandHandlerFunction, this);
    global.RegisterFunction("consoleCommand", "s", ConsoleCommandFunction, this);
}
} // namespace Zenthic3D
