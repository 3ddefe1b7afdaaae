// The session layer of the server: the handshake, the control packets of admitted clients, leaving,
// and chat.
#include "CBaseServer.h"

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>
#include <Engine/CUnlimitedStream.h>
#include <Engine/Context.h>
#include <Network/GamePacketTypes.h>
#include <Network/Packet.h>

#include <cstring>
#include <strings.h>

using namespace Zenthic3D;

namespace
{
enum eDisconnectReason : uint32_t
{
    REASON_SERVER_FULL = 1,
    REASON_UNSUPPORTED_CLIENT = 2,
    REASON_WRONG_GAME = 3,
    REASON_WRONG_PASSWORD = 4,
    REASON_LEAVE_WITHOUT_REASON = 6,
    REASON_BANNED = 7,
    REASON_BAD_ADDRESS = 8,
    REASON_INVALID_NICKNAME = 9,
    REASON_NICKNAME_IN_USE = 12,
};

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

// A text of 1 to `maximum` bytes announced by a 32-bit length; false when it is out of range or short.
bool ReadSizedText(CBinaryReader& reader, Stream* stream, uint32_t minimum, std::string& text)
{
    uint32_t length = 0;
    if (!reader.ReadUInt32(length) || length < minimum || length > MAX_TEXT)
        return false;
    text.resize(length);
    return stream->Read(text.data(), length) == length;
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
    GGlobal::m_pContext->Log("CONNECT: %s is attempting to connect", text);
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
    case GAME_PACKET_ELEMENTS_ENABLED:
    {
        uint8_t enabled = 0;
        CBinaryReader(payload).ReadUInt8(enabled);
        client->m_bElementsEnabled = enabled != 0;
        break;
    }
    default:
        break;
    }
}

bool CBaseServer::RefuseConnection(void* peer, uint32_t reason, const char* format, const char* subject)
{
    if (format)
        GGlobal::m_pContext->LogWarn(format, subject);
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
    CBinaryReader reader(payload);
    uint32_t protocol = 0;
    reader.ReadUInt32(protocol);
    if (protocol != m_ProtocolVersion)
    {
        GGlobal::m_pContext->LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", addressText,
                                     static_cast<int>(protocol));
        m_NetSystem.Disconnect(peer, REASON_UNSUPPORTED_CLIENT);
        return;
    }
    uint32_t version[4] = {};
    for (uint32_t& part : version)
        reader.ReadUInt32(part);
    if (IsOlder(version, m_Settings.m_MinClientVersion))
    {
        RefuseConnection(peer, REASON_UNSUPPORTED_CLIENT,
                         "CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", addressText);
        return;
    }
    std::string password;
    if (!reader.ReadString(password))
    {
        RefuseConnection(peer, REASON_WRONG_PASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]",
                         addressText);
        return;
    }
    if (m_Settings.m_Password.GetLength() > 0 && !CheckPassword(address, password.c_str(), addressText))
    {
        m_NetSystem.Disconnect(peer, REASON_WRONG_PASSWORD);
        return;
    }
    uint16_t nameLength = 0;
    reader.ReadUInt16(nameLength);
    char name[256] = {};
    if (nameLength < 1 || nameLength > MAX_NAME_LENGTH || payload->Read(name, nameLength) != nameLength ||
        !name[0] || !IsPrintableName(name))
    {
        RefuseConnection(peer, REASON_INVALID_NICKNAME, "CONNECT: %s revoked connection [INVALID NICKNAME]",
                         addressText);
        return;
    }
    uint8_t game = 0;
    if (!reader.ReadUInt8(game) || static_cast<int32_t>(game) != m_Settings.m_GameNumber)
    {
        RefuseConnection(peer, REASON_WRONG_GAME, "CONNECT: %s revoked connection [WRONG GAME]", name);
        return;
    }
    if (!m_Settings.m_bDuplicateNames && IsNameInUse(name))
    {
        RefuseConnection(peer, REASON_NICKNAME_IN_USE, "CONNECT: %s revoked connection [NICKNAME IN USE]",
                         name);
        return;
    }
    if (m_PlayerCount >= static_cast<size_t>(std::max(m_Settings.m_MaxPlayers, 0)) ||
        m_NetMachines.FindFreeClientSlot() < 0)
    {
        RefuseConnection(peer, REASON_SERVER_FULL, "CONNECT: %s revoked connection [SERVER FULL]", name);
        return;
    }
    AdmitClient(peer, name, game);
}

bool CBaseServer::CheckPassword(const CIPAddress& address, const char* password, const char* addressText)
{
    uint32_t key = 0;
    memcpy(&key, address.m_IPv4, sizeof(key));
    auto now = CPasswordBackOff::Clock::now();
    if (m_PasswordBackOff.IsBackingOff(key, now))
    {
        GGlobal::m_pContext->LogWarn("CONNECT: %s revoked connection [WRONG PASSWORD] (retried too soon)",
                                     addressText);
        return false;
    }
    if (!m_Settings.m_Password.Verify(password))
    {
        m_PasswordBackOff.RecordFailure(key, now);
        GGlobal::m_pContext->LogWarn("CONNECT: %s revoked connection [WRONG PASSWORD]", addressText);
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
    Strong<Packet> variables(new Packet(GAME_PACKET_CONFIG_VARS));
    CBinaryWriter variablesWriter(variables.Get());
    variablesWriter.WriteUInt16(static_cast<uint16_t>(m_ConfigVariables.size()));
    for (const auto& entry : m_ConfigVariables)
    {
        Strong<CUnlimitedStream> record(new CUnlimitedStream());
        CBinaryWriter recordWriter(record.Get());
        recordWriter.WriteString(entry.second.first);
        recordWriter.WriteString(entry.second.second);
        variablesWriter.WriteCount(static_cast<uint32_t>(record->GetLength()));
        variables->Write(record->GetData(), static_cast<size_t>(record->GetLength()));
    }
    SendTo(client, variables.Get());

    Strong<Packet> accepted(new Packet(GAME_PACKET_SESSION_ACCEPTED));
    CBinaryWriter acceptedWriter(accepted.Get());
    acceptedWriter.WriteInt32(client->m_Index);
    acceptedWriter.WriteUInt16(m_Settings.m_HTTPPort);
    acceptedWriter.WriteString(m_Settings.m_HTTPURL);
    acceptedWriter.WriteUInt16(m_Settings.m_SyncInterval);
    acceptedWriter.WriteUInt8(0);
    acceptedWriter.WriteUInt8(m_Settings.m_SyncMethod);
    SendTo(client, accepted.Get());
    SendGameMode(client);
    SendServerName(client);

    Strong<Packet> added(new Packet(GAME_PACKET_MACHINE_ADDED));
    CBinaryWriter addedWriter(added.Get());
    bool addedWritten =
        addedWriter.WriteUInt16(1) && addedWriter.WriteInt32(client->m_Index) && client->Write(added.Get());
    Strong<Packet> start(new Packet(GAME_PACKET_SESSION_START));
    Strong<CUnlimitedStream> records(new CUnlimitedStream());
    uint16_t count = 0;
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* machine = m_NetMachines.Get(index);
        if (!machine)
            continue;
        ++count;
        if (machine != client && addedWritten)
            SendTo(machine, added.Get());
        CBinaryWriter(records.Get()).WriteInt32(static_cast<int32_t>(index));
        machine->Write(records.Get());
    }
    CBinaryWriter startWriter(start.Get());
    startWriter.WriteUInt16(count);
    startWriter.WriteUInt16(static_cast<uint16_t>(m_Settings.m_MaxPlayers));
    start->Write(records->GetData(), static_cast<size_t>(records->GetLength()));
    SendTo(client, start.Get());
}

void CBaseServer::HandleReady(CNetMachine* client)
{
    client->m_bJoined = true;
    client->m_bElementsEnabled = true;
    Strong<Packet> resources(new Packet(GAME_PACKET_RESOURCES_STARTED));
    if (m_pResourceMgr->WriteRunningResources(resources.Get()))
        SendTo(client, resources.Get());
    OnPlayerJoined(client);
    CArgumentArray arguments(1);
    arguments.AddObject(client);
    m_pResourceMgr->GetEventHandlers().GetEventType("OnPlayerJoined")->Trigger(arguments);
    client->SendPlayer();
    Strong<Packet> complete(new Packet(GAME_PACKET_JOIN_COMPLETE));
    SendTo(client, complete.Get());
}

void CBaseServer::HandleChat(CNetMachine* client, Stream* payload)
{
    CBinaryReader reader(payload);
    std::string text;
    if (!ReadSizedText(reader, payload, 1, text) || text[0] == '\0')
        return;
    UserChat(client, text.data(), text.size());
}

void CBaseServer::HandleCommand(CNetMachine* client, Stream* payload)
{
    CBinaryReader reader(payload);
    std::string command, parameters;
    if (!ReadSizedText(reader, payload, 1, command) || !ReadSizedText(reader, payload, 0, parameters))
        return;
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
    uint32_t reason = REASON_LEAVE_WITHOUT_REASON;
    if (!CBinaryReader(payload).ReadUInt32(reason))
        reason = REASON_LEAVE_WITHOUT_REASON;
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
    if (m_PlayerCount > 0)
        --m_PlayerCount;
    int32_t index = client->m_Index;
    client->m_Index = CNetMachine::INVALID_CLIENT_ID;
    // The transport gives the peer to the next connection: a script that kept this client must not reach it.
    client->m_pPeer = nullptr;
    m_NetMachines.Set(static_cast<size_t>(index), nullptr);
    Strong<Packet> removed(new Packet(GAME_PACKET_MACHINE_REMOVED));
    CBinaryWriter writer(removed.Get());
    writer.WriteUInt16(1);
    writer.WriteInt32(index);
    m_NetMachines.Broadcast(removed.Get());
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
// A packet holding one text of the binary writer's format: the game mode or the server name.
void SendText(CNetMachines& machines, CNetMachine* client, uint32_t packetType, const std::string& text)
{
    Strong<Packet> packet(new Packet(packetType));
    CBinaryWriter(packet.Get()).WriteString(text);
    if (client)
        SendTo(client, packet.Get());
    else
        machines.Broadcast(packet.Get());
}
} // namespace

void CBaseServer::SendGameMode(CNetMachine* client)
{
    SendText(m_NetMachines, client, GAME_PACKET_GAME_MODE, m_Settings.m_GameMode);
}

void CBaseServer::SendServerName(CNetMachine* client)
{
    SendText(m_NetMachines, client, GAME_PACKET_SERVER_NAME, m_Settings.m_ServerName);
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
    GGlobal::m_pContext->Log("%s", line.c_str());
    SendChat(nullptr, line.data(), line.size(), RELAYED_CHAT_COLOUR);
}

namespace
{
Packet* NewChatPacket(const char* text, size_t length, uint32_t colour)
{
    auto* packet = new Packet(GAME_PACKET_CHAT);
    CBinaryWriter writer(packet);
    writer.WriteUInt32(static_cast<uint32_t>(length));
    writer.WriteUInt32(colour);
    packet->Write(text, length);
    return packet;
}
} // namespace

void CBaseServer::SendChat(CNetMachine* client, const char* text, size_t length, uint32_t colour)
{
    Strong<Packet> packet(NewChatPacket(text, length, colour));
    if (client)
        SendTo(client, packet.Get());
    else
        m_NetMachines.Broadcast(packet.Get());
}

void CBaseServer::SendChatExcept(CNetMachine* client, const char* text, size_t length, uint32_t colour)
{
    Strong<Packet> packet(NewChatPacket(text, length, colour));
    for (size_t index = 0; index < CNetMachines::SLOT_COUNT; ++index)
    {
        CNetMachine* machine = m_NetMachines.Get(index);
        if (machine && machine != client)
            SendTo(machine, packet.Get());
    }
}
