#include <Server/Elements/CGTAServerManager.h>

#include <Server/CGTAServer.h>
#include <Server/Elements/CServerBlip.h>
#include <Server/Elements/CServerBuilding.h>
#include <Server/Elements/CServerMarker.h>
#include <Server/Elements/CServerObject.h>
#include <Server/Elements/CServerPickup.h>
#include <Server/Elements/CServerPlayer.h>
#include <Server/Elements/CServerTrain.h>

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
    CNetObject* element;
    switch (static_cast<uint32_t>(type))
    {
    case ELEMENT_PED:
        element = new CServerPed(this);
        break;
    case ELEMENT_PLAYER:
        element = new CServerPlayer(this);
        break;
    case ELEMENT_VEHICLE:
        element = new CServerVehicle(this);
        break;
    case ELEMENT_TRAIN:
        element = new CServerTrain(this);
        break;
    case ELEMENT_OBJECT:
        element = new CServerObject(this);
        break;
    case ELEMENT_BUILDING:
        element = new CServerBuilding(this);
        break;
    case ELEMENT_BLIP:
        element = new CServerBlip(this);
        break;
    case ELEMENT_PICKUP:
        element = new CServerPickup(this);
        break;
    case ELEMENT_MARKER:
        element = new CServerMarker(this);
        break;
    default:
        // The bases (entity, physical) and unknown ids make nothing.
        return nullptr;
    }
    if (static_cast<uint32_t>(type) == ELEMENT_PICKUP)
    {
        const CGTAServer::tGameSettings& settings = m_pGameServer->GetGameSettings();
        element->m_StreamInDistance = settings.m_PickupStreamInDistance;
        element->m_StreamOutDistance = settings.m_PickupStreamOutDistance;
    }
    else
    {
        const CServerSettings& settings = m_pGameServer->GetSettings();
        element->m_StreamInDistance = settings.m_StreamInDistance;
        element->m_StreamOutDistance = settings.m_StreamOutDistance;
    }
    return element;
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
