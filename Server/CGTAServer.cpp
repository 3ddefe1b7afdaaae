#include <Server/CGTAServer.h>

#include <Server/CServerConfiguration.h>

#include <Engine/Context.h>
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/GamePacketTypes.h>

namespace Zenthic3D
{
CGTAServer::CGTAServer()
{
    SetProtocolVersion(PROTOCOL_VERSION);
    SetRule("Version", VERSION);
    m_pManager = std::make_unique<CGTAServerManager>(this);
}

CGTAServer::~CGTAServer()
{
    Shutdown();
    m_pManager.reset();
}

void CGTAServer::ManageElements(CNetMachine* client)
{
    m_pManager->CreateObjectsAsNeeded(client, ELEMENT_VEHICLE);
    if (client->m_bJoined)
        CBaseServer::ManageElements(client);
}

void CGTAServer::ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload)
{
    if (CNetMachine* client = GetNetMachines().GetMachineFromPeer(sender.m_pPeer))
    {
        // Script handlers may end the session: the machine is held until they return.
        Strong<CNetMachine> held = Strong<CNetMachine>::Retain(client);
        if (packetType == GAME_PACKET_CLIENT_VEHICLE || packetType == GAME_PACKET_CLIENT_PED)
            m_pManager->GetPeer2PeerSystem().Process(client, packetType, payload);
        else if (!m_pManager->GetGameActions().Process(client, packetType, payload))
            return;
    }
    CBaseServer::ProcessPacket(sender, packetType, payload);
}

bool CGTAServer::ParseConfig(const CServerConfiguration& config)
{
    if (!CBaseServer::ParseConfig(config))
        return false;
    m_GameSettings.m_bSyncLocalEntities = config.GetBoolValue("synclocalentities", false);
    m_GameSettings.m_PickupStreamInDistance = config.GetFloatValue("pickupstreamindistance", 50.0f);
    m_GameSettings.m_PickupStreamOutDistance = config.GetFloatValue("pickupstreamoutdistance", 100.0f);

    // Only the games this server can run have a colour file.
    const char* colourFile = CVehicleColours::GetFileName(GetSettings().m_GameNumber);
    if (!colourFile || !m_pManager->GetVehicleColours().Load(colourFile))
    {
        GLogMessage(LOG_ERROR, "Failed to load vehicle colours!");
        return false;
    }
    return true;
}
} // namespace Zenthic3D
