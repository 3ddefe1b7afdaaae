// The session layer of the server: the handshake, the control packets of admitted clients, leaving,
// and chat.
#include <Server/CBaseServer.h>

#include <Engine/Context.h>
#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/GamePackets.h>
#include <Network/Packet.h>

#include <cstring>
#include <strings.h>

namespace Zenthic3D
{
namespace
{
constexpr uint32_t MAX_TEXT = 4096;
// A game client sends its connect request as soon as the transport connection stands.
constexpr std::chrono::seconds CONNECT_REQUEST_TIMEOUT{5};
constexpr uint16_t MAX_NAME_LENGTH = 31;
constexpr uint32_t RELAYED_CHAT_COLOUR = 1;

// Control traffic: channel 0, priority low, reliable.
bool SendTo(CNetMachine* client, Packet* packet)
{
    return client->SendPacket(packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
}

bool IsTextLength(const std::string& text, size_t minimum)
{
    return text.size() >= minimum && text.size() <= MAX_TEXT;
}

// A name shows in every player list and in the log: it must be well-formed UTF-8 without control
// characters (C0, DEL or C1), which could rewrite a terminal or split a log line.
bool IsPrintableName(const char* name)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    while (*bytes)
    {
        unsigned char lead = *bytes;
        if (lead < 0x80)
        {
            if (lead < 0x20 || lead == 0x7F)
                return false;
            ++bytes;
            continue;
        }
        int extra = lead >= 0xC2 && lead <= 0xDF   ? 1
                    : lead >= 0xE0 && lead <= 0xEF ? 2
                    : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                   : 0;
        if (extra == 0)
            return false;
        uint32_t code = lead & (0x3F >> extra);
        // A zero byte is no continuation byte, so the walk stops inside the text.
        for (int i = 1; i <= extra; ++i)
        {
            if ((bytes[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (bytes[i] & 0x3F);
        }
        bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code <= 0x9F)
            return false;
        bytes += extra + 1;
    }
    return true;
}

bool IsOlder(const uint32_t version[4], const int32_t minimum[4])
{
    for (int part = 0; part < 4; ++part)
    {
        if (version[part] != static_cast<uint32_t>(minimum[part]))
            return version[part] < static_cast<uint32_t>(minimum[part]);
    }
    return false;
}
} // namespace

CNetMachine* CBaseServer::NewMachine()
{
    return new CNetMachine(&m_NetMachines);
}

void CBaseServer::OnPlayerJoin(CNetMachine*) {}

void CBaseServer::OnPlayerJoined(CNetMachine*) {}

void CBaseServer::ManageElements(CNetMachine* client)
{
    CNetObjectMgr* elements = m_NetMachines.GetNetObjectMgr();
    if (!elements || !client->m_bJoined)
        return;
    elements->CreateObjectsAsNeeded(client, 0);
    elements->DeleteFarAwayStuff(client);
}

void CBaseServer::CreateConsole()
{
    Strong<CNetMachine> console(NewMachine());
    console->m_GameID = m_Settings.m_GameNumber;
    console->m_GameName = m_GamesList.GetName(m_Settings.m_GameNumber);
    console->m_Index = CNetMachines::CONSOLE_INDEX;
    console->m_bAdministrator = true;
    console->m_bConsole = true;
    console->m_Name = "Console";
    m_NetMachines.m_LocalIndex = CNetMachines::CONSOLE_INDEX;
    m_NetMachines.Set(CNetMachines::CONSOLE_INDEX, console.Get());
    m_pConsole = console;
}

bool CBaseServer::OnPlayerConnect(void* peer)
{
    CIPAddress address;
    char text[256] = {};
    m_NetSystem.GetIPAddress(peer, address);
    address.ToString(text, sizeof(text));
    GLogMessage(LOG_INFO, "CONNECT: %s is attempting to connect", text);
    m_PendingConnections.push_back({peer, std::chrono::steady_clock::now() + CONNECT_REQUEST_TIMEOUT});
    CArgumentArray arguments(1);
    arguments.AddString(text);
    bool prevented = false;
    m_pResourceMgr->GetEventHandlers().GetEventType("OnPlayerConnect")->Trigger(arguments, prevented);
    return !prevented;
}

void CBaseServer::ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload)
{
    CNetMachine* client = m_NetMachines.GetMachineFromPeer(sender.m_pPeer);
    // Only a connect request may come from a peer without a session, and only from one.
    if (!client)
    {
        if (packetType == GAME_PACKET_CONNECT)
        {
            ForgetPendingConnection(sender.m_pPeer);
            HandleConnectRequest(sender.m_pPeer, payload);
        }
        return;
    }
    // The handlers may end the session: the machine is held until they return.
    Strong<CNetMachine> held = Strong<CNetMachine>::Retain(client);
    switch (packetType)
    {
    case GAME_PACKET_READY:
        HandleReady(client);
        break;
    case GAME_PACKET_CHAT:
        HandleChat(client, payload);
        break;
    case GAME_PACKET_COMMAND:
        HandleCommand(client, payload);
        break;
    case GAME_PACKET_NETWORK_EVENT:
        m_pResourceMgr->GetNetworkHandlers().Receive(client, payload);
        break;
    case GAME_PACKET_LEAVE:
        HandleLeave(sender.m_pPeer, payload);
        break;
    case GAME_PACKET_KEY_EVENT:
        m_pResourceMgr->GetKeyBinds().ProcessKeyEvent(client, payload);
        break;
    case GAME_PACKET_SYNC:
        if (CNetObjectMgr* elements = m_NetMachines.GetNetObjectMgr())
        {
            elements->ReceiveSync(client, payload);
            if (m_Settings.m_SyncMethod == SYNC_METHOD_REPLAY)
                elements->SendSync(client, static_cast<ePacketPriority>(m_Settings.m_SyncPriority),
                                   static_cast<ePacketFlags>(m_Settings.m_SyncPacketFlags));
        }
        break;
    case GAME_PACKET_ELEMENTS_DELETED:
        if (CNetObjectMgr* elements = m_NetMachines.GetNetObjectMgr())
            elements->ReceiveDeleted(client, payload);
        break;
    case GAME_PACKET_SYNCER_CLAIM:
        if (CNetObjectMgr* elements = m_NetMachines.GetNetObjectMgr())
            elements->ReceiveSyncerClaim(client, payload);
        break;
    case GAME_PACKET_ELEMENTS_ENABLED:
    {
        // A missing byte counts as off.
        tElementsEnabled request;
        client->m_bElementsEnabled = request.Read(payload) && request.m_bEnabled;
        break;
    }
    default:
        break;
    }
}

bool CBaseServer::RefuseConnection(void* peer, uint32_t reason, const char* format, const char* subject)
{
    if (format)
        GLogMessage(LOG_WARNING, format, subject);
    m_NetSystem.Disconnect(peer, reason);
    return false;
}

void CBaseServer::HandleConnectRequest(void* peer, Stream* payload)
{
    CIPAddress address;
    char addressText[128];
    m_NetSystem.GetIPAddress(peer, address);
    if (!address.ToString(addressText, sizeof(addressText)))
    {
        RefuseConnection(peer, REASON_BAD_ADDRESS, nullptr, nullptr);
        return;
    }
    if (m_BanList.IsBanned(addressText))
    {
        RefuseConnection(peer, REASON_BANNED, "CONNECT: %s revoked connection [BANNED]", addressText);
        return;
    }
    // A short request is judged by the first field it lacks; what could not be read keeps its default.
    tConnectRequest request;
    request.Read(payload);
    if (request.m_Protocol != m_ProtocolVersion)
    {
        GLogMessage(LOG_WARNING, "CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", addressText,
                    static_cast<int>(request.m_Protocol));
        m_NetSystem.Disconnect(peer, REASON_UNSUPPORTED_CLIENT);
        return;
    }
    if (IsOlder(request.m_Version.data(), m_Settings.m_MinClientVersion))
    {
        RefuseConnection(peer, REASON_UNSUPPORTED_CLIENT,
                         "CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", addressText);
        return;
    }
    if (request.m_Read < tConnectRequest::READ_PASSWORD)
    {
        RefuseConnection(peer, REASON_WRONG_PASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]",
                         addressText);
        return;
    }
    if (m_Settings.m_Password.GetLength() > 0 &&
        !CheckPassword(address, request.m_Password.c_str(), addressText))
    {
        m_NetSystem.Disconnect(peer, REASON_WRONG_PASSWORD);
        return;
    }
    // The name is the text up to its first zero byte.
    std::string name(request.m_Name.c_str());
    if (request.m_Read < tConnectRequest::READ_NAME || request.m_Name.size() < 1 ||
        request.m_Name.size() > MAX_NAME_LENGTH || name.empty() || !IsPrintableName(name.c_str()))
    {
        RefuseConnection(peer, REASON_INVALID_NICKNAME, "CONNECT: %s revoked connection [INVALID NICKNAME]",
                         addressText);
        return;
    }
    if (request.m_Read < tConnectRequest::READ_GAME ||
        static_cast<int32_t>(request.m_Game) != m_Settings.m_GameNumber)
    {
        RefuseConnection(peer, REASON_WRONG_GAME, "CONNECT: %s revoked connection [WRONG GAME]",
                         name.c_str());
        return;
    }
    if (!m_Settings.m_bDuplicateNames && IsNameInUse(name.c_str()))
    {
        RefuseConnection(peer, REASON_NICKNAME_IN_USE, "CONNECT: %s revoked connection [NICKNAME IN USE]",
                         name.c_str());
        return;
    }
    if (m_PlayerCount >= static_cast<size_t>(std::max(m_Settings.m_MaxPlayers, 0)) ||
        m_NetMachines.FindFreeClientSlot() < 0)
    {
        RefuseConnection(peer, REASON_SERVER_FULL, "CONNECT: %s revoked connection [SERVER FULL]",
                         name.c_str());
        return;
    }
    AdmitClient(peer, name.c_str(), request.m_Game);
}

bool CBaseServer::CheckPassword(const CIPAddress& address, const char* password, const char* addressText)
{
    uint32_t key = 0;
    memcpy(&key, address.m_IPv4, sizeof(key));
    auto now = CPasswordBackOff::Clock::now();
    if (m_PasswordBackOff.IsBackingOff(key, now))
    {
        GLogMessage(LOG_WARNING, "CONNECT: %s revoked connection [WRONG PASSWORD] (retried too soon)",
                    addressText);
        return false;
    }
    if (!m_Settings.m_Password.Verify(password))
    {
        m_PasswordBackOff.RecordFailure(key, now);
        GLogMessage(LOG_WARNING, "CONNECT: %s revoked connection [WRONG PASSWORD]", addressText);
        return false;
    }
    m_PasswordBackOff.RecordSuccess(key);
    return true;
}

void CBaseServer::AdmitClient(void* peer, const char* name, uint8_t game)
{
    int32_t slot = m_NetMachines.FindFreeClientSlot();
    Strong<CNetMachine> client(NewMachine());
    m_NetMachines.Set(static_cast<size_t>(slot), client.Get());
    client->m_pPeer = peer;
    client->m_GameID = game;
    client->m_GameName = m_GamesList.GetName(game);
    client->m_Index = slot;
    m_NetSystem.GetIPAddress(peer, client->m_Address);
    client->m_Name = name;
    client->m_bElementsEnabled = false;
    ++m_PlayerCount;
    m_Masterlist.PlayerJoined(*client);
    CArgumentArray arguments(1);
    arguments.AddObject(client.Get());
    m_pResourceMgr->GetEventHandlers().GetEventType("OnPlayerJoin")->Trigger(arguments);
    OnPlayerJoin(client.Get());
    // A handler may have sent the client away already.
    if (client->m_Index == slot)
        SendSessionPackets(client.Get());
}

void CBaseServer::SendSessionPackets(CNetMachine* client)
{
    tConfigVars variables;
    variables.m_Variables.reserve(m_ConfigVariables.size());
    for (const auto& entry : m_ConfigVariables)
        variables.m_Variables.push_back(entry.second);
    if (Strong<Packet> packet = NewGamePacket(variables))
        SendTo(client, packet.Get());

    tSessionAccepted accepted;
    accepted.m_MachineIndex = client->m_Index;
    accepted.m_HttpPort = m_Settings.m_HTTPPort;
    accepted.m_HttpUrl = m_Settings.m_HTTPURL;
    accepted.m_SyncInterval = m_Settings.m_SyncInterval;
    accepted.m_SyncMethod = m_Settings.m_SyncMethod;
    SendTo(client, NewGamePacket(accepted).Get());
    SendGameMode(client);
    SendServerName(client);

    tMachinesAdded added;
    added.m_Machines.push_back(client->GetRecord());
    Strong<Packet> addedPacket = NewGamePacket(added);
    tSessionStart start;
    start.m_PlayerLimit = static_cast<uint16_t>(m_Settings.m_MaxPlayers);
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* machine = m_NetMachines.Get(index);
        if (!machine)
            continue;
        if (machine != client && addedPacket)
            SendTo(machine, addedPacket.Get());
        start.m_Machines.push_back(machine->GetRecord());
        start.m_Machines.back().m_Index = static_cast<int32_t>(index);
    }
    if (Strong<Packet> packet = NewGamePacket(start))
        SendTo(client, packet.Get());
}

void CBaseServer::HandleReady(CNetMachine* client)
{
    client->m_bJoined = true;
    client->m_bElementsEnabled = true;
    SendTo(client, NewGamePacket(m_pResourceMgr->GetRunningResources()).Get());
    OnPlayerJoined(client);
    CArgumentArray arguments(1);
    arguments.AddObject(client);
    m_pResourceMgr->GetEventHandlers().GetEventType("OnPlayerJoined")->Trigger(arguments);
    client->SendPlayer();
    SendTo(client, NewGamePacket(tJoinComplete{}).Get());
}

void CBaseServer::HandleChat(CNetMachine* client, Stream* payload)
{
    tClientChat chat;
    if (!chat.Read(payload) || !IsTextLength(chat.m_Text, 1) || chat.m_Text[0] == '\0')
        return;
    UserChat(client, chat.m_Text.data(), chat.m_Text.size());
}

void CBaseServer::HandleCommand(CNetMachine* client, Stream* payload)
{
    tClientCommand request;
    if (!request.Read(payload) || !IsTextLength(request.m_Command, 1) ||
        !IsTextLength(request.m_Parameters, 0))
        return;
    std::string& command = request.m_Command;
    std::string& parameters = request.m_Parameters;
    // The handlers see texts that end at their first zero byte.
    command.resize(strlen(command.c_str()));
    parameters.resize(strlen(parameters.c_str()));
    CArgumentArray arguments(3);
    arguments.AddObject(client);
    arguments.AddString(command.c_str());
    arguments.AddString(parameters.c_str());
    bool prevented = false;
    m_pResourceMgr->GetEventHandlers().GetEventType("OnPlayerCommand")->Trigger(arguments, prevented);
    if (prevented || parameters.size() >= CCommandHandlers::MAX_LINE)
        return;
    m_pResourceMgr->GetCommandHandlers().Trigger(command.c_str(), parameters.c_str(), client,
                                                 client->m_bAdministrator);
}

void CBaseServer::HandleLeave(void* peer, Stream* payload)
{
    tLeaveRequest request;
    request.Read(payload);
    uint32_t reason = request.m_Reason.value_or(REASON_LEAVE_WITHOUT_REASON);
    OnPlayerDisconnect(peer, reason);
    m_NetSystem.Disconnect(peer, reason);
}

void CBaseServer::ForgetPendingConnection(void* peer)
{
    for (auto pending = m_PendingConnections.begin(); pending != m_PendingConnections.end(); ++pending)
    {
        if (pending->m_pPeer == peer)
        {
            m_PendingConnections.erase(pending);
            return;
        }
    }
}

void CBaseServer::ExpirePendingConnections()
{
    auto now = std::chrono::steady_clock::now();
    size_t expired = 0;
    for (; expired < m_PendingConnections.size() && m_PendingConnections[expired].m_Deadline <= now;
         ++expired)
    {
        void* peer = m_PendingConnections[expired].m_pPeer;
        CIPAddress address;
        char text[128] = {};
        m_NetSystem.GetIPAddress(peer, address);
        address.ToString(text, sizeof(text));
        RefuseConnection(peer, REASON_UNSUPPORTED_CLIENT,
                         "CONNECT: %s revoked connection [NO CONNECT REQUEST]", text);
    }
    m_PendingConnections.erase(m_PendingConnections.begin(),
                               m_PendingConnections.begin() + static_cast<std::ptrdiff_t>(expired));
}

void CBaseServer::OnPlayerDisconnect(void* peer, uint32_t reason)
{
    ForgetPendingConnection(peer);
    // A peer the handshake refused has no session: its report, whatever the reason, changes nothing.
    // Every admitted client is torn down, also when it leaves with the "nickname in use" reason.
    Strong<CNetMachine> client = Strong<CNetMachine>::Retain(m_NetMachines.GetMachineFromPeer(peer));
    if (!client)
        return;
    CArgumentArray arguments(2);
    arguments.AddObject(client.Get());
    arguments.AddNumber(static_cast<int32_t>(reason));
    m_pResourceMgr->GetEventHandlers().GetEventType("OnPlayerQuit")->Trigger(arguments);
    if (CNetObjectMgr* elements = m_NetMachines.GetNetObjectMgr())
        elements->OnMachineLeft(client.Get());
    if (m_PlayerCount > 0)
        --m_PlayerCount;
    int32_t index = client->m_Index;
    m_Masterlist.PlayerLeft(index);
    client->m_Index = CNetMachine::INVALID_CLIENT_ID;
    // The transport gives the peer to the next connection: a script that kept this client must not reach it.
    client->m_pPeer = nullptr;
    m_NetMachines.Set(static_cast<size_t>(index), nullptr);
    m_NetMachines.Broadcast(NewGamePacket(tMachinesRemoved{{index}}).Get());
}

bool CBaseServer::IsNameInUse(const char* name) const
{
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        const CNetMachine* machine = m_NetMachines.Get(index);
        if (machine && strcasecmp(machine->m_Name.c_str(), name) == 0)
            return true;
    }
    return false;
}

namespace
{
// The game mode or the server name, to one client or to everyone.
template <class TText> void SendText(CNetMachines& machines, CNetMachine* client, const std::string& text)
{
    TText record;
    record.m_Text = text;
    Strong<Packet> packet = NewGamePacket(record);
    if (client)
        SendTo(client, packet.Get());
    else
        machines.Broadcast(packet.Get());
}
} // namespace

void CBaseServer::SendGameMode(CNetMachine* client)
{
    SendText<tGameMode>(m_NetMachines, client, m_Settings.m_GameMode);
}

void CBaseServer::SendServerName(CNetMachine* client)
{
    SendText<tServerName>(m_NetMachines, client, m_Settings.m_ServerName);
}

void CBaseServer::UserChat(CNetMachine* client, const char* text, size_t length)
{
    if (!client)
        return;
    CArgumentArray arguments(2);
    arguments.AddObject(client);
    arguments.AddString(text, length);
    bool prevented = false;
    m_pResourceMgr->GetEventHandlers().GetEventType("OnPlayerChat")->Trigger(arguments, prevented);
    if (prevented)
        return;
    std::string line = client->m_Name + ": " + std::string(text, strnlen(text, length));
    GLogMessage(LOG_INFO, "%s", line.c_str());
    SendChat(nullptr, line.data(), line.size(), RELAYED_CHAT_COLOUR);
}

namespace
{
Strong<Packet> NewChatPacket(const char* text, size_t length, uint32_t colour)
{
    tChat chat;
    chat.m_Colour = colour;
    chat.m_Text.assign(text, length);
    return NewGamePacket(chat);
}
} // namespace

void CBaseServer::SendChat(CNetMachine* client, const char* text, size_t length, uint32_t colour)
{
    Strong<Packet> packet = NewChatPacket(text, length, colour);
    if (client)
        SendTo(client, packet.Get());
    else
        m_NetMachines.Broadcast(packet.Get());
}

void CBaseServer::SendChatExcept(CNetMachine* client, const char* text, size_t length, uint32_t colour)
{
    Strong<Packet> packet = NewChatPacket(text, length, colour);
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* machine = m_NetMachines.Get(index);
        if (machine && machine != client)
            SendTo(machine, packet.Get());
    }
}
} // namespace Zenthic3D
