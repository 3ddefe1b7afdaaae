// The game packet dispatch: the file verification gate, the elements clients make, the game actions and
// GTA IV's session packets, ahead of the generic dispatch.
#include <Server/CGTAServer.h>

#include <Server/CGTAMachine.h>

#include <Engine/Context.h>
#include <Multiplayer/GamePackets.h>
#include <Network/Packet.h>

namespace Zenthic3D
{
namespace
{
// Session replies: channel 0, priority low, reliable.
void SendControl(CNetMachine* client, Packet* packet)
{
    client->SendPacket(packet, PRIORITY_LOW, PACKET_RELIABLE, 0);
}

// What clients relay to each other: channel 2, priority low, unsequenced.
void SendRelay(CNetMachine* client, Packet* packet)
{
    client->SendPacket(packet, PRIORITY_LOW, PACKET_UNSEQUENCED, 2);
}

// The relayed part of a relay with or without a value in front.
tClientRelay& RelayOf(tClientRelay& relay)
{
    return relay;
}

tClientRelay& RelayOf(tClientValueRelay& relay)
{
    return relay.m_Relay;
}

bool IsNativeMultiplayerPacket(uint32_t packetType)
{
    return packetType == GAME_PACKET_CLIENT_RELAY || packetType == GAME_PACKET_SESSION_INFO ||
           packetType == GAME_PACKET_SESSION_INFO_REQUEST || packetType == GAME_PACKET_CLIENT_VALUE_RELAY;
}
} // namespace

void CGTAServer::ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload)
{
    auto* client = static_cast<CGTAMachine*>(GetNetMachines().GetMachineFromPeer(sender.m_pPeer));
    // A connect request only from a peer without a session; anything else only from one with a session.
    if (!client || packetType == GAME_PACKET_CONNECT)
    {
        if (!client && packetType == GAME_PACKET_CONNECT)
            CBaseServer::ProcessPacket(sender, packetType, payload);
        return;
    }
    // The digests once, and nothing else before them.
    if ((packetType == GAME_PACKET_FILE_VERIFICATION) == client->m_bFilesVerified)
        return;
    // The handlers may end the session: the machine is held until they return.
    Strong<CNetMachine> held = Strong<CNetMachine>::Retain(client);
    if (HandleGamePacket(sender, client, packetType, payload))
        CBaseServer::ProcessPacket(sender, packetType, payload);
}

bool CGTAServer::HandleGamePacket(const tPeerInfo& sender, CGTAMachine* client, uint32_t packetType,
                                  Stream* payload)
{
    if (packetType == GAME_PACKET_FILE_VERIFICATION)
        return HandleFileDigests(sender, client, payload);
    if (packetType == GAME_PACKET_CLIENT_VEHICLE || packetType == GAME_PACKET_CLIENT_PED)
    {
        m_pManager->GetPeer2PeerSystem().Process(client, packetType, payload);
        return true;
    }
    if (IsNativeMultiplayerPacket(packetType) && !m_GameSettings.m_bIVNativeMultiplayer)
        return false;
    return m_pManager->GetGameActions().Process(client, packetType, payload) &&
           HandleSessionPacket(client, packetType, payload);
}

bool CGTAServer::HandleFileDigests(const tPeerInfo& sender, CGTAMachine* client, Stream* payload)
{
    char address[128];
    if (!client->m_Address.ToString(address, sizeof(address)))
    {
        GetNetMachines().GetNetSystem()->Disconnect(sender.m_pPeer, REASON_BAD_ADDRESS);
        return false;
    }
    // A packet too short for the digests it announces cannot match the list either.
    tFileDigests digests;
    const CFileVerificationList::tEntry* mismatch = nullptr;
    if (!digests.Read(payload) || !m_FileVerification.Verify(digests.m_Digests, mismatch))
    {
        if (mismatch)
            GLogMessage(LOG_WARNING, "CONNECT: %s revoked connection [CRC CHECK FAILED - %s]", address,
                        mismatch->m_GamePath.c_str());
        else
            GLogMessage(LOG_WARNING, "CONNECT: %s revoked connection [CRC CHECK FAILED]", address);
        GetNetMachines().GetNetSystem()->Disconnect(sender.m_pPeer, REASON_FILE_VERIFICATION);
        return false;
    }
    client->m_bFilesVerified = true;
    return true;
}

bool CGTAServer::HandleSessionPacket(CGTAMachine* client, uint32_t packetType, Stream* payload)
{
    switch (packetType)
    {
    case GAME_PACKET_CLIENT_RELAY:
        return HandleRelay<tClientRelay>(client, payload);
    case GAME_PACKET_CLIENT_VALUE_RELAY:
        return HandleRelay<tClientValueRelay>(client, payload);
    case GAME_PACKET_SESSION_STATE:
    {
        tSessionState state;
        if (state.Read(payload))
        {
            client->m_SessionNumber = state.m_Number;
            client->m_SessionMode = state.m_Mode;
        }
        return true;
    }
    case GAME_PACKET_QUICK_MATCH_REQUEST:
        return HandleQuickMatchRequest(client, payload);
    case GAME_PACKET_SESSION_INFO:
        return HandleSessionInfo(client, payload);
    case GAME_PACKET_SESSION_INFO_REQUEST:
        return HandleSessionInfoRequest(client, payload);
    case GAME_PACKET_CAMERA_INTERIOR:
    {
        tCameraInterior interior;
        if (interior.Read(payload))
            client->StoreCameraInterior(interior.m_Value);
        return true;
    }
    case GAME_PACKET_SESSION_NUMBER:
    {
        tSessionNumber number;
        if (number.Read(payload))
        {
            client->m_bInSession = true;
            client->m_SessionNumber = number.m_Value;
        }
        return true;
    }
    default:
        return true;
    }
}

CGTAMachine* CGTAServer::FindClient(uint32_t index)
{
    return static_cast<CGTAMachine*>(GetNetMachines().Get(index));
}

template <class TRelay> bool CGTAServer::HandleRelay(CGTAMachine* client, Stream* payload)
{
    TRelay record;
    if (!record.Read(payload))
        return true;
    tClientRelay& relay = RelayOf(record);
    if (relay.m_Length == 0)
        return false;
    CGTAMachine* target = FindClient(relay.m_Index);
    if (!target)
        return true;
    if (client->IsInOtherSession(*target))
        return false;
    relay.m_Index = static_cast<uint16_t>(client->m_Index);
    SendRelay(target, NewGamePacket(record).Get());
    return true;
}

bool CGTAServer::HandleQuickMatchRequest(CGTAMachine* client, Stream* payload)
{
    tQuickMatchRequest request;
    if (!request.Read(payload))
        return true;
    if (m_GameSettings.m_IVGameMode != -1 && m_GameSettings.m_bIVNativeMultiplayer)
    {
        client->QuickMatch(m_GameSettings.m_IVGameMode, request.m_Value);
        return true;
    }
    client->m_SessionMode = -1;
    client->m_SessionNumber = request.m_Value;
    SendControl(client, NewGamePacket(tQuickMatchAnswer{request.m_Value}).Get());
    return true;
}

bool CGTAServer::HandleSessionInfo(CGTAMachine* client, Stream* payload)
{
    tSessionInfo info;
    // Fewer bytes than announced: the description is not taken.
    if (!info.Read(payload))
        return false;
    if (info.m_Flags & tSessionInfo::FLAG_PRESENT)
        client->StoreSessionInfo(info.m_Info);
    else
        client->ClearSessionInfo();
    return true;
}

bool CGTAServer::HandleSessionInfoRequest(CGTAMachine* client, Stream* payload)
{
    tSessionInfoRequest request;
    if (!request.Read(payload))
        return true;
    CGTAMachine* target = FindClient(request.m_Value);
    if (!target)
        return true;
    tSessionInfoAnswer answer;
    answer.m_Index = request.m_Value;
    if (target->m_bSessionInfoPresent)
    {
        answer.m_Info.m_Flags = tSessionInfo::FLAG_PRESENT;
        answer.m_Info.m_Info.assign(reinterpret_cast<const char*>(target->m_SessionInfo.data()),
                                    static_cast<size_t>(target->m_SessionInfoLength));
    }
    SendControl(client, NewGamePacket(answer).Get());
    return true;
}
} // namespace Zenthic3D
