#include <Server/CBaseServer.h>
#include <Server/ServerScriptFunctions.h>

#include <Network/CHTTPRequestScript.h>

#include <Engine/CNativeState.h>
#include <Engine/Context.h>

#include <cstdio>
#include <memory>
#include <string>

namespace Zenthic3D
{
namespace
{
// Chat from scripts is lime unless a colour is given.
constexpr uint32_t COLOUR_LIME = 0xFF00FF00;

CBaseServer* Server(void* userData)
{
    return static_cast<CBaseServer*>(userData);
}

// The text, an optional client at `clientIndex` (-1 for none) and the colour after them.
bool CheckChat(CNativeState* state, int argumentCount, void* userData, int clientIndex, const char*& text,
               size_t& length, CNetMachine*& client, uint32_t& colour)
{
    colour = COLOUR_LIME;
    client = nullptr;
    int colourIndex = clientIndex < 0 ? 1 : 2;
    if (!state->CheckString(0, text, &length))
        return false;
    if (clientIndex >= 0 &&
        !state->CheckClass(Server(userData)->GetNetMachines().GetClientClass(), clientIndex, false, client))
        return false;
    return argumentCount <= colourIndex || state->CheckNumber(colourIndex, colour);
}

// The URL, the post data (empty for a GET), the function for each received chunk and the one for the
// outcome; false when every request slot is busy.
bool HttpGet(CNativeState* state, int, void* userData)
{
    const char* url;
    const char* postData;
    size_t postLength;
    CFunction* onData;
    CFunction* onCompleted;
    if (!state->CheckString(0, url) || !state->CheckString(1, postData, &postLength) ||
        !state->CheckFunction(2, onData) || !state->CheckFunction(3, onCompleted))
        return false;
    CHTTPMgr& manager = Server(userData)->GetHTTPMgr();
    bool queued = !manager.IsFull() &&
                  manager.Queue(std::make_unique<CHTTPRequestScript>(state->m_pResource, onData, onCompleted),
                                url, std::string(postData, postLength));
    state->m_RVal.AddBoolean(queued);
    return true;
}

bool Message(CNativeState* state, int argumentCount, void* userData)
{
    const char* text;
    size_t length;
    CNetMachine* client;
    uint32_t colour;
    if (!CheckChat(state, argumentCount, userData, -1, text, length, client, colour))
        return false;
    Server(userData)->SendChat(nullptr, text, length, colour);
    return true;
}

bool MessageClient(CNativeState* state, int argumentCount, void* userData)
{
    const char* text;
    size_t length;
    CNetMachine* client;
    uint32_t colour;
    if (!CheckChat(state, argumentCount, userData, 1, text, length, client, colour))
        return false;
    // The console receives nothing.
    if (!client->m_bConsole)
        Server(userData)->SendChat(client, text, length, colour);
    return true;
}

bool MessageAllExcept(CNativeState* state, int argumentCount, void* userData)
{
    const char* text;
    size_t length;
    CNetMachine* client;
    uint32_t colour;
    if (!CheckChat(state, argumentCount, userData, 1, text, length, client, colour))
        return false;
    Server(userData)->SendChatExcept(client, text, length, colour);
    return true;
}

bool GetGame(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(Server(userData)->GetSettings().m_GameNumber);
    return true;
}

// The server name and the game mode: read from the settings, written through the server, which tells
// every client.
template <std::string CServerSettings::*Field> bool GetText(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddString((Server(userData)->GetSettings().*Field).c_str());
    return true;
}

template <void (CBaseServer::*Set)(const char*)> bool SetText(CNativeState* state, int, void* userData)
{
    const char* text;
    if (!state->CheckString(0, text))
        return false;
    (Server(userData)->*Set)(text);
    return true;
}

bool GetPort(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(static_cast<int32_t>(Server(userData)->GetSettings().m_Port));
    return true;
}

bool GetMaxClients(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(static_cast<int64_t>(Server(userData)->GetSettings().m_MaxPlayers));
    return true;
}

bool SetRule(CNativeState* state, int, void* userData)
{
    const char* name;
    const char* value;
    if (!state->CheckString(0, name) || !state->CheckString(1, value))
        return false;
    Server(userData)->SetRule(name, value);
    return true;
}

bool GetRule(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    for (const auto& rule : Server(userData)->GetRules())
    {
        if (rule.first == name)
        {
            state->m_RVal.AddString(rule.second.c_str(), rule.second.size());
            return true;
        }
    }
    state->m_RVal.AddNull();
    return true;
}

bool BanIP(CNativeState* state, int, void* userData)
{
    const char* address;
    uint32_t duration;
    // The duration is read even when it was left out, so such a call fails and bans nothing.
    if (!state->CheckString(0, address) || !state->CheckNumber(1, duration))
        return false;
    Server(userData)->GetBanList().Ban(address, duration);
    return true;
}

// unbanIP and isIPBanned: an address in, the ban list's answer out.
template <bool (CBanList::*Ask)(const char*)> bool BanQuery(CNativeState* state, int, void* userData)
{
    const char* address;
    if (!state->CheckString(0, address))
        return false;
    state->m_RVal.AddBoolean((Server(userData)->GetBanList().*Ask)(address));
    return true;
}

bool UnbanAllIPs(CNativeState*, int, void* userData)
{
    Server(userData)->GetBanList().Clear();
    return true;
}

bool Shutdown(CNativeState*, int, void* userData)
{
    GLogMessage(LOG_INFO, "Script requested server shutdown!");
    Server(userData)->RequestQuit();
    return true;
}

// Read-only settings, as scripts see them.
void PutSetting(CReturnValue& result, bool value)
{
    result.AddBoolean(value);
}

void PutSetting(CReturnValue& result, const std::string& value)
{
    result.AddString(value.c_str(), value.size());
}

template <class T> void PutSetting(CReturnValue& result, T value)
{
    result.AddNumber(static_cast<int64_t>(value));
}

template <class T, T CServerSettings::*Field> bool GetSetting(CNativeState* state, int, void* userData)
{
    PutSetting(state->m_RVal, Server(userData)->GetSettings().*Field);
    return true;
}

// The general stream distances: elements made from now on get the new value, existing ones keep theirs.
template <float CServerSettings::*Field> bool GetDistance(CNativeState* state, int, void* userData)
{
    state->m_RVal.AddNumber(Server(userData)->GetSettings().*Field);
    return true;
}

template <float CServerSettings::*Field> bool SetDistance(CNativeState* state, int, void* userData)
{
    float distance;
    if (!state->CheckNumber(0, distance))
        return false;
    Server(userData)->GetSettings().*Field = distance;
    return true;
}

bool GetMinClientVersion(CNativeState* state, int, void* userData)
{
    const int32_t* version = Server(userData)->GetSettings().m_MinClientVersion;
    char text[40];
    snprintf(text, sizeof(text), "%u.%u.%u", static_cast<unsigned>(version[0]),
             static_cast<unsigned>(version[1]), static_cast<unsigned>(version[2]));
    state->m_RVal.AddString(text);
    return true;
}

bool GetCVar(CNativeState* state, int, void* userData)
{
    const char* name;
    if (!state->CheckString(0, name))
        return false;
    const auto* variable = Server(userData)->FindConfigVariable(name);
    if (variable)
        state->m_RVal.AddString(variable->second.c_str(), variable->second.size());
    else
        state->m_RVal.AddNull();
    return true;
}

bool SetPassword(CNativeState* state, int, void* userData)
{
    const char* password;
    if (!state->CheckString(0, password))
        return false;
    CPasswordHash& stored = Server(userData)->GetSettings().m_Password;
    if (password[0] == '\0')
        stored.Clear();
    else
        stored.Set(password);
    state->m_RVal.AddBoolean(true);
    return true;
}
} // namespace

void RegisterServerFunctions(CBaseServer* server)
{
    ReflectedNamespace& global = server->GetResourceMgr().GetScripting().m_Global;
    global.RegisterFunction("httpGet", "sscc", HttpGet, server);
    global.RegisterFunction("message", "s|i", Message, server);
    global.RegisterFunction("messageClient", "sx|i", MessageClient, server);
    global.RegisterFunction("messageAllExcept", "sx|i", MessageAllExcept, server);
    ReflectedNamespace* ns = global.AddNamespace("server");
    ns->AddProperty(server, "game", ARGUMENT_INTEGER, GetGame);
    ns->AddProperty(server, "name", ARGUMENT_STRING, GetText<&CServerSettings::m_ServerName>,
                    SetText<&CBaseServer::SetServerName>);
    ns->AddProperty(server, "gameMode", ARGUMENT_STRING, GetText<&CServerSettings::m_GameMode>,
                    SetText<&CBaseServer::SetGameMode>);
    ns->AddProperty(server, "port", ARGUMENT_INTEGER, GetPort);
    ns->AddProperty(server, "maxClients", ARGUMENT_INTEGER, GetMaxClients);
    ns->RegisterFunction("setRule", "ss", SetRule, server);
    ns->RegisterFunction("getRule", "s", GetRule, server);
    ns->RegisterFunction("banIP", "s|i", BanIP, server);
    ns->RegisterFunction("unbanIP", "s", BanQuery<&CBanList::Unban>, server);
    ns->RegisterFunction("unbanAllIPs", "", UnbanAllIPs, server);
    ns->RegisterFunction("isIPBanned", "s", BanQuery<&CBanList::IsBanned>, server);
    ns->RegisterFunction("shutdown", "", Shutdown, server);
    ns->AddProperty(server, "rcon", ARGUMENT_BOOLEAN, GetSetting<bool, &CServerSettings::m_bRCon>);
    ns->AddProperty(server, "rconPort", ARGUMENT_INTEGER, GetSetting<uint16_t, &CServerSettings::m_RConPort>);
    ns->AddProperty(server, "listed", ARGUMENT_BOOLEAN, GetSetting<bool, &CServerSettings::m_bServerBrowser>);
    ns->AddProperty(server, "httpServer", ARGUMENT_BOOLEAN,
                    GetSetting<bool, &CServerSettings::m_bHTTPServer>);
    ns->AddProperty(server, "httpPort", ARGUMENT_INTEGER, GetSetting<uint16_t, &CServerSettings::m_HTTPPort>);
    ns->AddProperty(server, "httpURL", ARGUMENT_STRING, GetSetting<std::string, &CServerSettings::m_HTTPURL>);
    ns->AddProperty(server, "minClientVersion", ARGUMENT_STRING, GetMinClientVersion);
    ns->AddProperty(server, "syncInterval", ARGUMENT_INTEGER,
                    GetSetting<uint16_t, &CServerSettings::m_SyncInterval>);
    ns->AddProperty(server, "syncMethod", ARGUMENT_INTEGER,
                    GetSetting<uint8_t, &CServerSettings::m_SyncMethod>);
    ns->AddProperty(server, "duplicateNames", ARGUMENT_BOOLEAN,
                    GetSetting<bool, &CServerSettings::m_bDuplicateNames>);
    ns->AddProperty(server, "streamInDistance", ARGUMENT_FLOAT,
                    GetDistance<&CServerSettings::m_StreamInDistance>,
                    SetDistance<&CServerSettings::m_StreamInDistance>);
    ns->AddProperty(server, "streamOutDistance", ARGUMENT_FLOAT,
                    GetDistance<&CServerSettings::m_StreamOutDistance>,
                    SetDistance<&CServerSettings::m_StreamOutDistance>);
    ns->AddProperty(server, "logPath", ARGUMENT_STRING, GetSetting<std::string, &CServerSettings::m_LogPath>);
    ns->AddProperty(server, "bindIP", ARGUMENT_STRING, GetSetting<std::string, &CServerSettings::m_BindIP>);
    ns->RegisterFunction("getCVar", "s", GetCVar, server);
    ns->RegisterFunction("setPassword", "s", SetPassword, server);
}
} // namespace Zenthic3D
