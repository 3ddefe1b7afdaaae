#include <Server/CGTAServer.h>

#include <Server/CServerConfiguration.h>

#include <Engine/Context.h>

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
