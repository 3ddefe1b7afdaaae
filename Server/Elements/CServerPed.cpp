#include <Server/Elements/CServerPed.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementRecords.h>
#include <Server/Elements/ElementTypes.h>

#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/GamePackets.h>
#include <Scripting/CEventType.h>

#include <cstring>

namespace Zenthic3D
{
namespace
{
// A block length that the stored block can hold; any other travels as no block.
bool IsStorableLength(uint64_t length)
{
    return length >= 1 && length <= CServerEntity::MAX_EXTENSION_SIZE;
}
} // namespace

CServerPed::CServerPed(CGTAServerManager* manager) : CServerPhysical(manager)
{
    SetType(ELEMENT_PED);
}

bool CServerPed::ReadCreatePacket(Stream* stream)
{
    if (!CNetObject::ReadCreatePacket(stream))
        return false;
    CBinaryReader reader(stream);
    tEntityCreate entity;
    int32_t pedType;
    if (!ReadEntityCreate(reader, entity) || !reader.ReadInt32(pedType))
        return false;
    ApplyEntityCreate(entity);
    m_PedType = pedType;
    return true;
}

bool CServerPed::WriteCreatePacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CServerEntity::WriteCreatePacket(stream) && writer.WriteInt32(m_PedType);
}

bool CServerPed::ReadPedSync(CBinaryReader& reader, tPedSync& sync) const
{
    if (!reader.ReadInt32(sync.m_PedState) || !ReadVector(reader, sync.m_Position) ||
        !ReadVector(reader, sync.m_PedVector) || !ReadVector(reader, sync.m_Velocity) ||
        !reader.ReadSingle(sync.m_CurrentHeading) || !reader.ReadSingle(sync.m_Heading) ||
        !reader.ReadSingle(sync.m_Health) || !reader.ReadUInt8(sync.m_VehicleState) ||
        !reader.ReadInt32(sync.m_VehicleId) || !reader.ReadUInt8(sync.m_Seat) ||
        !reader.ReadUInt16(sync.m_Weapon))
        return false;
    if (GetGameManager()->IsGameIV())
    {
        sync.m_bExtensionPresent = true;
        if (!reader.ReadUInt16(sync.m_ExtensionLength))
            return false;
    }
    else
    {
        uint8_t presence;
        if (!reader.ReadUInt16(sync.m_WeaponAmmunition) || !reader.ReadUInt16(sync.m_WeaponClipAmmunition) ||
            !reader.ReadUInt8(sync.m_WeaponState) || !reader.ReadSingle(sync.m_Armour) ||
            !reader.ReadUInt8(sync.m_PedFlags) || !reader.ReadUInt8(presence))
            return false;
        sync.m_bExtensionPresent = (presence & 1) != 0;
        if (sync.m_bExtensionPresent && !reader.ReadUInt16(sync.m_ExtensionLength))
            return false;
    }
    // A longer block than the element can keep is not read: its length alone is kept.
    return !sync.m_bExtensionPresent || !IsStorableLength(sync.m_ExtensionLength) ||
           reader.ReadBytes(sync.m_Extension.data(), sync.m_ExtensionLength);
}

void CServerPed::ApplyPedSync(const tPedSync& sync)
{
    m_PedState = sync.m_PedState;
    m_PedVector = sync.m_PedVector;
    m_Velocity = sync.m_Velocity;
    m_CurrentHeading = sync.m_CurrentHeading;
    m_Heading = sync.m_Heading;
    m_Health = sync.m_Health;
    // The matrix follows the reported heading; the other rotations are the game's to keep.
    SetHeadingMatrix(sync.m_CurrentHeading, sync.m_Position);
    m_VehicleState = static_cast<eVehicleEnteringState>(sync.m_VehicleState);
    m_VehicleId = sync.m_VehicleId;
    m_Seat = sync.m_Seat;
    m_Weapon = sync.m_Weapon;

    // The syncer seats its ped; the vehicle learns who sits where only from here.
    if (m_VehicleId != INVALID_NETWORK_ID && m_Seat <= MAX_SEAT)
    {
        if (CServerVehicle* vehicle = CServerVehicle::FromElement(GetManager()->GetObjectFromId(m_VehicleId)))
            vehicle->SetOccupant(m_Seat, this);
    }

    uint64_t* length = &m_ExtensionLength;
    uint8_t* block = m_Extension.data();
    if (!GetGameManager()->IsGameIV())
    {
        m_WeaponAmmunition = sync.m_WeaponAmmunition;
        m_WeaponClipAmmunition = sync.m_WeaponClipAmmunition;
        m_WeaponState = sync.m_WeaponState;
        m_Armour = sync.m_Armour;
        m_PedFlags = sync.m_PedFlags;
        length = &m_PedExtensionLength;
        block = m_PedExtension.data();
    }
    // A record without the block says the ped has none now.
    *length = sync.m_bExtensionPresent ? sync.m_ExtensionLength : 0;
    if (IsStorableLength(*length))
        memcpy(block, sync.m_Extension.data(), *length);
}

bool CServerPed::ReadSyncPacket(Stream* stream)
{
    if (!CNetObject::ReadSyncPacket(stream))
        return false;
    CBinaryReader reader(stream);
    tPedSync sync;
    if (!ReadPedSync(reader, sync))
        return false;
    ApplyPedSync(sync);
    return true;
}

bool CServerPed::WritePedSync(CBinaryWriter& writer) const
{
    CVector3D position(m_Matrix.m[3][0], m_Matrix.m[3][1], m_Matrix.m[3][2]);
    if (!writer.WriteInt32(m_PedState) || !WriteVector(writer, position) ||
        !WriteVector(writer, m_PedVector) || !WriteVector(writer, m_Velocity) ||
        !writer.WriteSingle(m_CurrentHeading) || !writer.WriteSingle(m_Heading) ||
        !writer.WriteSingle(m_Health) || !writer.WriteUInt8(static_cast<uint8_t>(m_VehicleState)) ||
        !writer.WriteInt32(m_VehicleId) || !writer.WriteUInt8(m_Seat) || !writer.WriteUInt16(m_Weapon))
        return false;
    if (GetGameManager()->IsGameIV())
    {
        uint16_t length = IsStorableLength(m_ExtensionLength) ? static_cast<uint16_t>(m_ExtensionLength) : 0;
        return writer.WriteUInt16(length) && writer.WriteBytes(m_Extension.data(), length);
    }
    bool present = IsStorableLength(m_PedExtensionLength);
    if (!writer.WriteUInt16(m_WeaponAmmunition) || !writer.WriteUInt16(m_WeaponClipAmmunition) ||
        !writer.WriteUInt8(m_WeaponState) || !writer.WriteSingle(m_Armour) ||
        !writer.WriteUInt8(m_PedFlags) || !writer.WriteBoolean(present))
        return false;
    return !present || (writer.WriteUInt16(static_cast<uint16_t>(m_PedExtensionLength)) &&
                        writer.WriteBytes(m_PedExtension.data(), m_PedExtensionLength));
}

bool CServerPed::WriteSyncPacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CNetObject::WriteSyncPacket(stream) && WritePedSync(writer);
}

bool CServerPed::CanExistForMachine(CNetMachine* machine)
{
    if (m_VehicleId != INVALID_NETWORK_ID)
    {
        if (CNetObject* vehicle = GetManager()->GetObjectFromId(m_VehicleId))
            return vehicle->IsCreatedFor(machine);
    }
    return CNetObject::CanExistForMachine(machine);
}

void CServerPed::SetHeading(float heading)
{
    CServerEntity::SetHeading(heading);
    m_CurrentHeading = heading;
    m_Heading = heading;
}

bool CServerPed::IsEnteringVehicle() const
{
    return m_VehicleState == VEHICLE_STATE_ENTERING || m_VehicleState == VEHICLE_STATE_GETTING_IN;
}

CServerVehicle* CServerPed::GetVehicle() const
{
    if (m_VehicleState != VEHICLE_STATE_INSIDE)
        return nullptr;
    return CServerVehicle::FromElement(GetManager()->GetObjectFromId(m_VehicleId));
}

int32_t CServerPed::GetOccupiedSeat() const
{
    return m_VehicleState == VEHICLE_STATE_INSIDE && m_VehicleId != INVALID_NETWORK_ID ? m_Seat : -1;
}

void CServerPed::SetVehicleEnteringState(CServerVehicle* vehicle, uint8_t seat, eVehicleEnteringState state)
{
    // Streaming may run script handlers that drop every other reference to the ped.
    Strong<CServerPed> held = Strong<CServerPed>::Retain(this);
    m_VehicleState = state;
    if (vehicle)
    {
        m_VehicleId = vehicle->GetId();
        m_Seat = seat;
        if (CNetMachine* syncer = GetSyncer())
            GetManager()->CreateObjectsAsNeeded(syncer, ELEMENT_VEHICLE);
    }
    else
        m_VehicleId = INVALID_NETWORK_ID;
    if (GetId() == INVALID_NETWORK_ID)
        return;
    tPedVehicleState record;
    record.m_PedId = GetId();
    record.m_VehicleId = m_VehicleId;
    record.m_Seat = m_Seat;
    record.m_State = static_cast<uint8_t>(state);
    GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
}

void CServerPed::GiveWeapon(int32_t weapon, int32_t ammunition, bool makeCurrent)
{
    if (makeCurrent)
    {
        m_Weapon = static_cast<uint16_t>(weapon);
        m_WeaponAmmunition = static_cast<uint16_t>(ammunition);
    }
    if (GetId() == INVALID_NETWORK_ID)
        return;
    tWeaponGiven record;
    record.m_PedId = GetId();
    record.m_Weapon = weapon;
    record.m_Ammunition = ammunition;
    record.m_bMakeCurrent = makeCurrent;
    GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
}

void CServerPed::OnSpawned()
{
    CEventType* onSpawn = GetGameManager()->GetGameEvent(GAME_EVENT_PED_SPAWN);
    if (!onSpawn)
        return;
    CArgumentArray arguments(1);
    arguments.AddObject(this);
    onSpawn->Trigger(arguments);
}
} // namespace Zenthic3D
