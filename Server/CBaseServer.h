// The generic server: configuration, the frame loop, the quit request, rules and variables.
// One instance, made by the entry and owned by it until shutdown.
#pragma once

#include <Multiplayer/CNetGamesList.h>
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/CRampartGameProtocolHandler.h>
#include <Server/CBanList.h>
#include <Server/CConsoleInput.h>
#include <Server/CFrameTimer.h>
#include <Server/CMasterlistAnnouncer.h>
#include <Server/CPasswordBackOff.h>
#include <Server/CRConServer.h>
#include <Server/CServerSettings.h>

#include <Engine/CLockable.h>
#include <Engine/Signalable.h>
#include <Network/CENetSystem.h>
#include <Network/CHTTPMgr.h>
#include <Network/CHttpServer.h>
#include <Network/CNetCompatibilityShim.h>

#include <Server/CServerResourceMgr.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Zenthic3D
{
class CServerConfiguration;

class CBaseServer : public CNetCompatibilityShim
{
public:
    static constexpr uint32_t PROTOCOL_VERSION = 29;

    CBaseServer();
    ~CBaseServer() override;
    CBaseServer(const CBaseServer&) = delete;
    CBaseServer& operator=(const CBaseServer&) = delete;

    // Reads the general keys; false (after logging why) ends start-up.
    virtual bool ParseConfig(const CServerConfiguration& config);

    // Opens the game host on the configured bind address and port.
    bool StartHost();
    // The remote console, when enabled; false when it is enabled and cannot listen.
    bool StartRemoteConsole();
    // The HTTP server for client files, when enabled and not yet running; false when it is enabled
    // and cannot listen or start its thread.
    bool StartHttpServer();
    void InitialiseFrameTimer() { m_FrameTimer.Initialise(); }
    // Runs frames until a quit is requested.
    void MainLoop();
    // One frame of the loop, without its console commands and its sleep; false once a quit is requested.
    bool RunFrame();
    // Ends the loop at its next quit check (console commands, scripts).
    void RequestQuit();
    // The reader of typed console lines; the entry owns the thread.
    std::unique_ptr<Thread> StartInputThread() { return CConsoleInput::StartThread(m_pConsoleInput); }
    // Drops typed lines that have not run yet.
    void ClearConsoleQueue() { m_pConsoleInput->GetQueue().Clear(); }
    // A typed line, as the console types it: "/command parameters" or chat.
    bool ConsoleCommand(const char* line);
    // Starts the resources named in the configuration, in order, and logs the summary.
    void StartConfiguredResources();
    // Runs each complete line of "/commandline.txt" as a typed line; a missing file is no error.
    void RunCommandFile();
    // Raises "OnServerStart": the start sequence is complete.
    void TriggerServerStart();
    Signalable& GetQuitEvent() { return m_QuitEvent; }

    // Replaces the value of the rule of exactly that name, or appends the rule.
    void SetRule(const char* name, const char* value);
    const std::vector<std::pair<std::string, std::string>>& GetRules() const { return m_Rules; }
    // Variables are keyed by the lower-cased name.
    void SetConfigVariable(const char* name, const char* value);
    const std::pair<std::string, std::string>* FindConfigVariable(const char* name) const;

    CServerSettings& GetSettings() { return m_Settings; }
    const CServerSettings& GetSettings() const { return m_Settings; }
    CENetSystem& GetNetSystem() { return m_NetSystem; }
    uint32_t GetProtocolVersion() const { return m_ProtocolVersion; }
    // The configured game's id text, such as "gta:iii".
    const char* GetGameName() const { return m_GamesList.GetName(m_Settings.m_GameNumber); }
    CServerResourceMgr& GetResourceMgr() { return *m_pResourceMgr; }
    CHTTPMgr& GetHTTPMgr() { return m_HTTPMgr; }
    size_t GetPlayerCount() const { return m_PlayerCount; }
    CNetMachines& GetNetMachines() { return m_NetMachines; }
    CBanList& GetBanList() { return m_BanList; }
    CHttpServer& GetHttpServer() { return m_HttpServer; }
    // Cut to 63 bytes; every client is told.
    void SetServerName(const char* name);
    void SetGameMode(const char* gameMode);
    CNetMachine* GetConsole() const { return m_pConsole.Get(); }
    // The console client in slot 255, in whose name typed lines run.
    void CreateConsole();

    // Session layer: the transport's callbacks.
    bool OnPlayerConnect(void* peer) override;
    void ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload) override;
    void OnPlayerDisconnect(void* peer, uint32_t reason) override;
    // Server-browser queries on the game port.
    bool ReceiveDatagram(CNetSocket* socket) override;
    bool IsNameInUse(const char* name) const;
    // To that client (nothing for the console), or with none to everyone.
    void SendGameMode(CNetMachine* client);
    void SendServerName(CNetMachine* client);

    // Chat from a client, or from the console's "say".
    void UserChat(CNetMachine* client, const char* text, size_t length);
    void SendChat(CNetMachine* client, const char* text, size_t length, uint32_t colour);
    void SendChatExcept(CNetMachine* client, const char* text, size_t length, uint32_t colour);

protected:
    void SetProtocolVersion(uint32_t version) { m_ProtocolVersion = version; }
    // Stops serving the network and the console and stops every resource; safe to repeat.
    void Shutdown();
    virtual CNetMachine* NewMachine();
    // The game's hooks around a client's join.
    virtual void OnPlayerJoin(CNetMachine* client);
    virtual void OnPlayerJoined(CNetMachine* client);
    // The game's work of one frame; the base raises "OnProcess" with the frame delta.
    virtual void OnProcess(const FrameTimeInfo& frame);
    // Creates what the joined client needs now and deletes what it no longer needs.
    virtual void ManageElements(CNetMachine* client);

private:
    bool OpenLogFile(const CServerConfiguration& config);
    // Points the client-file handler at the folder client files are written to.
    void PrepareWebRoot();
    bool ParseNetworkKeys(const CServerConfiguration& config);
    void ParseSyncKeys(const CServerConfiguration& config);
    void ParseNamedPairs(const CServerConfiguration& config, const char* element, const char* kind,
                         void (CBaseServer::*apply)(const char*, const char*));
    bool ParseWorldKeys(const CServerConfiguration& config);
    void ParseScriptLimits(const CServerConfiguration& config);
    // The native modules of the "modules" list, before the script machines define their classes.
    void LoadModules(const CServerConfiguration& config);
    bool LoadResources(const CServerConfiguration& config);
    void CreateEventTypes();
    void RegisterConsoleCommands();
    void CreateScriptMachines();
    // The handshake: every refusal logs why and disconnects the peer with its reason.
    void HandleConnectRequest(void* peer, Stream* payload);
    bool RefuseConnection(void* peer, uint32_t reason, const char* format, const char* subject);
    // The join password against the stored hash, unless the address is backing off from a wrong one;
    // logs a refusal.
    bool CheckPassword(const CIPAddress& address, const char* password, const char* addressText);
    void AdmitClient(void* peer, const char* name, uint8_t game);
    void SendSessionPackets(CNetMachine* client);
    void HandleReady(CNetMachine* client);
    void HandleChat(CNetMachine* client, Stream* payload);
    void HandleCommand(CNetMachine* client, Stream* payload);
    void HandleLeave(void* peer, Stream* payload);
    void ForgetPendingConnection(void* peer);
    // Sends away transport connections that have not asked to join in time.
    void ExpirePendingConnections();
    void ExecuteConsoleCommands();
    // The streaming pass and the interval sync, each at its own interval.
    void StreamAndSync(uint64_t now);
    void RefreshQuerySnapshot();

    CENetSystem m_NetSystem;
    CRampartGameProtocolHandler m_QueryHandler;
    // The folder resource loading fills with client files, wherever the server was started from.
    CHttpServer m_HttpServer;
    CRConServer m_RConServer{this, m_HttpServer.GetRequestHandler()};
    std::unique_ptr<CServerResourceMgr> m_pResourceMgr;
    // The script machines serve the manager's registry: declared after it, they go before it.
    std::unique_ptr<CScriptingVM> m_pLuaScripting;
    std::unique_ptr<CScriptingVM> m_pJSScripting;
    std::unique_ptr<CScriptingVM> m_pSqScripting;
    // Requests hold script functions: they go before the script machines.
    CHTTPMgr m_HTTPMgr;
    // Machines go before the script machines whose values they may carry.
    CNetGamesList m_GamesList;
    CNetMachines m_NetMachines;
    Strong<CNetMachine> m_pConsole;
    CEventType* m_pOnProcess = nullptr;
    // Names from the configuration's resource list, started once start-up is complete.
    std::vector<std::string> m_ResourcesToStart;
    std::shared_ptr<CConsoleInput> m_pConsoleInput = std::make_shared<CConsoleInput>();
    CServerSettings m_Settings;
    uint32_t m_ProtocolVersion = 0;
    std::vector<std::pair<std::string, std::string>> m_Rules;
    CBanList m_BanList;
    CPasswordBackOff m_PasswordBackOff;
    std::unordered_map<uint32_t, std::pair<std::string, std::string>> m_ConfigVariables;
    // Clients admitted by the handshake, joined or not.
    size_t m_PlayerCount = 0;
    struct tPendingConnection
    {
        void* m_pPeer;
        std::chrono::steady_clock::time_point m_Deadline;
    };
    // Transport connections that have not sent their connect request yet, oldest first.
    std::vector<tPendingConnection> m_PendingConnections;
    // The server listing's connection, stepped each frame while "serverbrowser" is on.
    CMasterlistAnnouncer m_Masterlist{this};
    CFrameTimer m_FrameTimer;
    uint64_t m_NextStreamTime = 0;
    uint64_t m_NextSyncTime = 0;
    CLockable m_ServerLock;
    Signalable m_QuitEvent;
    bool m_bQuit = false;
};

extern CBaseServer* g_pServer;
} // namespace Zenthic3D
