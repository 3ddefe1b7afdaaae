// The server of the served games, built on the generic server.
#pragma once

#include <Server/CBaseServer.h>
#include <Server/Elements/CGTAServerManager.h>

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

    // Builds the game's element manager at once: scripts and map files reach the world through it.
    CGTAServer();
    // Resources stop before the world goes, so no script sees its elements vanish under it.
    ~CGTAServer() override;

    // The general keys, then the game keys and the game's vehicle colour file.
    bool ParseConfig(const CServerConfiguration& config) override;

    const tGameSettings& GetGameSettings() const { return m_GameSettings; }
    CGTAServerManager& GetManager() { return *m_pManager; }

    // The game's own packets of an admitted client go to the game world first; the generic dispatch
    // follows unless the game dropped the packet.
    void ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload) override;

protected:
    // Vehicles first, so that the peds sitting in them find them on the client.
    void ManageElements(CNetMachine* client) override;

private:
    tGameSettings m_GameSettings;
    std::unique_ptr<CGTAServerManager> m_pManager;
};
} // namespace Zenthic3D
