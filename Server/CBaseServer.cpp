/*
 * Builds the server around one resource manager, which the constructor wires to the transport, the
 * machine slots, the HTTP request manager, the event types, the console commands and the script
 * machines. Start-up calls ParseConfig, and each of its helpers fills part of m_Settings; a false
 * result ends start-up. LoadResources only queues resource names, and StartConfiguredResources
 * starts them later. MainLoop repeats RunFrame under the server lock, running typed console lines
 * between frames. Shutdown stops the network events, console input, announcer and remote console
 * before the resources, and the destructor calls it again.
 */
#include <Server/CBaseServer.h>

#include <Server/CConsoleCommandHandlers.h>
#include <Server/CServerConfiguration.h>
#include <Server/ServerScriptFunctions.h>

#include <JSScripting/CJSScripting.h>
#include <LuaScripting/CLuaScripting.h>
#include <Multiplayer/CNetObjectMgr.h>
#include <Scripting/CDumpDocumentationCommandHandler.h>
#include <Scripting/CResourceCommandHandlers.h>
#include <SquirrelScripting/CSqScripting.h>

#include <Engine/CElementChunk.h>
#include <Engine/CFileSystem.h>
#include <Engine/CRC32Hash.h>
#include <Engine/CTextReader.h>
#include <Engine/Context.h>
#include <Engine/OS.h>
#include <Engine/StringManager.h>
#include <Engine/Strong.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace Zenthic3D
{
// Set by the constructor, and cleared by the destructor only while it still points at that
// instance.
CBaseServer* g_pServer = nullptr;

namespace
{
// Pairs a game id text with its number. The constructor registers each pair in the games list, and
// FindGameNumber maps configuration text to the number.
struct tGame
{
    const char* m_pszId;
    int32_t m_Number;
};

const tGame GAMES[] = {
    {"gta:iii", 1}, {"gta:vc", 2}, {"gta:sa", 3}, {"gta:iv", 5}, {"bully", 7},
};

// FindWord's index is stored as the setting itself, so the order fixes each word's value: "replay"
// becomes 2 and "low" becomes 3.
const char* const SYNC_METHODS[] = {"none", "interval", "replay"};
const char* const SYNC_PRIORITIES[] = {"immediate", "high", "medium", "low"};

// Microseconds slept after each frame: 5 ms while any client is admitted, 50 ms when none is.
constexpr useconds_t FRAME_SLEEP_WITH_PLAYERS = 5000;
constexpr useconds_t FRAME_SLEEP_IDLE = 50000;
// Characters kept per line of the command file; the rest of a longer line is dropped.
constexpr size_t COMMAND_FILE_LINE = 1024;

// Text longer than MAX_SETTING_TEXT bytes is cut to that length; shorter text comes back
// unchanged.
std::string CutSetting(std::string text)
{
    if (text.size() > MAX_SETTING_TEXT)
        text.resize(MAX_SETTING_TEXT);
    return text;
}

// The index of `text` among `words` ignoring case, or -1.
int FindWord(const std::string& text, const char* const* words, int count)
{
    for (int index = 0; index < count; ++index)
    {
        if (strcasecmp(text.c_str(), words[index]) == 0)
            return index;
    }
    return -1;
}

// The match ignores case, and an unknown id gives -1. ParseWorldKeys stores the result as it is.
int32_t FindGameNumber(const std::string& id)
{
    for (const tGame& game : GAMES)
    {
        if (strcasecmp(id.c_str(), game.m_pszId) == 0)
            return game.m_Number;
    }
    return -1;
}

} // namespace

// The resource manager is built in the initialiser list, so the body can hand its client class,
// HTTP manager, event registry and command registry to the rest. The script machines come last
// because each is given the manager's scripting registry.
CBaseServer::CBaseServer()
    : m_pResourceMgr(std::make_unique<CServerResourceMgr>(&m_NetMachines)), m_HTTPMgr(GGlobal::m_pContext)
{
    g_pServer = this;
    m_NetSystem.SetEvents(this);
    SetNetSystem(&m_NetSystem);
    m_NetMachines.SetNetSystem(&m_NetSystem);
    m_NetMachines.SetClientClass(m_pResourceMgr->GetClientClass());
    m_pResourceMgr->SetHTTPMgr(&m_HTTPMgr);
    // Each game number gets its id text, which GetGameName later returns for the configured
    // number.
    for (const tGame& game : GAMES)
        m_GamesList.Register(game.m_Number, game.m_pszId);
    CreateEventTypes();
    RegisterConsoleCommands();
    RegisterServerFunctions(this);
    CreateScriptMachines();
}

// Shutdown runs again here even if the entry already called it, which its contract allows. Members
// are destroyed afterwards in reverse declaration order.
CBaseServer::~CBaseServer()
{
    Shutdown();
    // Resources that scripts still hold may go with the script machines, after the requests.
    m_pResourceMgr->SetHTTPMgr(nullptr);
    // The comparison keeps a global that now points at another instance untouched.
    if (g_pServer == this)
        g_pServer = nullptr;
}

void CBaseServer::Shutdown()
{
    // The network thread answers queries from the handler and calls back into this server: it stops
    // before either goes, not in the transport's own destructor, which runs last.
    m_NetSystem.StopEvents();
    // Input stops before its queue is cleared, so no line can arrive after the clearing.
    m_pConsoleInput->Stop();
    ClearConsoleQueue();
    m_Masterlist.Stop();
    m_RConServer.StopServer();
    // Resources go while the script machines they run on still exist.
    m_pResourceMgr->ClearAllResources();
    // The HTTP server stops after the remote console, which was built on its request handler.
    m_HttpServer.StopServer();
}

// The numeric argument and the flag go to CreateEventType as given. Only OnProcess keeps its
// pointer, because it is raised every frame.
void CBaseServer::CreateEventTypes()
{
    CEventHandlers& events = m_pResourceMgr->GetEventHandlers();
    events.CreateEventType("OnPlayerConnect", "Called when a player is attempting to connect", 1, true);
    events.CreateEventType("OnPlayerJoin", "Called when a player has connected and is joining", 1, false);
    events.CreateEventType("OnPlayerJoined", "Called when the player has joined the game", 1, false);
    events.CreateEventType("OnPlayerQuit", "Called when a player disconnects", 2, false);
    events.CreateEventType("OnPlayerChat", "Called when a player chats", 2, true);
    events.CreateEventType("OnPlayerCommand", "Called when a player types a command", 3, true);
    m_pOnProcess = events.CreateEventType("OnProcess", "Called every process", 1, false);
    // TriggerServerStart looks this type up by name, so the two texts must match.
    events.CreateEventType("OnServerStart", "Called when the server finished the start sequence", 0, false);
}

// Each command word gets its own handler object, so "quit" and "exit" share behaviour through two
// instances. Any word not registered here goes to the unhandled-command handler.
void CBaseServer::RegisterConsoleCommands()
{
    CCommandHandlers& commands = m_pResourceMgr->GetCommandHandlers();
    commands.AddCommandHandler(new CSayCommandHandler(this), "say");
    commands.AddCommandHandler(new CExitCommandHandler(this), "quit");
    commands.AddCommandHandler(new CExitCommandHandler(this), "exit");
    CResourceMgr* resources = m_pResourceMgr.get();
    commands.AddCommandHandler(new CResourceCommandHandler(resources, CResourceCommandHandler::START),
                               "start");
    commands.AddCommandHandler(new CResourceCommandHandler(resources, CResourceCommandHandler::STOP), "stop");
    commands.AddCommandHandler(new CStopAllResourcesCommandHandler(resources), "stopall");
    commands.AddCommandHandler(new CResourceCommandHandler(resources, CResourceCommandHandler::RESTART),
                               "restart");
    commands.AddCommandHandler(new CRefreshResourcesCommandHandler(resources), "refresh");
    commands.AddCommandHandler(new CDumpDocumentationCommandHandler(m_pResourceMgr.get()), "dumpdoc");
    commands.SetUnhandledCommandHandler(new CUnhandledCommandHandler2());
}

void CBaseServer::CreateScriptMachines()
{
    m_pLuaScripting = std::make_unique<CLuaScripting>(&m_pResourceMgr->GetScripting());
    m_pJSScripting = std::make_unique<CJSScripting>(&m_pResourceMgr->GetScripting());
    m_pSqScripting = std::make_unique<CSqScripting>(&m_pResourceMgr->GetScripting());
}

// The cut text is stored first, and the announcer is given the same bytes with their length. A
// null client then sends the name to every client.
void CBaseServer::SetServerName(const char* name)
{
    m_Settings.m_ServerName = CutSetting(name);
    m_Masterlist.SetName(m_Settings.m_ServerName.data(), m_Settings.m_ServerName.size());
    SendServerName(nullptr);
}

void CBaseServer::SetGameMode(const char* gameMode)
{
    m_Settings.m_GameMode = CutSetting(gameMode);
    m_Masterlist.SetGameMode(m_Settings.m_GameMode.data(), m_Settings.m_GameMode.size());
    SendGameMode(nullptr);
}

bool CBaseServer::ConsoleCommand(const char* line)
{
    return m_pResourceMgr->GetCommandHandlers().ConsoleCommand(line, nullptr, true);
}

// Reads the file one character at a time. Carriage returns are dropped, each newline runs the
// collected line, and a read failure or NUL ends the run. For "a\r\nb", only "a" runs, because
// text after the last newline never runs. Characters above 0xFF become '?'.
void CBaseServer::RunCommandFile()
{
    Strong<Stream> file(GGlobal::m_pContext->GetFileSystem()->Open("/commandline.txt", false));
    if (!file)
        return;
    CTextReader reader(file.Get());
    std::string line;
    for (;;)
    {
        char32_t character = U'?';
        if (!reader.ReadCharacter(character) || character == U'\0')
            return;
        if (character == U'\r')
            continue;
        if (character == U'\n')
        {
            ConsoleCommand(line.c_str());
            line.clear();
            continue;
        }
        // Longer lines are refused by the command rules anyway; the rest of one is not kept.
        if (line.size() < COMMAND_FILE_LINE)
            line.push_back(character > 0xFF ? '?' : static_cast<char>(character));
    }
}

// Names start in configuration order, and a missing or failing resource is counted without
// stopping the others. With three names, one unknown and one that fails, the log reads "1/3
// Resources loaded, 2 failed" as a warning. The list is emptied afterwards, so a second call
// starts nothing.
void CBaseServer::StartConfiguredResources()
{
    GLogMessage(LOG_INFO, "Starting resources...");
    int started = 0, failed = 0;
    for (const std::string& name : m_ResourcesToStart)
    {
        CResource* resource = m_pResourceMgr->FindResourceByName(name.c_str());
        if (!resource)
        {
            GLogMessage(LOG_ERROR, "Error loading resource %s: resource not found!", name.c_str());
            ++failed;
        }
        else if (resource->Start())
            ++started;
        else
        {
            GLogMessage(LOG_ERROR, "Error loading resource %s!", name.c_str());
            ++failed;
        }
    }
    GLogMessage(failed ? LOG_WARNING : LOG_INFO, "%i/%i Resources loaded, %i failed", started,
                static_cast<int>(m_ResourcesToStart.size()), failed);
    m_ResourcesToStart.clear();
}

void CBaseServer::TriggerServerStart()
{
    m_pResourceMgr->GetEventHandlers().GetEventType("OnServerStart")->Trigger(CArgumentArray());
}

// The log file opens first, so every later message can reach it. Modules load before LoadResources
// defines the script classes, and variables and rules come after resources. Failed network keys,
// class definition or world keys end the parse with false; sync keys, modules and limits only log.
bool CBaseServer::ParseConfig(const CServerConfiguration& config)
{
    if (!OpenLogFile(config) || !ParseNetworkKeys(config))
        return false;
    ParseSyncKeys(config);
    m_Settings.m_bDuplicateNames = config.GetBoolValue("duplicatenames", false);
    m_Settings.m_bMultithreaded = config.GetBoolValue("multithreaded", false);
    std::string version = config.GetTextValue("minclientversion", "1.0.0.0");
    // Fields the text lacks keep their earlier values: "1.2" fills only the first two.
    sscanf(version.c_str(), "%d.%d.%d.%d", &m_Settings.m_MinClientVersion[0],
           &m_Settings.m_MinClientVersion[1], &m_Settings.m_MinClientVersion[2],
           &m_Settings.m_MinClientVersion[3]);
    m_Settings.m_Password.Set(config.GetTextValue("password", "").c_str());
    LoadModules(config);
    ParseScriptLimits(config);
    if (!LoadResources(config))
        return false;
    ParseNamedPairs(config, "cvar", "CVar", &CBaseServer::SetConfigVariable);
    ParseNamedPairs(config, "rule", "Rule", &CBaseServer::SetRule);
    return ParseWorldKeys(config);
}

// Memory is configured in mebibytes and shifted left by 20 into bytes, so 64 becomes 67108864. The
// clamp to SIZE_MAX >> 20 keeps that shift within size_t. The time limit is clamped to UINT32_MAX
// before narrowing.
void CBaseServer::ParseScriptLimits(const CServerConfiguration& config)
{
    ScriptLimits limits;
    long timeLimit = config.GetIntegerValue("scripttimelimit", ScriptLimits::DEFAULT_TIME_LIMIT_MS);
    long memoryLimit =
        config.GetIntegerValue("scriptmemorylimit", ScriptLimits::DEFAULT_MEMORY_LIMIT_BYTES >> 20);
    // Negative values fall back to the defaults; 0 lifts a limit.
    if (timeLimit >= 0)
        limits.m_TimeLimitMs = static_cast<uint32_t>(std::min<long>(timeLimit, UINT32_MAX));
    if (memoryLimit >= 0)
        limits.m_MemoryLimitBytes = static_cast<size_t>(std::min<long>(memoryLimit, SIZE_MAX >> 20)) << 20;
    m_pResourceMgr->GetScripting().SetLimits(limits);
}

// Only children named "module" (any case) are counted, and an entry without src counts as listed
// and failed. With three entries, one lacking src and one whose load fails, the log reads "1/3
// Modules loaded, 2 failed".
void CBaseServer::LoadModules(const CServerConfiguration& config)
{
    const CElementChunk* list = config.Find("modules");
    if (!list)
        return;
    GLogMessage(LOG_INFO, "Loading modules...");
    int listed = 0, loaded = 0;
    for (size_t index = 0; index < list->GetChildCount(); ++index)
    {
        auto* entry = dynamic_cast<const CElementChunk*>(list->GetChild(index));
        if (!entry || strcasecmp(entry->GetName().c_str(), "module") != 0)
            continue;
        ++listed;
        const char* src = entry->Attribute("src");
        if (!src)
            GLogMessage(LOG_ERROR, "Error loading module: attribute src not defined!");
        else if (m_pResourceMgr->GetNativeModules().Load(src))
            ++loaded;
    }
    int failed = listed - loaded;
    GLogMessage(failed ? LOG_WARNING : LOG_INFO, "%i/%i Modules loaded, %i failed", loaded, listed, failed);
}

// Class definition must succeed before the resource folders are rescanned. Each "resource" child
// with a src is queued even when no resource of that name exists; StartConfiguredResources reports
// that later. "privileged" applies only to a found resource, and only with text that ToBoolean
// accepts.
bool CBaseServer::LoadResources(const CServerConfiguration& config)
{
    if (!m_pResourceMgr->GetScripting().DefineClasses())
    {
        GLogMessage(LOG_ERROR, "Unable to define all classes");
        return false;
    }
    m_pResourceMgr->RefreshResources(true);
    const CElementChunk* list = config.Find("resources");
    for (size_t index = 0; list && index < list->GetChildCount(); ++index)
    {
        auto* entry = dynamic_cast<const CElementChunk*>(list->GetChild(index));
        const char* name = entry && strcasecmp(entry->GetName().c_str(), "resource") == 0
                               ? entry->Attribute("src")
                               : nullptr;
        if (!name)
            continue;
        CResource* resource = m_pResourceMgr->FindResourceByName(name);
        bool privileged = false;
        const char* privilegedText = entry->Attribute("privileged");
        if (resource && privilegedText && StringManager::ToBoolean(privilegedText, privileged))
            resource->SetPrivileged(privileged);
        m_ResourcesToStart.emplace_back(name);
    }
    return true;
}

// Every path returns true, so an empty logpath or an unopenable file leaves logging on the console
// only. An existing file is opened, otherwise created, and the seek to its end makes new lines
// append.
bool CBaseServer::OpenLogFile(const CServerConfiguration& config)
{
    m_Settings.m_LogPath = CutSetting(config.GetTextValue("logpath", ""));
    GGlobal::m_pContext->GetLog().SetTimestampFormat(
        CutSetting(config.GetTextValue("logtimestamp", "")).c_str());
    if (m_Settings.m_LogPath.empty())
        return true;

    std::string path = m_Settings.m_LogPath + "/ServerLog.log";
    CFileSystem* fileSystem = GGlobal::m_pContext->GetFileSystem();
    Strong<Stream> file(fileSystem->Open(path.c_str(), true));
    if (!file)
        file = Strong<Stream>(fileSystem->Create(path.c_str()));
    if (!file)
    {
        GLogMessage(LOG_WARNING, "Cannot open the log file %s; logging to the console only", path.c_str());
        return true;
    }
    file->Seek(0, SEEK_ORIGIN_END);
    GGlobal::m_pContext->GetLog().Open(file.Get());
    return true;
}

// These text keys are cut to MAX_SETTING_TEXT. maxplayers must lie in 1..127, so 0 and 200 each
// end start-up with their own message. maxconnectionsperip must lie in 1..MAX_PEERS.
bool CBaseServer::ParseNetworkKeys(const CServerConfiguration& config)
{
    m_Settings.m_BindIP = CutSetting(config.GetTextValue("bindip", ""));
    m_Settings.m_ServerName = CutSetting(config.GetTextValue("servername", ""));
    m_Settings.m_GameMode = CutSetting(config.GetTextValue("gamemode", ""));
    m_Settings.m_ServerListingURL = CutSetting(config.GetTextValue("serverlistingurl", ""));
    m_Settings.m_bServerBrowser = config.GetBoolValue("serverbrowser", false);

    long maxPlayers = config.GetIntegerValue("maxplayers", 32);
    if (maxPlayers == 0)
    {
        GLogMessage(LOG_ERROR, "The max players should at least be 1!");
        return false;
    }
    if (maxPlayers < 0 || maxPlayers > 127)
    {
        GLogMessage(LOG_ERROR, "The max players should not be set to anything more than 127!");
        return false;
    }
    m_Settings.m_MaxPlayers = static_cast<int32_t>(maxPlayers);

    long connectionsPerIP = config.GetIntegerValue("maxconnectionsperip", 8);
    if (connectionsPerIP < 1 || connectionsPerIP > static_cast<long>(CENetSystem::MAX_PEERS))
    {
        GLogMessage(
            LOG_ERROR,
            "The maxconnectionsperip must be greater than or equal to 1 and less than or equal to 4095!");
        return false;
    }
    m_Settings.m_MaxConnectionsPerIP = static_cast<int32_t>(connectionsPerIP);

    m_Settings.m_bServerQuery = config.GetBoolValue("serverquery", true);
    m_Settings.m_Port = static_cast<uint16_t>(config.GetIntegerValue("port", 22000));
    m_Settings.m_HTTPPort = static_cast<uint16_t>(config.GetIntegerValue("httpport", 22000));
    m_Settings.m_HTTPURL = config.GetTextValue("httpurl", "");
    m_Settings.m_RConPort = static_cast<uint16_t>(config.GetIntegerValue("rconport", 23000));
    m_Settings.m_bHTTPServer = config.GetBoolValue("httpserver", true);
    m_Settings.m_bRCon = config.GetBoolValue("rcon", false);
    // The port clash and the RCon password are checked only with rcon on; with it off, neither is
    // read.
    if (m_Settings.m_bRCon)
    {
        if (m_Settings.m_RConPort == m_Settings.m_HTTPPort)
        {
            GLogMessage(LOG_ERROR, "The rconport and httpport cannot match!");
            return false;
        }
        m_Settings.m_RConPassword.Set(config.GetTextValue("rconpassword", "").c_str());
    }
    return true;
}

// Unknown words log and fall back instead of failing. Reliable sets bit 1 and unsequenced sets bit
// 2, so both together give flags 3.
void CBaseServer::ParseSyncKeys(const CServerConfiguration& config)
{
    m_Settings.m_SyncInterval = static_cast<uint16_t>(config.GetIntegerValue("syncinterval", 30));
    m_Settings.m_WaitEventTimeout = static_cast<int32_t>(config.GetIntegerValue("waiteventtimeout", 5));

    int method = FindWord(config.GetTextValue("syncmethod", "interval"), SYNC_METHODS, 3);
    if (method < 0)
    {
        GLogMessage(LOG_ERROR, "Invalid syncmethod specified, using interval!");
        method = SYNC_METHOD_INTERVAL;
    }
    m_Settings.m_SyncMethod = static_cast<uint8_t>(method);

    int priority = FindWord(config.GetTextValue("syncpacketpriority", "low"), SYNC_PRIORITIES, 4);
    if (priority < 0)
    {
        GLogMessage(LOG_ERROR, "Invalid syncpriority specified, using low!");
        priority = 3;
    }
    m_Settings.m_SyncPriority = static_cast<uint8_t>(priority);

    m_Settings.m_SyncPacketFlags = (config.GetBoolValue("syncpacketreliable", false) ? 1 : 0) |
                                   (config.GetBoolValue("syncpacketunsequenced", false) ? 2 : 0);
}

// Walks every chunk with that element name in the whole document, starting each search just past
// the previous match's index. Entries missing a name or value are logged and skipped. The rest go
// to apply, whose replace rule leaves a repeated name with its last value.
void CBaseServer::ParseNamedPairs(const CServerConfiguration& config, const char* element, const char* kind,
                                  void (CBaseServer::*apply)(const char*, const char*))
{
    CElementChunk* document = config.GetDocument();
    for (CElementChunk* pair = document->FindChunk(0, element); pair;
         pair = document->FindChunk(static_cast<size_t>(pair->GetIndex()) + 1, element))
    {
        const char* name = pair->Attribute("name");
        const char* value = pair->Attribute("value");
        if (!name)
            GLogMessage(LOG_ERROR, "%s in config without name attribute!", kind);
        else if (!value)
            GLogMessage(LOG_ERROR, "%s %s in config without value attribute!", kind, name);
        else
            (this->*apply)(name, value);
    }
}

bool CBaseServer::ParseWorldKeys(const CServerConfiguration& config)
{
    m_Settings.m_GameNumber = FindGameNumber(config.GetTextValue("game", "gta:iii"));
    m_Settings.m_StreamInDistance = config.GetFloatValue("streamindistance", 100.0f);
    m_Settings.m_StreamOutDistance = config.GetFloatValue("streamoutdistance", 200.0f);
    // Checked before narrowing, so a value past 65535 cannot wrap into the range.
    long interval = config.GetIntegerValue("streaminterval", 1000);
    // The range 500..5000 is inclusive: 499 or 5001 ends start-up.
    if (interval < 500 || interval > 5000)
    {
        GLogMessage(
            LOG_ERROR,
            "The streaminterval must be greater than or equal to 500 and less than or equal to 5000!");
        return false;
    }
    m_Settings.m_StreamInterval = static_cast<uint16_t>(interval);
    return true;
}

// A linear search with a case-sensitive match; new rules are appended, so the query snapshot lists
// them in first-set order.
void CBaseServer::SetRule(const char* name, const char* value)
{
    for (auto& rule : m_Rules)
    {
        if (rule.first == name)
        {
            rule.second = value;
            return;
        }
    }
    m_Rules.emplace_back(name, value);
}

// An existing key only has its value replaced, so the stored name stays the first one given:
// "Gravity" after "gravity" keeps "gravity".
void CBaseServer::SetConfigVariable(const char* name, const char* value)
{
    uint32_t key = CRC32Hash::Calculate(name, CRC32Hash::UNTIL_NUL, true);
    auto found = m_ConfigVariables.find(key);
    if (found != m_ConfigVariables.end())
        found->second.second = value;
    else
        m_ConfigVariables.emplace(key, std::make_pair(std::string(name), std::string(value)));
}

// Hashes the name the same way SetConfigVariable does; the result points at the stored name and
// value, or is null.
const std::pair<std::string, std::string>* CBaseServer::FindConfigVariable(const char* name) const
{
    auto found = m_ConfigVariables.find(CRC32Hash::Calculate(name, CRC32Hash::UNTIL_NUL, true));
    return found != m_ConfigVariables.end() ? &found->second : nullptr;
}

// Threading and the per-address peer cap are applied before the host opens.
bool CBaseServer::StartHost()
{
    m_NetSystem.SetMultithreaded(m_Settings.m_bMultithreaded);
    m_NetSystem.SetMaxPeersPerAddress(static_cast<size_t>(m_Settings.m_MaxConnectionsPerIP));
    return m_NetSystem.StartHost(m_Settings.m_BindIP.c_str(), m_Settings.m_Port);
}

void CBaseServer::PrepareWebRoot()
{
    // Resource loading writes client files through the file system: serve the folder they land in.
    std::string webRoot;
    // When the file system gives no host path, the relative folder "htdocs" is served instead.
    if (!GGlobal::m_pContext->GetFileSystem()->GetHostPath("/htdocs", webRoot))
        webRoot = "htdocs";
    m_HttpServer.SetWebRoot(webRoot);
}

bool CBaseServer::StartRemoteConsole()
{
    if (!m_Settings.m_bRCon)
        return true;
    // The remote console answers through the HTTP server's request handler, so the web root is set
    // here too when that server is not running.
    if (!m_HttpServer.IsRunning())
        PrepareWebRoot();
    return m_RConServer.Start(m_Settings.m_RConPort, m_Settings.m_RConPassword);
}

bool CBaseServer::StartHttpServer()
{
    if (!m_Settings.m_bHTTPServer || m_HttpServer.IsRunning())
        return true;
    PrepareWebRoot();
    return m_HttpServer.StartServer(m_Settings.m_BindIP.c_str(), m_Settings.m_HTTPPort);
}

// RunFrame checks both the flag and the signal, so either ends the loop at its next check.
void CBaseServer::RequestQuit()
{
    m_bQuit = true;
    m_QuitEvent.Signal();
}

void CBaseServer::MainLoop()
{
    // A frame services the network before it refreshes the snapshot: the first one answers from this.
    RefreshQuerySnapshot();
    while (RunFrame())
    {
        ExecuteConsoleCommands();
        // The sleep is chosen from the admitted-client count, not the joined count.
        usleep(m_PlayerCount ? FRAME_SLEEP_WITH_PLAYERS : FRAME_SLEEP_IDLE);
    }
    // Typed input stops once the loop ends, before the entry runs shutdown.
    m_pConsoleInput->Stop();
}

// The server lock is held for the whole frame. Timers, HTTP replies and RCon run before the quit
// check, so a quit they request ends the loop before the network updates. The query snapshot is
// refreshed last, so it reflects the finished frame.
bool CBaseServer::RunFrame()
{
    std::lock_guard<CLockable> frame(m_ServerLock);
    m_FrameTimer.Advance();
    m_pResourceMgr->GetTimerHandlers().Process(m_FrameTimer.GetInfo().m_fFrameDelta);
    m_HTTPMgr.Process();
    if (m_Settings.m_bRCon)
        m_RConServer.Poll();
    if (m_bQuit || m_QuitEvent.Test())
        return false;
    m_NetSystem.Update();
    ExpirePendingConnections();
    if (m_Settings.m_bServerBrowser)
        m_Masterlist.Process(static_cast<float>(m_FrameTimer.GetInfo().m_fFrameDelta));
    if (m_PlayerCount != 0)
        StreamAndSync(OS::GetMilliseconds());
    OnProcess(m_FrameTimer.GetInfo());
    RefreshQuerySnapshot();
    return true;
}

// now is in milliseconds. A streaming pass runs once now passes m_NextStreamTime: with interval
// 1000 at now 5000, the next time is 6000, and the next pass comes at the first frame after 6000.
// Interval sync runs only with the "interval" method, on its own timer.
void CBaseServer::StreamAndSync(uint64_t now)
{
    CNetObjectMgr* elements = m_NetMachines.GetNetObjectMgr();
    if (!elements)
        return;
    if (m_NextStreamTime < now)
    {
        m_NextStreamTime = now + m_Settings.m_StreamInterval;
        elements->BeginStreamingPass();
        for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
        {
            CNetMachine* client = m_NetMachines.Get(index);
            if (client && client->m_bJoined)
                ManageElements(client);
        }
        // Syncers are chosen only after every joined client's elements have been managed in this
        // pass.
        elements->FindSyncers();
    }
    if (m_Settings.m_SyncMethod == SYNC_METHOD_INTERVAL && m_NextSyncTime < now)
    {
        for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
        {
            CNetMachine* client = m_NetMachines.Get(index);
            if (client && client->m_bJoined)
                elements->SendSync(client, static_cast<ePacketPriority>(m_Settings.m_SyncPriority),
                                   static_cast<ePacketFlags>(m_Settings.m_SyncPacketFlags));
        }
        // The next sync time is set after the sends, from the same now.
        m_NextSyncTime = now + m_Settings.m_SyncInterval;
    }
}

bool CBaseServer::ReceiveDatagram(CNetSocket* socket)
{
    return m_QueryHandler.ReceiveDatagram(socket);
}

// The snapshot is rebuilt whole on each call, since both lists are cleared before refilling.
// Counts are cast to uint8_t, and maxplayers is at most 127 by ParseNetworkKeys. Each occupied
// slot except the console is listed, with its slot index as the player number.
void CBaseServer::RefreshQuerySnapshot()
{
    m_QueryHandler.UpdateSnapshot(
        [this](CQuerySnapshot& snapshot)
        {
            snapshot.SetGame(static_cast<uint8_t>(m_Settings.m_GameNumber));
            snapshot.SetGameName(CQuerySnapshot::GAME_NAME);
            snapshot.SetPassworded(m_Settings.m_Password.GetLength() > 0);
            snapshot.SetServerName(m_Settings.m_ServerName.c_str());
            snapshot.SetGameMode(m_Settings.m_GameMode.c_str());
            snapshot.SetMapName("");
            snapshot.SetPlayerCount(static_cast<uint8_t>(m_PlayerCount));
            snapshot.SetPlayerLimit(static_cast<uint8_t>(m_Settings.m_MaxPlayers));
            snapshot.ClearPlayers();
            for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
            {
                const CNetMachine* machine = m_NetMachines.Get(index);
                if (machine && !machine->m_bConsole)
                    snapshot.AddPlayer(static_cast<uint8_t>(index), machine->m_Name.c_str());
            }
            snapshot.ClearRules();
            for (const auto& rule : m_Rules)
                snapshot.AddRule(rule.first.c_str(), rule.second.c_str());
        });
}

void CBaseServer::OnProcess(const FrameTimeInfo& frame)
{
    // One argument: the frame delta in the timer's units.
    CArgumentArray arguments(1);
    arguments.AddNumber(frame.m_fFrameDelta);
    m_pOnProcess->Trigger(arguments);
}

// Lines that are empty, or MAX_LINE long or longer, are dropped without running. The rest run only
// as commands, never as chat.
void CBaseServer::ExecuteConsoleCommands()
{
    CCommandHandlers& commands = m_pResourceMgr->GetCommandHandlers();
    // Typed lines run in the console client's name.
    CNetMachine* console = m_pConsole.Get();
    m_pConsoleInput->GetQueue().Pump(
        [&commands, console](const std::string& line)
        {
            if (!line.empty() && line.size() < CCommandHandlers::MAX_LINE)
                commands.ConsoleCommandOnly(line.c_str(), console, true);
        });
}
} // namespace Zenthic3D
