#include <Server/Elements/CServerPlayer.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/CServerVehicle.h>
#include <Server/Elements/ElementRecords.h>
#include <Server/Elements/ElementTypes.h>

#include <Multiplayer/CNetObjectMgr.h>
#include <Multiplayer/GamePackets.h>

namespace Zenthic3D
{
CServerPlayer::CServerPlayer(CGTAServerManager* manager) : CServerPed(manager)
{
    SetType(ELEMENT_PLAYER);
    SetFlags(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
}

bool CServerPlayer::ReadPlayerFields(CBinaryReader& reader, tPlayerFields& fields)
{
    return reader.ReadUInt16(fields.m_WordA) &&
           reader.ReadBytes(fields.m_Block.data(), fields.m_Block.size()) &&
           reader.ReadBytes(fields.m_Value.data(), fields.m_Value.size()) &&
           reader.ReadBoolean(fields.m_bSwitch) && reader.ReadUInt16(fields.m_WordB);
}

bool CServerPlayer::WritePlayerFields(CBinaryWriter& writer) const
{
    const tPlayerFields& fields = m_PlayerFields;
    return writer.WriteUInt16(fields.m_WordA) &&
           writer.WriteBytes(fields.m_Block.data(), fields.m_Block.size()) &&
           writer.WriteBytes(fields.m_Value.data(), fields.m_Value.size()) &&
           writer.WriteBoolean(fields.m_bSwitch) && writer.WriteUInt16(fields.m_WordB);
}

bool CServerPlayer::ReadSyncPacket(Stream* stream)
{
    if (!CNetObject::ReadSyncPacket(stream))
        return false;
    CBinaryReader reader(stream);
    tPedSync sync;
    tPlayerFields fields;
    bool gameIV = GetGameManager()->IsGameIV();
    if (!ReadPedSync(reader, sync) || (!gameIV && !ReadPlayerFields(reader, fields)))
        return false;
    ApplyPedSync(sync);
    TakeOverVehicle();
    if (!gameIV)
        m_PlayerFields = fields;
    return true;
}

bool CServerPlayer::WriteSyncPacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CServerPed::WriteSyncPacket(stream) && (GetGameManager()->IsGameIV() || WritePlayerFields(writer));
}

void CServerPlayer::TakeOverVehicle()
{
    CNetMachine* syncer = GetSyncer();
    if (!syncer || GetVehicleId() == INVALID_NETWORK_ID || GetSeat() != 0 ||
        GetVehicleEnteringState() != VEHICLE_STATE_INSIDE)
        return;
    CServerVehicle* vehicle = CServerVehicle::FromElement(GetManager()->GetObjectFromId(GetVehicleId()));
    if (vehicle && vehicle->GetSyncer() != syncer && !vehicle->HasFlags(NETOBJECT_FORCED_SYNCER))
        vehicle->SetSyncer(syncer, false);
}

bool CServerPlayer::SetPosition(const CVector3D& position)
{
    CServerEntity::SetPosition(position);
    if (GetId() == INVALID_NETWORK_ID)
        return true;
    tPlayerPosition record;
    record.m_NetworkId = GetId();
    record.m_Position = {position.x, position.y, position.z};
    GetManager()->SendObjectRelatedPacket(NewGamePacket(record).Get(), this);
    return true;
}
} // namespace Zenthic3D
