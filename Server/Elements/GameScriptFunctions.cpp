#include <Server/Elements/GameScriptFunctions.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/CServerBlip.h>
#include <Server/Elements/CServerMarker.h>
#include <Server/Elements/CServerObject.h>
#include <Server/Elements/CServerPickup.h>
#include <Server/Elements/CServerPlayer.h>
#include <Server/Elements/CServerVehicle.h>

#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/Mathematics/CVector3D.h>
#include <Multiplayer/CNetMachines.h>
#include <Multiplayer/NetObjectScriptFunctions.h>
#include <Scripting/CResourceMgr.h>

namespace Zenthic3D
{
namespace
{
// The model the game's trains are made of.
constexpr int32_t TRAIN_MODEL = 124;
constexpr float DEFAULT_SPHERE_RADIUS = 3.0f;
constexpr uint8_t DEFAULT_BLIP_SIZE = 2;

CGTAServerManager* Manager(void* userData)
{
    return static_cast<CGTAServerManager*>(userData);
}

template <class TElement> Strong<TElement> CreateElement(CGTAServerManager* manager, eElementType type)
{
    return Strong<TElement>(static_cast<TElement*>(manager->Create(static_cast<int32_t>(type))));
}

// The optional position argument at `index`, the origin when it is absent.
bool CheckOptionalPosition(CNativeState* state, int argumentCount, int index, CVector3D& position)
{
    return argumentCount <= index || state->CheckVector3D(index, position);
}

// Registration fails only with a full table: the script learns it instead of getting a local element
// that no client will ever see.
bool Register(CNativeState* state, CGTAServerManager* manager, CNetObject* element, const char* error)
{
    if (!manager->RegisterNetObject(element))
        return state->Error("%s", error);
    return true;
}

bool Return(CNativeState* state, CNetObject* element)
{
    state->m_RVal.AddObject(element);
    return true;
}

bool CreateVehicle(CNativeState* state, int argumentCount, void* userData)
{
    int32_t model;
    CVector3D position;
    if (!state->CheckNumber(0, model) || !CheckOptionalPosition(state, argumentCount, 1, position))
        return false;
    CGTAServerManager* manager = Manager(userData);
    Strong<CServerVehicle> vehicle =
        CreateElement<CServerVehicle>(manager, model == TRAIN_MODEL ? ELEMENT_TRAIN : ELEMENT_VEHICLE);
    vehicle->SetModelIndex(model);
    if (!Register(state, manager, vehicle.Get(), "Failed to create vehicle"))
        return false;
    vehicle->SetResource(state->m_pResource);
    vehicle->SetPosition(position);
    return Return(state, vehicle.Get());
}

// A ped or a player made by a script: it belongs to the script's resource and is spawned at once.
bool CreatePedOfType(CNativeState* state, int argumentCount, void* userData, eElementType type,
                     int32_t pedType, const char* error)
{
    int32_t model;
    CVector3D position;
    if (!state->CheckNumber(0, model) || !CheckOptionalPosition(state, argumentCount, 1, position))
        return false;
    CGTAServerManager* manager = Manager(userData);
    Strong<CServerPed> ped = CreateElement<CServerPed>(manager, type);
    if (!ped)
        return state->Error("%s", error);
    ped->SetPedType(pedType);
    ped->SetModelIndex(model);
    ped->SetPosition(position);
    ped->SetResource(state->m_pResource);
    if (!Register(state, manager, ped.Get(), error))
        return false;
    ped->OnSpawned();
    return Return(state, ped.Get());
}

bool CreatePed(CNativeState* state, int argumentCount, void* userData)
{
    return CreatePedOfType(state, argumentCount, userData, ELEMENT_PED, CServerPed::PEDTYPE_SPECIAL,
                           "Failed to create ped");
}

bool CreatePlayer(CNativeState* state, int argumentCount, void* userData)
{
    return CreatePedOfType(state, argumentCount, userData, ELEMENT_PLAYER, CServerPed::PEDTYPE_PLAYER1,
                           "Failed to create player");
}

// Objects and buildings: a model at a place.
template <eElementType Type> bool CreatePlaced(CNativeState* state, int argumentCount, void* userData)
{
    const char* error = Type == ELEMENT_OBJECT ? "Failed to create object" : "Failed to create building";
    int32_t model;
    CVector3D position;
    if (!state->CheckNumber(0, model) || !CheckOptionalPosition(state, argumentCount, 1, position))
        return false;
    CGTAServerManager* manager = Manager(userData);
    Strong<CServerEntity> entity = CreateElement<CServerEntity>(manager, Type);
    if (!entity)
        return state->Error("%s", error);
    entity->SetModelIndex(model);
    entity->SetPosition(position);
    entity->SetResource(state->m_pResource);
    if (!Register(state, manager, entity.Get(), error))
        return false;
    return Return(state, entity.Get());
}

bool CreatePickup(CNativeState* state, int argumentCount, void* userData)
{
    int32_t model;
    CVector3D position;
    uint8_t type = CServerPickup::DEFAULT_PICKUP_TYPE;
    if (!state->CheckNumber(0, model) || !CheckOptionalPosition(state, argumentCount, 1, position) ||
        (argumentCount > 2 && !state->CheckNumber(2, type)))
        return false;
    if (type == 0)
        return state->Error("Pickup type 0 is invalid");
    CGTAServerManager* manager = Manager(userData);
    Strong<CServerPickup> pickup = CreateElement<CServerPickup>(manager, ELEMENT_PICKUP);
    if (!pickup)
        return state->Error("Failed to create pickup");
    pickup->SetModel(model);
    pickup->SetPickupType(type);
    pickup->SetPosition(position);
    pickup->SetResource(state->m_pResource);
    if (!Register(state, manager, pickup.Get(), "Failed to create pickup"))
        return false;
    return Return(state, pickup.Get());
}

bool CreateSphere(CNativeState* state, int argumentCount, void* userData)
{
    CVector3D position;
    float radius = DEFAULT_SPHERE_RADIUS;
    if (!state->CheckVector3D(0, position) || (argumentCount > 1 && !state->CheckNumber(1, radius)))
        return false;
    CGTAServerManager* manager = Manager(userData);
    Strong<CServerMarker> marker = CreateElement<CServerMarker>(manager, ELEMENT_MARKER);
    if (!marker)
        return state->Error("Failed to create marker");
    marker->SetPosition(position);
    marker->SetRadius(radius);
    marker->SetResource(state->m_pResource);
    if (!Register(state, manager, marker.Get(), "Failed to create marker"))
        return false;
    return Return(state, marker.Get());
}

// An icon shows as that icon; without one the blip shows the colour.
void SetIconOrColour(CServerBlip* blip, int32_t icon, uint32_t colour)
{
    if (icon != 0)
    {
        blip->SetBlipFlags(blip->GetBlipFlags() | CServerBlip::FLAG_ICON);
        blip->SetIconOrColour(static_cast<uint32_t>(icon));
    }
    else
        blip->SetIconOrColour(colour);
}

bool CreateBlip(CNativeState* state, int argumentCount, void* userData)
{
    int32_t icon;
    CVector3D position;
    uint8_t size = DEFAULT_BLIP_SIZE;
    uint32_t colour = 0;
    if (!state->CheckNumber(0, icon) || !state->CheckVector3D(1, position) ||
        (argumentCount > 2 && !state->CheckNumber(2, size)) ||
        (argumentCount > 3 && !state->CheckNumber(3, colour)))
        return false;
    CGTAServerManager* manager = Manager(userData);
    Strong<CServerBlip> blip = CreateElement<CServerBlip>(manager, ELEMENT_BLIP);
    if (!blip)
        return state->Error("Failed to create blip");
    blip->SetPosition(position);
    SetIconOrColour(blip.Get(), icon, colour);
    blip->SetSize(size);
    if (!Register(state, manager, blip.Get(), "Failed to create blip"))
        return false;
    blip->SetResource(state->m_pResource);
    return Return(state, blip.Get());
}

bool CreateBlipAttachedTo(CNativeState* state, int argumentCount, void* userData)
{
    CGTAServerManager* manager = Manager(userData);
    CNetObject* target;
    int32_t icon;
    uint8_t size = DEFAULT_BLIP_SIZE;
    uint32_t colour = 0;
    bool flag0 = true, flag1 = false;
    if (!CheckElement(state, manager->GetElementClass(), 0, false, target) || !state->CheckNumber(1, icon) ||
        (argumentCount > 2 && !state->CheckNumber(2, size)) ||
        (argumentCount > 3 && !state->CheckNumber(3, colour)) ||
        (argumentCount > 4 && !state->CheckBoolean(4, flag0)) ||
        (argumentCount > 5 && !state->CheckBoolean(5, flag1)))
        return false;
    Strong<CServerBlip> blip = CreateElement<CServerBlip>(manager, ELEMENT_BLIP);
    if (!blip || !blip->SetParent(target))
        return state->Error("Failed to create blip");
    SetIconOrColour(blip.Get(), icon, colour);
    uint8_t flags = blip->GetBlipFlags() & ~(CServerBlip::FLAG_ATTACHED_0 | CServerBlip::FLAG_ATTACHED_1);
    blip->SetBlipFlags(flags | (flag0 ? CServerBlip::FLAG_ATTACHED_0 : 0) |
                       (flag1 ? CServerBlip::FLAG_ATTACHED_1 : 0));
    blip->SetSize(size);
    if (!manager->RegisterNetObject(blip.Get()))
    {
        blip->SetParent(nullptr);
        return state->Error("Failed to create blip");
    }
    blip->SetResource(state->m_pResource);
    return Return(state, blip.Get());
}

bool SpawnPlayer(CNativeState* state, int argumentCount, void* userData)
{
    CGTAServerManager* manager = Manager(userData);
    CNetMachine* client;
    CVector3D position;
    float heading = 0.0f;
    int32_t model = 0, dimension = 0;
    uint8_t interior = 0;
    if (!state->CheckClass(manager->GetMachines()->GetClientClass(), 0, false, client) ||
        !state->CheckVector3D(1, position) || (argumentCount > 2 && !state->CheckNumber(2, heading)) ||
        (argumentCount > 3 && !state->CheckNumber(3, model)) ||
        (argumentCount > 4 && !state->CheckNumber(4, interior)) ||
        (argumentCount > 5 && !state->CheckNumber(5, dimension)))
        return false;
    // A client that has left has no slot to be a player in.
    if (client->m_Index == CNetMachine::INVALID_CLIENT_ID)
        return state->Error("the client has left");
    Strong<CNetMachine> held = Strong<CNetMachine>::Retain(client);
    if (Strong<CNetObject> old = Strong<CNetObject>::Retain(client->GetPlayer()))
    {
        manager->DestroyObject(old.Get(), true, false);
        client->SetPlayer(nullptr);
    }
    Strong<CServerPlayer> player = CreateElement<CServerPlayer>(manager, ELEMENT_PLAYER);
    player->SetModelIndex(model);
    player->SetSyncer(client, true);
    player->SetHeading(heading);
    player->SetPosition(position);
    player->SetInterior(interior);
    player->SetDimension(dimension);
    if (!manager->RegisterNetObject(player.Get()))
        return state->Error("Failed to create player");
    // The element is the client's player before it is created there: the stream rules take the
    // client's dimension from its player, and a client without one would be refused its own.
    client->SetPlayer(player.Get());
    manager->SendCreatePacket(client, player.Get());
    client->SendPlayer();
    player->OnSpawned();
    return true;
}

// The registered elements of a type in slot order, or their number.
template <eElementType Type> bool GetElementsOfType(CNativeState* state, int, void* userData)
{
    ReturnElementsOfType(state, *Manager(userData), Type);
    return true;
}

template <eElementType Type> bool CountElementsOfType(CNativeState* state, int, void* userData)
{
    CGTAServerManager* manager = Manager(userData);
    int32_t count = 0;
    for (size_t slot = 0; slot < manager->GetSlotLimit(); ++slot)
    {
        CNetObject* element = manager->GetObjectInSlot(slot);
        count += element && element->IsType(Type) ? 1 : 0;
    }
    state->m_RVal.AddNumber(count);
    return true;
}

struct tElementKind
{
    const char* m_pszList;
    const char* m_pszCount;
    NativeCallback m_List;
    NativeCallback m_Count;
};

template <eElementType Type> constexpr tElementKind Kind(const char* list, const char* count)
{
    return {list, count, GetElementsOfType<Type>, CountElementsOfType<Type>};
}

const tElementKind ELEMENT_KINDS[] = {
    Kind<ELEMENT_ELEMENT>("getElements", "getElementCount"),
    Kind<ELEMENT_PED>("getPeds", "getPedCount"),
    Kind<ELEMENT_PLAYER>("getPlayers", "getPlayerCount"),
    Kind<ELEMENT_VEHICLE>("getVehicles", "getVehicleCount"),
    Kind<ELEMENT_TRAIN>("getTrains", "getTrainCount"),
    Kind<ELEMENT_PHYSICAL>("getPhysicals", "getPhysicalCount"),
    Kind<ELEMENT_OBJECT>("getObjects", "getObjectCount"),
    Kind<ELEMENT_BUILDING>("getBuildings", "getBuildingCount"),
    Kind<ELEMENT_BLIP>("getBlips", "getBlipCount"),
    Kind<ELEMENT_PICKUP>("getPickups", "getPickupCount"),
    Kind<ELEMENT_MARKER>("getMarkers", "getMarkerCount"),
};

struct tElementConstant
{
    const char* m_pszName;
    eElementType m_Type;
};

const tElementConstant ELEMENT_CONSTANTS[] = {
    {"ELEMENT_ELEMENT", ELEMENT_ELEMENT}, {"ELEMENT_TRANSFORMABLE", ELEMENT_TRANSFORMABLE},
    {"ELEMENT_ENTITY", ELEMENT_ENTITY},   {"ELEMENT_PHYSICAL", ELEMENT_PHYSICAL},
    {"ELEMENT_PED", ELEMENT_PED},         {"ELEMENT_PLAYER", ELEMENT_PLAYER},
    {"ELEMENT_VEHICLE", ELEMENT_VEHICLE}, {"ELEMENT_BLIP", ELEMENT_BLIP},
    {"ELEMENT_OBJECT", ELEMENT_OBJECT},   {"ELEMENT_BUILDING", ELEMENT_BUILDING},
    {"ELEMENT_TRAIN", ELEMENT_TRAIN},     {"ELEMENT_PICKUP", ELEMENT_PICKUP},
};
} // namespace

void RegisterGameFunctions(CGTAServerManager& manager, ReflectedNamespace& gta)
{
    for (const tElementConstant& constant : ELEMENT_CONSTANTS)
        manager.GetResourceMgr().GetDefineHandlers().Define(constant.m_pszName,
                                                            static_cast<uint32_t>(constant.m_Type));
    gta.RegisterFunction("createVehicle", "i|v", CreateVehicle, &manager);
    gta.RegisterFunction("createPed", "i|v", CreatePed, &manager);
    gta.RegisterFunction("createPlayer", "i|v", CreatePlayer, &manager);
    gta.RegisterFunction("createObject", "i|v", CreatePlaced<ELEMENT_OBJECT>, &manager);
    gta.RegisterFunction("createBuilding", "i|v", CreatePlaced<ELEMENT_BUILDING>, &manager);
    gta.RegisterFunction("createPickup", "i|vi", CreatePickup, &manager);
    gta.RegisterFunction("createSphere", "v|f", CreateSphere, &manager);
    gta.RegisterFunction("createBlip", "iv|ii", CreateBlip, &manager);
    gta.RegisterFunction("createBlipAttachedTo", "xi|iibb", CreateBlipAttachedTo, &manager);
    ReflectedNamespace& global = manager.GetScripting().m_Global;
    global.RegisterFunction("spawnPlayer", "xv|fiii", SpawnPlayer, &manager);
    for (const tElementKind& kind : ELEMENT_KINDS)
        global.RegisterFunction(kind.m_pszList, "", kind.m_List, &manager);
    for (const tElementKind& kind : ELEMENT_KINDS)
        global.RegisterFunction(kind.m_pszCount, "", kind.m_Count, &manager);
}
} // namespace Zenthic3D
