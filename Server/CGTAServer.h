// The server of the served games, built on the generic server.
#pragma once

#include <Server/CBaseServer.h>
#include <Server/CFileVerificationList.h>
#include <Server/Elements/CGTAServerManager.h>

#include <Engine/Version.h>

namespace Zenthic3D
{
class CGTAMachine;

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
        // Kept for scripts and clients; nothing on the server depends on them.
        bool m_bPlanes = false;
        bool m_bTrains = false;
        bool m_bStuntJumps = false;
        bool m_bUniqueStuntJumps = false;
        bool m_bGunShops = false;
        bool m_bToiletCamera = false;
        bool m_bNameTags = true;
        // Whether clients are sent the clock and the weather.
        bool m_bTimeSync = true;
        bool m_bWeatherSync = true;
        // GTA IV's own multiplayer sessions; never on for the other games.
        bool m_bIVNativeMultiplayer = false;
        // The mode a quick-match request is matched in; -1 answers the request instead.
        int32_t m_IVGameMode = 8;
        int32_t m_IVEpisode = -1;
    };

    // Builds the game's element manager at once: scripts and map files reach the world through it.
    CGTAServer();
    // Resources stop before the world goes, so no script sees its elements vanish under it.
    ~CGTAServer() override;

    // The general keys, then the game keys, the files clients must verify, the game's constants and
    // vehicle colours, and the minute duration.
    bool ParseConfig(const CServerConfiguration& config) override;
    // The game packets first; what they leave goes on to the generic dispatch.
    void ProcessPacket(const tPeerInfo& sender, uint32_t packetType, Stream* payload) override;

    // Adds a file clients must show unchanged; false (logged) when the reference cannot be read.
    bool AddFileToAnticheat(const char* gamePath, const char* sourcePath);
    const CFileVerificationList& GetFileVerificationList() const { return m_FileVerification; }
    const tGameSettings& GetGameSettings() const { return m_GameSettings; }
    tGameSettings& GetGameSettings() { return m_GameSettings; }
    CGTAServerManager& GetManager() { return *m_pManager; }
    // New clients may use trainers unless the "trainers" variable says 0.
    bool AllowsTrainers() const;
    bool IsGameIV() const { return GetSettings().m_GameNumber == CGTAServerManager::GAME_GTA_IV; }

protected:
    CNetMachine* NewMachine() override;
    // Vehicles first, so that the peds sitting in them find them on the client.
    void ManageElements(CNetMachine* client) override;
    // Steps the world, then raises "OnProcess".
    void OnProcess(const FrameTimeInfo& frame) override;
    // Asks the joining client for its file digests.
    void OnPlayerJoin(CNetMachine* client) override;
    // The world as it is now.
    void OnPlayerJoined(CNetMachine* client) override;

private:
    void ParseGameKeys(const CServerConfiguration& config);
    // The game's enumerations become script constants; a game without a header has none.
    void ProcessEnumHeader();
    // Each returns false when the packet goes no further.
    bool HandleGamePacket(const tPeerInfo& sender, CGTAMachine* client, uint32_t packetType, Stream* payload);
    bool HandleFileDigests(const tPeerInfo& sender, CGTAMachine* client, Stream* payload);
    bool HandleSessionPacket(CGTAMachine* client, uint32_t packetType, Stream* payload);
    // Packets 133 and 143: forwarded to the client they name, as coming from the sender.
    template <class TRelay> bool HandleRelay(CGTAMachine* client, Stream* payload);
    bool HandleQuickMatchRequest(CGTAMachine* client, Stream* payload);
    bool HandleSessionInfo(CGTAMachine* client, Stream* payload);
    bool HandleSessionInfoRequest(CGTAMachine* client, Stream* payload);
    // The client at a machine index from a packet; null above 255 or for an empty slot.
    CGTAMachine* FindClient(uint32_t index);

    tGameSettings m_GameSettings;
    CFileVerificationList m_FileVerification;
    std::unique_ptr<CGTAServerManager> m_pManager;
};
} // namespace Zenthic3D
