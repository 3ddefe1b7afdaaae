#include <Server/Elements/ElementScriptClasses.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/CServerPed.h>
#include <Server/Elements/CServerTrain.h>
#include <Server/Elements/CServerVehicle.h>

#include <Engine/CArgumentValue.h>
#include <Engine/CNativeState.h>
#include <Engine/CScripting.h>
#include <Engine/ReflectedNamespace.h>
#include <Multiplayer/NetObjectScriptFunctions.h>

#include <type_traits>

namespace Zenthic3D
{
namespace
{
CGTAServerManager* Manager(void* userData)
{
    return static_cast<CGTAServerManager*>(userData);
}

// The script class whose members act on the element class: a member refuses a receiver of any other
// script class, so a ped never reaches a vehicle's members.
template <class T> struct tScriptClass;
template <> struct tScriptClass<CServerEntity>
{
    static constexpr eElementClass CLASS = CLASS_ENTITY;
};
template <> struct tScriptClass<CServerPhysical>
{
    static constexpr eElementClass CLASS = CLASS_PHYSICAL;
};
template <> struct tScriptClass<CServerPed>
{
    static constexpr eElementClass CLASS = CLASS_PED;
};
template <> struct tScriptClass<CServerVehicle>
{
    static constexpr eElementClass CLASS = CLASS_VEHICLE;
};
template <> struct tScriptClass<CServerTrain>
{
    static constexpr eElementClass CLASS = CLASS_TRAIN;
};

template <class T> bool GetReceiver(CNativeState* state, void* userData, T*& element)
{
    return GetThisElement(state, Manager(userData)->GetScriptClass(tScriptClass<T>::CLASS), element);
}

// Results by the type the element hands out; narrow integers reach scripts as integers.
void Put(CReturnValue& result, bool value)
{
    result.AddBoolean(value);
}

void Put(CReturnValue& result, int32_t value)
{
    result.AddNumber(value);
}

void Put(CReturnValue& result, float value)
{
    result.AddNumber(value);
}

void Put(CReturnValue& result, const CVector3D& value)
{
    result.AddVector3D(value);
}

void Put(CReturnValue& result, const CMatrix4x4& value)
{
    result.Append(new CArgumentMatrix4x4(value));
}

void Put(CReturnValue& result, CNetObject* value)
{
    result.AddObject(value);
}

// The value a setter is given, by the type the element takes; a byte keeps the low 8 bits.
bool Check(CNativeState* state, bool& value)
{
    return state->CheckBoolean(0, value);
}

bool Check(CNativeState* state, int32_t& value)
{
    return state->CheckNumber(0, value);
}

bool Check(CNativeState* state, uint8_t& value)
{
    return state->CheckNumber(0, value);
}

bool Check(CNativeState* state, float& value)
{
    return state->CheckNumber(0, value);
}

bool Check(CNativeState* state, CVector3D& value)
{
    return state->CheckVector3D(0, value);
}

bool Check(CNativeState* state, CMatrix4x4& value)
{
    return state->CheckMatrix4x4(0, value);
}

template <class Member> struct tSetterValue;
template <class C, class P> struct tSetterValue<void (C::*)(P)>
{
    using Type = std::decay_t<P>;
};

// A property read straight from the element of class T.
template <class T, auto Get> bool Getter(CNativeState* state, int, void* userData)
{
    T* element;
    if (!GetReceiver(state, userData, element))
        return false;
    Put(state->m_RVal, (element->*Get)());
    return true;
}

// A property written straight to the element of class T; whether a packet follows is the element's
// setter's business.
template <class T, auto Set> bool Setter(CNativeState* state, int, void* userData)
{
    T* element;
    typename tSetterValue<decltype(Set)>::Type value;
    if (!GetReceiver(state, userData, element) || !Check(state, value))
        return false;
    (element->*Set)(value);
    return true;
}

// Vehicle members.

bool SetLocked(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    bool locked;
    if (!GetReceiver(state, userData, vehicle) || !state->CheckBoolean(0, locked))
        return false;
    vehicle->SetDoorsLocked(locked ? CServerVehicle::LOCKED : CServerVehicle::UNLOCKED);
    return true;
}

bool SetLockedStatus(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    uint8_t status;
    if (!GetReceiver(state, userData, vehicle) || !state->CheckNumber(0, status))
        return false;
    // Clients know no other states; a refused value leaves the current one.
    if (status > CServerVehicle::MAX_LOCKED_STATUS)
        return state->Error("invalid vehicle lock status");
    vehicle->SetDoorsLocked(status);
    return true;
}

template <size_t SLOT> bool GetColour(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    if (!GetReceiver(state, userData, vehicle))
        return false;
    state->m_RVal.AddNumber(int32_t{vehicle->GetColour(SLOT)});
    return true;
}

template <size_t SLOT> bool SetColour(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    uint8_t colour;
    if (!GetReceiver(state, userData, vehicle) || !state->CheckNumber(0, colour))
        return false;
    vehicle->SetColour(SLOT, colour);
    return true;
}

// The four colours of a colour method: two given, the last two optional with their default.
template <class T>
bool CheckColours(CNativeState* state, int argumentCount, T defaultColour,
                  T (&colours)[CServerVehicle::COLOUR_COUNT])
{
    for (int index = 0; index < static_cast<int>(CServerVehicle::COLOUR_COUNT); ++index)
    {
        colours[index] = defaultColour;
        if ((index < 2 || index < argumentCount) && !state->CheckNumber(index, colours[index]))
            return false;
    }
    return true;
}

bool SetColours(CNativeState* state, int argumentCount, void* userData)
{
    CServerVehicle* vehicle;
    uint8_t colours[CServerVehicle::COLOUR_COUNT];
    if (!GetReceiver(state, userData, vehicle) || !CheckColours<uint8_t>(state, argumentCount, 0, colours))
        return false;
    vehicle->SetColours(colours[0], colours[1], colours[2], colours[3]);
    return true;
}

bool SetRGBColours(CNativeState* state, int argumentCount, void* userData)
{
    CServerVehicle* vehicle;
    uint32_t colours[CServerVehicle::COLOUR_COUNT];
    if (!GetReceiver(state, userData, vehicle) ||
        !CheckColours<uint32_t>(state, argumentCount, CServerVehicle::DEFAULT_RGB_COLOUR, colours))
        return false;
    vehicle->SetRGBColours(colours[0], colours[1], colours[2], colours[3]);
    return true;
}

bool RandomiseColours(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    if (!GetReceiver(state, userData, vehicle))
        return false;
    vehicle->RandomiseColours();
    vehicle->ApplyColourChanges();
    return true;
}

bool Fix(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    if (!GetReceiver(state, userData, vehicle))
        return false;
    vehicle->Fix();
    return true;
}

bool GetOccupant(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    int32_t seat;
    if (!GetReceiver(state, userData, vehicle) || !state->CheckNumber(0, seat))
        return false;
    state->m_RVal.AddObject(seat < 0 ? nullptr : vehicle->GetOccupant(static_cast<size_t>(seat)));
    return true;
}

bool GetOccupants(CNativeState* state, int, void* userData)
{
    CServerVehicle* vehicle;
    if (!GetReceiver(state, userData, vehicle))
        return false;
    auto* occupants = new CArgumentArray(CServerVehicle::SEAT_COUNT);
    for (size_t seat = 0; seat < CServerVehicle::SEAT_COUNT; ++seat)
    {
        if (CServerPed* ped = vehicle->GetOccupant(seat))
            occupants->AddObject(ped);
    }
    state->m_RVal.Append(occupants);
    return true;
}

// Ped members.

bool WarpIntoVehicle(CNativeState* state, int, void* userData)
{
    CServerPed* ped;
    CServerVehicle* vehicle;
    uint8_t seat;
    if (!GetReceiver(state, userData, ped) ||
        !CheckElement(state, Manager(userData)->GetScriptClass(CLASS_VEHICLE), 0, true, vehicle) ||
        !state->CheckNumber(1, seat))
        return false;
    if (vehicle)
        ped->SetVehicleEnteringState(vehicle, seat, VEHICLE_STATE_INSIDE);
    else
        ped->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
    return true;
}

bool GiveWeapon(CNativeState* state, int argumentCount, void* userData)
{
    CServerPed* ped;
    int32_t weapon, ammunition;
    bool makeCurrent = false;
    if (!GetReceiver(state, userData, ped) || !state->CheckNumber(0, weapon) ||
        !state->CheckNumber(1, ammunition) || (argumentCount > 2 && !state->CheckBoolean(2, makeCurrent)))
        return false;
    ped->GiveWeapon(weapon, ammunition, makeCurrent);
    return true;
}

struct tProperty
{
    const char* m_pszName;
    uint8_t m_Type;
    NativeCallback m_Getter;
    // Null for a read-only property.
    NativeCallback m_Setter;
};

struct tMethod
{
    const char* m_pszName;
    const char* m_pszMask;
    NativeCallback m_Callback;
};

const tProperty ENTITY_PROPERTIES[] = {
    {"modelIndex", ARGUMENT_INTEGER, Getter<CServerEntity, &CServerEntity::GetModelIndex>,
     Setter<CServerEntity, &CServerEntity::SetModelIndex>},
    {"interior", ARGUMENT_INTEGER, Getter<CServerEntity, &CServerEntity::GetInterior>,
     Setter<CServerEntity, &CServerEntity::SetInterior>},
    {"matrix", ARGUMENT_MATRIX4X4, Getter<CServerEntity, &CServerEntity::GetMatrix>,
     Setter<CServerEntity, &CServerEntity::SetMatrix>},
    {"heading", ARGUMENT_FLOAT, Getter<CServerEntity, &CServerEntity::GetHeading>,
     Setter<CServerEntity, &CServerEntity::SetHeading>},
};

const tProperty PHYSICAL_PROPERTIES[] = {
    {"velocity", ARGUMENT_VECTOR3D, Getter<CServerPhysical, &CServerPhysical::GetVelocity>,
     Setter<CServerPhysical, &CServerPhysical::SetVelocity>},
    {"turnVelocity", ARGUMENT_VECTOR3D, Getter<CServerPhysical, &CServerPhysical::GetTurnVelocity>,
     Setter<CServerPhysical, &CServerPhysical::SetTurnVelocity>},
};

const tProperty PED_PROPERTIES[] = {
    {"skin", ARGUMENT_INTEGER, Getter<CServerPed, &CServerPed::GetModelIndex>,
     Setter<CServerPed, &CServerPed::SetModelIndex>},
    {"vehicle", ARGUMENT_OBJECT, Getter<CServerPed, &CServerPed::GetVehicle>, nullptr},
    {"seat", ARGUMENT_INTEGER, Getter<CServerPed, &CServerPed::GetOccupiedSeat>, nullptr},
    {"health", ARGUMENT_FLOAT, Getter<CServerPed, &CServerPed::GetHealth>, nullptr},
    {"armour", ARGUMENT_FLOAT, Getter<CServerPed, &CServerPed::GetArmour>, nullptr},
    {"weapon", ARGUMENT_INTEGER, Getter<CServerPed, &CServerPed::GetWeapon>, nullptr},
    {"weaponAmmunition", ARGUMENT_INTEGER, Getter<CServerPed, &CServerPed::GetWeaponAmmunition>, nullptr},
    {"weaponClipAmmunition", ARGUMENT_INTEGER, Getter<CServerPed, &CServerPed::GetWeaponClipAmmunition>,
     nullptr},
    {"weaponState", ARGUMENT_INTEGER, Getter<CServerPed, &CServerPed::GetWeaponState>, nullptr},
    {"isEnteringVehicle", ARGUMENT_BOOLEAN, Getter<CServerPed, &CServerPed::IsEnteringVehicle>, nullptr},
    {"isExitingVehicle", ARGUMENT_BOOLEAN, Getter<CServerPed, &CServerPed::IsExitingVehicle>, nullptr},
};

const tMethod PED_METHODS[] = {
    {"warpIntoVehicle", "txi", WarpIntoVehicle},
    {"giveWeapon", "tii|b", GiveWeapon},
};

const tProperty VEHICLE_PROPERTIES[] = {
    {"locked", ARGUMENT_BOOLEAN, Getter<CServerVehicle, &CServerVehicle::IsLocked>, SetLocked},
    {"lockedStatus", ARGUMENT_INTEGER, Getter<CServerVehicle, &CServerVehicle::GetLockedStatus>,
     SetLockedStatus},
    {"engine", ARGUMENT_BOOLEAN, Getter<CServerVehicle, &CServerVehicle::GetEngine>,
     Setter<CServerVehicle, &CServerVehicle::SetEngine>},
    {"colour1", ARGUMENT_INTEGER, GetColour<0>, SetColour<0>},
    {"colour2", ARGUMENT_INTEGER, GetColour<1>, SetColour<1>},
    {"colour3", ARGUMENT_INTEGER, GetColour<2>, SetColour<2>},
    {"colour4", ARGUMENT_INTEGER, GetColour<3>, SetColour<3>},
    {"strongGrip", ARGUMENT_BOOLEAN, Getter<CServerVehicle, &CServerVehicle::GetStrongGrip>,
     Setter<CServerVehicle, &CServerVehicle::SetStrongGrip>},
};

const tMethod VEHICLE_METHODS[] = {
    {"setColours", "tii|ii", SetColours},        {"setRGBColours", "tii|ii", SetRGBColours},
    {"randomiseColours", "t", RandomiseColours}, {"fix", "t", Fix},
    {"getOccupant", "ti", GetOccupant},          {"getOccupants", "t", GetOccupants},
};

const tProperty TRAIN_PROPERTIES[] = {
    {"track", ARGUMENT_INTEGER, Getter<CServerTrain, &CServerTrain::GetTrack>,
     Setter<CServerTrain, &CServerTrain::SetTrack>},
    {"trackPosition", ARGUMENT_FLOAT, Getter<CServerTrain, &CServerTrain::GetTrackPosition>,
     Setter<CServerTrain, &CServerTrain::SetTrackPosition>},
    {"speed", ARGUMENT_FLOAT, Getter<CServerTrain, &CServerTrain::GetSpeed>,
     Setter<CServerTrain, &CServerTrain::SetSpeed>},
    {"derailed", ARGUMENT_BOOLEAN, Getter<CServerTrain, &CServerTrain::IsDerailed>,
     Setter<CServerTrain, &CServerTrain::SetDerailed>},
    {"headlights", ARGUMENT_BOOLEAN, Getter<CServerTrain, &CServerTrain::GetHeadlights>,
     Setter<CServerTrain, &CServerTrain::SetHeadlights>},
    {"taillights", ARGUMENT_BOOLEAN, Getter<CServerTrain, &CServerTrain::GetTaillights>,
     Setter<CServerTrain, &CServerTrain::SetTaillights>},
};

template <size_t N>
void AddProperties(ReflectedClass* reflectedClass, CGTAServerManager* manager,
                   const tProperty (&properties)[N])
{
    for (const tProperty& property : properties)
        reflectedClass->AddProperty(manager, property.m_pszName, property.m_Type, property.m_Getter,
                                    property.m_Setter);
}

template <size_t N>
void AddMethods(ReflectedClass* reflectedClass, CGTAServerManager* manager, const tMethod (&methods)[N])
{
    for (const tMethod& method : methods)
        reflectedClass->RegisterFunction(method.m_pszName, method.m_pszMask, method.m_Callback, manager);
}

// Bases that are not classes of this namespace.
constexpr int BASE_NONE = -1;
constexpr int BASE_ELEMENT = -2;

// The classes in registration order, each with its base: another class of the list, the replication
// layer's "Element", or none for "World", which is no element.
struct tClassDeclaration
{
    eElementClass m_Class;
    const char* m_pszName;
    int m_Base;
};

const tClassDeclaration CLASSES[] = {
    {CLASS_WORLD, "World", BASE_NONE},
    {CLASS_ENTITY, "Entity", BASE_ELEMENT},
    {CLASS_PHYSICAL, "Physical", CLASS_ENTITY},
    {CLASS_PED, "Ped", CLASS_PHYSICAL},
    {CLASS_PLAYER, "Player", CLASS_PED},
    {CLASS_VEHICLE, "Vehicle", CLASS_PHYSICAL},
    {CLASS_TRAIN, "Train", CLASS_VEHICLE},
    {CLASS_BLIP, "Blip", BASE_ELEMENT},
    {CLASS_OBJECT, "Object", CLASS_PHYSICAL},
    {CLASS_BUILDING, "Building", CLASS_ENTITY},
    {CLASS_PICKUP, "Pickup", BASE_ELEMENT},
    {CLASS_MARKER, "Marker", BASE_ELEMENT},
    {CLASS_CAR_GENERATOR, "CarGenerator", BASE_ELEMENT},
};

ReflectedClass* GetBase(const CGTAServerManager& manager, int base)
{
    if (base == BASE_NONE)
        return nullptr;
    if (base == BASE_ELEMENT)
        return manager.GetElementClass();
    return manager.GetScriptClass(static_cast<eElementClass>(base));
}
} // namespace

ReflectedNamespace* RegisterElementClasses(CGTAServerManager& manager, CScripting& scripting)
{
    ReflectedNamespace* game = scripting.m_Global.AddNamespace("gta");
    game->SetAlternateName("game");
    for (const tClassDeclaration& declaration : CLASSES)
    {
        ReflectedClass* base = GetBase(manager, declaration.m_Base);
        manager.SetScriptClass(declaration.m_Class, game->NewClass(declaration.m_pszName, base));
    }

    AddProperties(manager.GetScriptClass(CLASS_ENTITY), &manager, ENTITY_PROPERTIES);
    AddProperties(manager.GetScriptClass(CLASS_PHYSICAL), &manager, PHYSICAL_PROPERTIES);
    AddProperties(manager.GetScriptClass(CLASS_VEHICLE), &manager, VEHICLE_PROPERTIES);
    AddMethods(manager.GetScriptClass(CLASS_VEHICLE), &manager, VEHICLE_METHODS);
    AddProperties(manager.GetScriptClass(CLASS_TRAIN), &manager, TRAIN_PROPERTIES);
    AddProperties(manager.GetScriptClass(CLASS_PED), &manager, PED_PROPERTIES);
    AddMethods(manager.GetScriptClass(CLASS_PED), &manager, PED_METHODS);
    return game;
}
} // namespace Zenthic3D
