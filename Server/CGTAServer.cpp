#include <Server/CGTAServer.h>

#include <Server/CGTAMachine.h>
#include <Server/CServerConfiguration.h>
#include <Server/GameServerScriptFunctions.h>

#include <Engine/CDefineHandlers.h>
#include <Engine/CFileSystem.h>
#include <Engine/Context.h>
#include <Engine/OS.h>
#include <Multiplayer/GamePackets.h>

#include <cstdlib>

namespace Zenthic3D
{
namespace
{
struct tEnumHeader
{
    int32_t m_Game;
    const char* m_pszPath;
    const char* m_pszName;
};

const tEnumHeader ENUM_HEADERS[] = {
    {1, "/GTAInterface/GTAIIIEnums.h", "GTAIIIEnums.h"},
    {2, "/GTAInterface/GTAVCEnums.h", "GTAVCEnums.h"},
    {3, "/GTAInterface/GTASAEnums.h", "GTASAEnums.h"},
    {CGTAServerManager::GAME_GTA_IV, "/GTAInterface/GTAIVEnums.h", "GTAIVEnums.h"},
};

constexpr float MINUTE_DURATION_IV = 2.0f;
constexpr float MINUTE_DURATION = 1.0f;
} // namespace

CGTAServer::CGTAServer()
{
    SetProtocolVersion(PROTOCOL_VERSION);
    SetRule("Version", VERSION);
    m_pManager = std::make_unique<CGTAServerManager>(this);
    RegisterGameServerFunctions(this);
}

CGTAServer::~CGTAServer()
{
    Shutdown();
    m_pManager.reset();
}

CNetMachine* CGTAServer::NewMachine()
{
    return new CGTAMachine(&GetNetMachines(), AllowsTrainers());
}

bool CGTAServer::AllowsTrainers() const
{
    const auto* variable = FindConfigVariable("trainers");
    return !variable || variable->second.empty() || strtol(variable->second.c_str(), nullptr, 10) != 0;
}

void CGTAServer::ManageElements(CNetMachine* client)
{
    m_pManager->CreateObjectsAsNeeded(client, ELEMENT_VEHICLE);
    if (client->m_bJoined)
        CBaseServer::ManageElements(client);
}

void CGTAServer::OnProcess(const FrameTimeInfo& frame)
{
    m_pManager->GetWorld().Process(frame.m_fFrameDelta, static_cast<uint32_t>(OS::GetMilliseconds()));
    CBaseServer::OnProcess(frame);
}

void CGTAServer::OnPlayerJoin(CNetMachine* client)
{
    tFileVerificationRequest request;
    request.m_Paths = m_FileVerification.GetGamePaths();
    if (Strong<Packet> packet = NewGamePacket(request))
        client->SendPacket(packet.Get(), PRIORITY_LOW, PACKET_RELIABLE, 0);
}

void CGTAServer::OnPlayerJoined(CNetMachine* client)
{
    m_pManager->GetWorld().SyncJoined(client);
}

bool CGTAServer::AddFileToAnticheat(const char* gamePath, const char* sourcePath)
{
    return m_FileVerification.AddFile(gamePath, sourcePath);
}

bool CGTAServer::ParseConfig(const CServerConfiguration& config)
{
    if (!CBaseServer::ParseConfig(config))
        return false;
    m_GameSettings.m_bSyncLocalEntities = config.GetBoolValue("synclocalentities", false);
    if (const CElementChunk* anticheat = config.Find("anticheat"))
        m_FileVerification.Parse(*anticheat);
    ProcessEnumHeader();
    ParseGameKeys(config);

    // Only the games this server can run have a colour file.
    const char* colourFile = CVehicleColours::GetFileName(GetSettings().m_GameNumber);
    if (!colourFile || !m_pManager->GetVehicleColours().Load(colourFile))
    {
        GLogMessage(LOG_ERROR, "Failed to load vehicle colours!");
        return false;
    }
    float minuteDuration =
        config.GetFloatValue("minuteduration", IsGameIV() ? MINUTE_DURATION_IV : MINUTE_DURATION);
    m_pManager->GetWorld().GetClock().SetMinuteDuration(minuteDuration);
    return true;
}

void CGTAServer::ParseGameKeys(const CServerConfiguration& config)
{
    tGameSettings& settings = m_GameSettings;
    settings.m_PickupStreamInDistance = config.GetFloatValue("pickupstreamindistance", 50.0f);
    settings.m_PickupStreamOutDistance = config.GetFloatValue("pickupstreamoutdistance", 100.0f);
    settings.m_bPlanes = config.GetBoolValue("planes", false);
    settings.m_bTrains = config.GetBoolValue("trains", false);
    settings.m_bStuntJumps = config.GetBoolValue("stuntjumps", false);
    settings.m_bUniqueStuntJumps = config.GetBoolValue("uniquestuntjumps", false);
    settings.m_bGunShops = config.GetBoolValue("gunshops", false);
    settings.m_bToiletCamera = config.GetBoolValue("toiletcamera", false);
    settings.m_bNameTags = config.GetBoolValue("nametags", true);
    settings.m_bTimeSync = config.GetBoolValue("timesync", true);
    settings.m_bWeatherSync = config.GetBoolValue("weathersync", true);
    settings.m_bIVNativeMultiplayer = IsGameIV() && config.GetBoolValue("iv_nativemultiplayer", true);
    settings.m_IVGameMode = static_cast<int32_t>(config.GetIntegerValue("iv_gamemode", 8));
    settings.m_IVEpisode = static_cast<int32_t>(config.GetIntegerValue("iv_episode", -1));
}

void CGTAServer::ProcessEnumHeader()
{
    for (const tEnumHeader& header : ENUM_HEADERS)
    {
        if (header.m_Game != GetSettings().m_GameNumber)
            continue;
        // A missing header is no error: the game then has no constants of its own.
        Strong<Stream> file(GGlobal::m_pContext->GetFileSystem()->Open(header.m_pszPath, false));
        if (file)
            GetResourceMgr().GetDefineHandlers().Process(file.Get(), header.m_pszName);
    }
}
} // namespace Zenthic3D
