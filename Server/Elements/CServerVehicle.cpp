#include <Server/Elements/CServerVehicle.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/CServerPed.h>
#include <Server/Elements/ElementRecords.h>
#include <Server/Elements/ElementTypes.h>

#include <Engine/Context.h>
#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/GamePackets.h>

#include <algorithm>
#include <cstdlib>

namespace Zenthic3D
{
namespace
{
// Bits of the create data's flag word.
constexpr uint32_t CREATE_STRONG_GRIP = 0x1;
constexpr uint32_t CREATE_RGB_COLOURS = 0x2;
constexpr uint32_t CREATE_ENGINE = 0x4;

// The damage kinds with more than their kind to send.
constexpr uint8_t DAMAGE_FULL = 1;
constexpr uint8_t DAMAGE_FRONT_LIGHTS = 2;

// Bit positions inside the full damage word.
constexpr unsigned DOOR_SHIFT = 2;
constexpr unsigned FLAG_SHIFT = 14;
constexpr unsigned PANEL_SHIFT = 18;

// Bit 0 of the extra flags: two more floats follow.
constexpr uint8_t EXTRA_VALUES = 0x1;
} // namespace

bool tVehicleDamage::Read(CBinaryReader& reader)
{
    uint8_t first;
    if (!reader.ReadUInt8(first))
        return false;
    uint8_t kind = first & 3;
    if (kind == DAMAGE_FULL)
    {
        uint8_t rest[3];
        uint8_t lights;
        if (!reader.ReadBytes(rest, sizeof(rest)) || !reader.ReadUInt8(lights))
            return false;
        uint32_t word =
            first | (uint32_t{rest[0]} << 8) | (uint32_t{rest[1]} << 16) | (uint32_t{rest[2]} << 24);
        for (size_t door = 0; door < DOOR_COUNT; ++door)
            m_Doors[door] = (word >> (DOOR_SHIFT + 2 * door)) & 3;
        for (size_t flag = 0; flag < FLAG_COUNT; ++flag)
            m_Flags[flag] = (word >> (FLAG_SHIFT + flag)) & 1;
        for (size_t panel = 0; panel < PANEL_COUNT; ++panel)
            m_Panels[panel] = (word >> (PANEL_SHIFT + 2 * panel)) & 3;
        for (size_t light = 0; light < LIGHT_COUNT; ++light)
            m_Lights[light] = (lights >> (2 * light)) & 3;
    }
    else if (kind == DAMAGE_FRONT_LIGHTS)
    {
        m_Lights[0] = (first >> 2) & 3;
        m_Lights[1] = (first >> 4) & 3;
    }
    m_Kind = kind;
    return true;
}

bool tVehicleDamage::Write(CBinaryWriter& writer) const
{
    if (m_Kind == DAMAGE_FULL)
    {
        uint32_t word = DAMAGE_FULL;
        for (size_t door = 0; door < DOOR_COUNT; ++door)
            word |= uint32_t(m_Doors[door] & 3) << (DOOR_SHIFT + 2 * door);
        for (size_t flag = 0; flag < FLAG_COUNT; ++flag)
            word |= uint32_t(m_Flags[flag] & 1) << (FLAG_SHIFT + flag);
        for (size_t panel = 0; panel < PANEL_COUNT; ++panel)
            word |= uint32_t(m_Panels[panel] & 3) << (PANEL_SHIFT + 2 * panel);
        uint8_t lights = 0;
        for (size_t light = 0; light < LIGHT_COUNT; ++light)
            lights |= (m_Lights[light] & 3) << (2 * light);
        return writer.WriteUInt32(word) && writer.WriteUInt8(lights);
    }
    if (m_Kind == DAMAGE_FRONT_LIGHTS)
        return writer.WriteUInt8(DAMAGE_FRONT_LIGHTS | (m_Lights[0] & 3) << 2 | (m_Lights[1] & 3) << 4);
    return writer.WriteUInt8(m_Kind & 3);
}

bool tVehicleDamage::operator==(const tVehicleDamage& other) const
{
    return m_Kind == other.m_Kind && std::equal(m_Doors, m_Doors + DOOR_COUNT, other.m_Doors) &&
           std::equal(m_Flags, m_Flags + FLAG_COUNT, other.m_Flags) &&
           std::equal(m_Panels, m_Panels + PANEL_COUNT, other.m_Panels) &&
           std::equal(m_Lights, m_Lights + LIGHT_COUNT, other.m_Lights);
}

CServerVehicle::CServerVehicle(CGTAServerManager* manager) : CServerPhysical(manager)
{
    SetType(ELEMENT_VEHICLE);
}

CServerVehicle::~CServerVehicle() = default;

CServerVehicle* CServerVehicle::FromElement(CNetObject* element)
{
    return element && element->IsType(ELEMENT_VEHICLE) ? static_cast<CServerVehicle*>(element) : nullptr;
}

void CServerVehicle::Remove()
{
    int32_t id = GetId();
    CNetObjectMgr* manager = GetManager();
    for (size_t slot = 0; id != INVALID_NETWORK_ID && slot < manager->GetSlotLimit(); ++slot)
    {
        CNetObject* element = manager->GetObjectInSlot(slot);
        if (!element || !element->IsType(ELEMENT_PED))
            continue;
        CServerPed* ped = static_cast<CServerPed*>(element);
        if (ped->GetVehicleId() != id || ped->GetVehicleEnteringState() != VEHICLE_STATE_INSIDE)
            continue;
        Strong<CServerPed> held = Strong<CServerPed>::Retain(ped);
        if (ped->IsType(ELEMENT_PLAYER) || ped->GetResource())
            ped->SetVehicleEnteringState(nullptr, 0, VEHICLE_STATE_NONE);
        else
            manager->DestroyObject(ped, true, false);
    }
    CServerPhysical::Remove();
}

bool CServerVehicle::ReadVehicleCreate(CBinaryReader& reader, tVehicleCreate& fields)
{
    uint32_t flags;
    if (!ReadEntityCreate(reader, fields.m_Entity) || !reader.ReadUInt32(flags) ||
        !reader.ReadUInt8(fields.m_LockedStatus))
        return false;
    fields.m_bStrongGrip = (flags & CREATE_STRONG_GRIP) != 0;
    fields.m_bRGBColours = (flags & CREATE_RGB_COLOURS) != 0;
    fields.m_bEngine = (flags & CREATE_ENGINE) != 0;
    for (size_t slot = 0; slot < COLOUR_COUNT; ++slot)
    {
        if (fields.m_bRGBColours ? !reader.ReadUInt32(fields.m_RGBColours[slot])
                                 : !reader.ReadUInt8(fields.m_Colours[slot]))
            return false;
    }
    return true;
}

void CServerVehicle::ApplyVehicleCreate(const tVehicleCreate& fields)
{
    ApplyEntityCreate(fields.m_Entity);
    m_bStrongGrip = fields.m_bStrongGrip;
    m_bRGBColours = fields.m_bRGBColours;
    m_bEngine = fields.m_bEngine;
    m_LockedStatus = fields.m_LockedStatus;
    // Only the mode's colours travel; the others stay as they were.
    for (size_t slot = 0; slot < COLOUR_COUNT; ++slot)
    {
        if (m_bRGBColours)
            m_RGBColours[slot] = fields.m_RGBColours[slot];
        else
            m_Colours[slot] = fields.m_Colours[slot];
    }
}

bool CServerVehicle::ReadCreatePacket(Stream* stream)
{
    if (!CNetObject::ReadCreatePacket(stream))
        return false;
    CBinaryReader reader(stream);
    tVehicleCreate fields;
    if (!ReadVehicleCreate(reader, fields))
        return false;
    ApplyVehicleCreate(fields);
    return true;
}

bool CServerVehicle::WriteCreatePacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    uint32_t flags = (m_bStrongGrip ? CREATE_STRONG_GRIP : 0) | (m_bRGBColours ? CREATE_RGB_COLOURS : 0) |
                     (m_bEngine ? CREATE_ENGINE : 0);
    if (!CServerEntity::WriteCreatePacket(stream) || !writer.WriteUInt32(flags) ||
        !writer.WriteUInt8(static_cast<uint8_t>(m_LockedStatus)))
        return false;
    for (size_t slot = 0; slot < COLOUR_COUNT; ++slot)
    {
        if (m_bRGBColours ? !writer.WriteUInt32(m_RGBColours[slot]) : !writer.WriteUInt8(m_Colours[slot]))
            return false;
    }
    return true;
}

bool CServerVehicle::ReadSyncPacket(Stream* stream)
{
    if (!CNetObject::ReadSyncPacket(stream))
        return false;
    CBinaryReader reader(stream);
    tPhysicalSync physical;
    uint32_t syncSwitch;
    float health, valueA, valueB, valueC;
    if (!ReadPhysicalSync(reader, physical) || !reader.ReadUInt32(syncSwitch) || !reader.ReadSingle(health) ||
        !reader.ReadSingle(valueA) || !reader.ReadSingle(valueB) || !reader.ReadSingle(valueC))
        return false;
    bool gameIV = GetGameManager()->IsGameIV();
    bool syncSwitch2 = m_bSyncSwitch2;
    uint32_t syncWord = m_SyncWord;
    // A damage record of a small kind leaves the parts it does not carry as they were.
    tVehicleDamage damage = m_Damage;
    uint8_t extraFlags = m_ExtraFlags;
    float extraValues[2] = {m_ExtraValues[0], m_ExtraValues[1]};
    if (!gameIV)
    {
        if (!reader.ReadBoolean(syncSwitch2) || !reader.ReadUInt32(syncWord) || !damage.Read(reader) ||
            !reader.ReadUInt8(extraFlags))
            return false;
        if ((extraFlags & EXTRA_VALUES) &&
            (!reader.ReadSingle(extraValues[0]) || !reader.ReadSingle(extraValues[1])))
            return false;
    }
    ApplyPhysicalSync(physical);
    m_bSyncSwitch = (syncSwitch & 1) != 0;
    m_Health = health;
    m_SyncValueA = valueA;
    m_SyncValueB = valueB;
    m_SyncValueC = valueC;
    m_bSyncSwitch2 = syncSwitch2;
    m_SyncWord = syncWord;
    m_Damage = damage;
    m_ExtraFlags = extraFlags;
    m_ExtraValues[0] = extraValues[0];
    m_ExtraValues[1] = extraValues[1];
    return true;
}

bool CServerVehicle::WriteSyncPacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    if (!CServerPhysical::WriteSyncPacket(stream) || !writer.WriteUInt32(m_bSyncSwitch ? 1 : 0) ||
        !writer.WriteSingle(m_Health) || !writer.WriteSingle(m_SyncValueA) ||
        !writer.WriteSingle(m_SyncValueB) || !writer.WriteSingle(m_SyncValueC))
        return false;
    if (GetGameManager()->IsGameIV())
        return true;
    if (!writer.WriteBoolean(m_bSyncSwitch2) || !writer.WriteUInt32(m_SyncWord) || !m_Damage.Write(writer) ||
        !writer.WriteUInt8(m_ExtraFlags))
        return false;
    return !(m_ExtraFlags & EXTRA_VALUES) ||
           (writer.WriteSingle(m_ExtraValues[0]) && writer.WriteSingle(m_ExtraValues[1]));
}

bool CServerVehicle::HasOccupant() const
{
    for (size_t seat = 0; seat < SEAT_COUNT; ++seat)
    {
        if (GetOccupant(seat))
            return true;
    }
    return false;
}

bool CServerVehicle::CanSendSync()
{
    return HasOccupant() && CServerPhysical::CanSendSync();
}

bool CServerVehicle::CanSendSync(CNetMachine* machine)
{
    return HasOccupant() && CServerPhysical::CanSendSync(machine);
}

void CServerVehicle::SetModelIndex(int32_t model)
{
    CServerPhysical::SetModelIndex(model);
    RandomiseColours();
}

void CServerVehicle::Fix()
{
    m_Health = FULL_HEALTH;
    if (GetId() != INVALID_NETWORK_ID)
        GetManager()->SendObjectRelatedPacket(NewGamePacket(tVehicleFixed{GetId()}).Get(), this);
}

void CServerVehicle::SetDoorsLocked(int32_t status)
{
    if (status == m_LockedStatus)
        return;
    m_LockedStatus = status;
    if (GetId() != INVALID_NETWORK_ID)
    {
        tVehicleLocked record{GetId(), static_cast<uint8_t>(status)};
        GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    }
}

void CServerVehicle::SetEngine(bool on)
{
    if (on == m_bEngine)
        return;
    m_bEngine = on;
    if (GetId() != INVALID_NETWORK_ID)
    {
        tVehicleEngine record{GetId(), static_cast<uint8_t>(on ? 1 : 0)};
        GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    }
}

void CServerVehicle::SetColour(size_t slot, uint8_t colour)
{
    if (slot >= COLOUR_COUNT || m_Colours[slot] == colour)
        return;
    m_Colours[slot] = colour;
    ApplyColourChanges();
}

void CServerVehicle::SetColours(uint8_t colour1, uint8_t colour2, uint8_t colour3, uint8_t colour4)
{
    const uint8_t colours[COLOUR_COUNT] = {colour1, colour2, colour3, colour4};
    if (!m_bRGBColours && std::equal(colours, colours + COLOUR_COUNT, m_Colours))
        return;
    std::copy(colours, colours + COLOUR_COUNT, m_Colours);
    m_bRGBColours = false;
    ApplyColourChanges();
}

void CServerVehicle::SetRGBColours(uint32_t colour1, uint32_t colour2, uint32_t colour3, uint32_t colour4)
{
    const uint32_t colours[COLOUR_COUNT] = {colour1, colour2, colour3, colour4};
    if (m_bRGBColours && std::equal(colours, colours + COLOUR_COUNT, m_RGBColours))
        return;
    std::copy(colours, colours + COLOUR_COUNT, m_RGBColours);
    m_bRGBColours = true;
    ApplyColourChanges();
}

void CServerVehicle::RandomiseColours()
{
    // Two draws in this order: the pick must not depend on how a compiler orders arguments.
    uint32_t random1 = static_cast<uint32_t>(rand());
    uint32_t random2 = static_cast<uint32_t>(rand());
    const tColourDefinition* definition =
        GetGameManager()->GetVehicleColours().Choose(static_cast<uint32_t>(m_Model), random1, random2);
    if (!definition)
    {
        GLogMessage(LOG_WARNING, "Cannot randomise car colour %d!", m_Model);
        return;
    }
    for (size_t slot = 0; slot < COLOUR_COUNT; ++slot)
        m_Colours[slot] = static_cast<uint8_t>(definition->m_Colours[slot]);
    m_bRGBColours = false;
}

void CServerVehicle::ApplyColourChanges()
{
    if (GetId() == INVALID_NETWORK_ID)
        return;
    tVehicleColours record;
    record.m_NetworkId = GetId();
    record.m_bRGB = m_bRGBColours;
    for (size_t slot = 0; slot < COLOUR_COUNT; ++slot)
    {
        record.m_Colours[slot] = m_Colours[slot];
        record.m_RGBColours[slot] = m_RGBColours[slot];
    }
    GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
}

CServerPed* CServerVehicle::GetOccupant(size_t seat) const
{
    CServerPed* ped = seat < SEAT_COUNT ? m_Occupants[seat].Get() : nullptr;
    // A ped that has moved on since it took the seat no longer counts; nor does anyone in a vehicle that
    // has left the world.
    if (!ped || GetId() == INVALID_NETWORK_ID || ped->GetVehicleId() != GetId() || ped->GetSeat() != seat)
        return nullptr;
    return ped;
}

void CServerVehicle::SetOccupant(size_t seat, CServerPed* ped)
{
    if (seat < SEAT_COUNT)
        m_Occupants[seat] = ped;
}
} // namespace Zenthic3D
