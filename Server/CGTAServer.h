// The server of the served games, built on the generic server.
#pragma once

#include <Server/CBaseServer.h>
#include <Server/Elements/CVehicleColours.h>

#include <Engine/Version.h>

namespace Zenthic3D
{
class CGTAServer : public CBaseServer
{
public:
    static constexpr const char* VERSION = VORN_SERVER_VERSION;

    // The game keys of server.xml, with their defaults.
    struct tGameSettings
    {
        // Clients may hand the elements they created to the server.
        bool m_bSyncLocalEntities = false;
        // Stream distances given to new pickups.
        float m_PickupStreamInDistance = 50.0f;
        float m_PickupStreamOutDistance = 100.0f;
    };

    CGTAServer();

    // The general keys, then the game keys and the game's vehicle colour file.
    bool ParseConfig(const CServerConfiguration& config) override;

    const tGameSettings& GetGameSettings() const { return m_GameSettings; }
    CVehicleColours& GetVehicleColours() { return m_VehicleColours; }

private:
    tGameSettings m_GameSettings;
    CVehicleColours m_VehicleColours;
};
} // namespace Zenthic3D
