#include <Server/Elements/CGTAServerManager.h>

#include <Server/CGTAServer.h>

#include <Scripting/CEventHandlers.h>
#include <Scripting/CEventType.h>

namespace Zenthic3D
{
namespace
{
struct tGameEvent
{
    const char* m_pszName;
    const char* m_pszDescription;
    int32_t m_RequiredArguments;
    bool m_bCancellable;
};

const tGameEvent GAME_EVENTS[] = {
    {"OnPedEnterVehicle", "Called when a ped is entering a vehicle.", 3, true},
    {"OnPedExitVehicle", "Called when a ped is exiting a vehicle.", 2, true},
    {"OnPedWasted", "Called when a ped is wasted.", 5, false},
    {"OnPedSpawn", "Called when a ped is spawned.", 1, false},
    {"OnPedFall", "Called when a ped starts falling to floor", 4, false},
    {"OnPedJump", "Called when a ped starts jumping", 1, false},
    {"OnPedCrouch", "Called when a ped starts crouching", 1, false},
    {"OnPedUncrouch", "Called when a ped starts uncrouching", 1, false},
    {"OnPickupCollected", "Called when a pickup is collected", 2, false},
};
} // namespace

CGTAServerManager::CGTAServerManager(CGTAServer* server) : CServerManager(server), m_pGameServer(server)
{
    CEventHandlers& events = GetEventHandlers();
    for (const tGameEvent& event : GAME_EVENTS)
        events.CreateEventType(event.m_pszName, event.m_pszDescription, event.m_RequiredArguments,
                               event.m_bCancellable);
    m_pOnPedSpawn = events.GetEventType("OnPedSpawn");
}

CGTAServerManager::~CGTAServerManager()
{
    m_VehicleColours.Clear();
}

CNetObject* CGTAServerManager::Create(int32_t type)
{
    return CServerManager::Create(type);
}

bool CGTAServerManager::LoadMap(const CElementChunk* map, CResource* resource)
{
    return CServerManager::LoadMap(map, resource);
}

bool CGTAServerManager::IsGameIV() const
{
    return m_pGameServer->GetSettings().m_GameNumber == GAME_GTA_IV;
}
} // namespace Zenthic3D
