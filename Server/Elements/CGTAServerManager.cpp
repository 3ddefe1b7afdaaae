#include <Server/Elements/CGTAServerManager.h>

#include <Server/CGTAServer.h>
#include <Server/Elements/CServerBlip.h>
#include <Server/Elements/CServerBuilding.h>
#include <Server/Elements/CServerMarker.h>
#include <Server/Elements/CServerObject.h>
#include <Server/Elements/CServerPickup.h>
#include <Server/Elements/CServerPlayer.h>
#include <Server/Elements/CServerTrain.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementScriptClasses.h>
#include <Server/Elements/GameScriptFunctions.h>

#include <Engine/CElementChunk.h>
#include <Engine/CScripting.h>
#include <Engine/Mathematics/CMatrix4x4.h>
#include <Scripting/CEventHandlers.h>
#include <Scripting/CEventType.h>

#include <cmath>
#include <cstdlib>
#include <strings.h>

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

// In the order of eGameEvent.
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
static_assert(sizeof(GAME_EVENTS) / sizeof(GAME_EVENTS[0]) == GAME_EVENT_COUNT, "one entry per game event");

// The element types the factory makes, each with the script class its elements answer to.
struct tElementKind
{
    eElementType m_Type;
    eElementClass m_Class;
    CNetObject* (*m_Make)(CGTAServerManager* manager);
};

template <class TElement> CNetObject* Make(CGTAServerManager* manager)
{
    return new TElement(manager);
}

const tElementKind ELEMENT_KINDS[] = {
    {ELEMENT_PED, CLASS_PED, Make<CServerPed>},
    {ELEMENT_PLAYER, CLASS_PLAYER, Make<CServerPlayer>},
    {ELEMENT_VEHICLE, CLASS_VEHICLE, Make<CServerVehicle>},
    {ELEMENT_TRAIN, CLASS_TRAIN, Make<CServerTrain>},
    {ELEMENT_OBJECT, CLASS_OBJECT, Make<CServerObject>},
    {ELEMENT_BUILDING, CLASS_BUILDING, Make<CServerBuilding>},
    {ELEMENT_BLIP, CLASS_BLIP, Make<CServerBlip>},
    {ELEMENT_PICKUP, CLASS_PICKUP, Make<CServerPickup>},
    {ELEMENT_MARKER, CLASS_MARKER, Make<CServerMarker>},
};
} // namespace

CGTAServerManager::CGTAServerManager(CGTAServer* server)
    : CNetObjectMgr(server->GetResourceMgr(), &server->GetNetMachines()), m_pGameServer(server)
{
    CEventHandlers& events = GetEventHandlers();
    for (size_t index = 0; index < GAME_EVENT_COUNT; ++index)
    {
        const tGameEvent& event = GAME_EVENTS[index];
        events.CreateEventType(event.m_pszName, event.m_pszDescription, event.m_RequiredArguments,
                               event.m_bCancellable);
        m_pGameEvents[index] = events.GetEventType(event.m_pszName);
    }
    ReflectedNamespace* gta = RegisterElementClasses(*this, GetScripting());
    m_pWorld = Strong<CWorld>(new CWorld(this));
    RegisterGameFunctions(*this, *gta);
}

CGTAServerManager::~CGTAServerManager()
{
    DestroyAllObjects();
    m_VehicleColours.Clear();
}

CNetObject* CGTAServerManager::Create(int32_t type)
{
    const tElementKind* kind = nullptr;
    for (const tElementKind& candidate : ELEMENT_KINDS)
        kind = static_cast<uint32_t>(type) == candidate.m_Type ? &candidate : kind;
    // The bases (entity, physical) and unknown ids make nothing.
    if (!kind)
        return nullptr;
    CNetObject* element = kind->m_Make(this);
    element->SetReflectedClass(GetScriptClass(kind->m_Class));
    if (kind->m_Type == ELEMENT_PICKUP)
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

namespace
{
// A number attribute; missing gives the fallback, text that is no number reads as its numeric start.
bool ReadNumber(const CElementChunk& node, const char* name, float& value)
{
    const char* text = node.Attribute(name);
    if (!text)
        return false;
    value = strtof(text, nullptr);
    return true;
}

// "posX" wins over "x", and so on; what neither gives stays 0.
CVector3D ReadMapPosition(const CElementChunk& node)
{
    CVector3D position;
    float* components[] = {&position.x, &position.y, &position.z};
    const char* primary[] = {"posX", "posY", "posZ"};
    const char* fallback[] = {"x", "y", "z"};
    for (size_t index = 0; index < 3; ++index)
    {
        if (!ReadNumber(node, primary[index], *components[index]))
            ReadNumber(node, fallback[index], *components[index]);
    }
    return position;
}

bool ReadModel(const CElementChunk& node, int32_t& model)
{
    const char* text = node.Attribute("model");
    if (!text)
        return false;
    model = static_cast<int32_t>(strtol(text, nullptr, 10));
    return true;
}
} // namespace

void CGTAServerManager::LoadMapVehicle(const CElementChunk& node, CResource* resource)
{
    Strong<CServerVehicle> vehicle(static_cast<CServerVehicle*>(Create(ELEMENT_VEHICLE)));
    vehicle->SetResource(resource);
    CVector3D position = ReadMapPosition(node);
    float heading = 0.0f;
    if (!ReadNumber(node, "angle", heading))
        ReadNumber(node, "rotZ", heading);
    CMatrix4x4 matrix;
    matrix.SetRotateZ(heading / 180.0f * static_cast<float>(M_PI));
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
    vehicle->SetMatrix(matrix);
    int32_t model;
    if (ReadModel(node, model))
        vehicle->SetModelIndex(model);
    RegisterNetObject(vehicle.Get());
}

void CGTAServerManager::LoadMapPickup(const CElementChunk& node, CResource* resource)
{
    Strong<CServerPickup> pickup(static_cast<CServerPickup*>(Create(ELEMENT_PICKUP)));
    pickup->SetResource(resource);
    pickup->SetPosition(ReadMapPosition(node));
    int32_t model;
    if (ReadModel(node, model))
        pickup->SetModel(model);
    RegisterNetObject(pickup.Get());
}

bool CGTAServerManager::LoadMap(const CElementChunk* map, CResource* resource)
{
    for (size_t index = 0; index < map->GetChildCount(); ++index)
    {
        CChunk* child = map->GetChild(index);
        if (!child || child->GetType() != CHUNK_ELEMENT)
            continue;
        const auto& node = *static_cast<const CElementChunk*>(child);
        if (strcasecmp(node.GetName().c_str(), "vehicle") == 0)
            LoadMapVehicle(node, resource);
        else if (strcasecmp(node.GetName().c_str(), "pickup") == 0)
            LoadMapPickup(node, resource);
    }
    return true;
}

bool CGTAServerManager::IsGameIV() const
{
    return m_pGameServer->GetSettings().m_GameNumber == GAME_GTA_IV;
}
} // namespace Zenthic3D
