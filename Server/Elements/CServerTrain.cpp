#include <Server/Elements/CServerTrain.h>

#include <Server/Elements/ElementRecords.h>
#include <Server/Elements/ElementTypes.h>

namespace Zenthic3D
{
namespace
{
// The train flag byte of the create and sync data.
constexpr uint8_t TRAIN_FLAG = 0x1;
constexpr uint8_t TRAIN_DERAILED = 0x2;
constexpr uint8_t TRAIN_HEADLIGHTS = 0x4;
constexpr uint8_t TRAIN_TAILLIGHTS = 0x8;
} // namespace

CServerTrain::CServerTrain(CGTAServerManager* manager) : CServerVehicle(manager)
{
    SetType(ELEMENT_TRAIN);
    SetFlags(NETOBJECT_DISTANCE_STREAMING, false);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC | NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true);
}

uint8_t CServerTrain::GetTrainFlags() const
{
    return (m_bTrainFlag ? TRAIN_FLAG : 0) | (m_bDerailed ? TRAIN_DERAILED : 0) |
           (m_bHeadlights ? TRAIN_HEADLIGHTS : 0) | (m_bTaillights ? TRAIN_TAILLIGHTS : 0);
}

bool CServerTrain::ReadCreatePacket(Stream* stream)
{
    if (!CNetObject::ReadCreatePacket(stream))
        return false;
    CBinaryReader reader(stream);
    tVehicleCreate vehicle;
    uint8_t flags, track;
    if (!ReadVehicleCreate(reader, vehicle) || !reader.ReadUInt8(flags) || !reader.ReadUInt8(track))
        return false;
    ApplyVehicleCreate(vehicle);
    m_bTrainFlag = (flags & TRAIN_FLAG) != 0;
    m_bDerailed = (flags & TRAIN_DERAILED) != 0;
    m_bHeadlights = (flags & TRAIN_HEADLIGHTS) != 0;
    m_bTaillights = (flags & TRAIN_TAILLIGHTS) != 0;
    m_Track = track;
    return true;
}

bool CServerTrain::WriteCreatePacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CServerVehicle::WriteCreatePacket(stream) && writer.WriteUInt8(GetTrainFlags()) &&
           writer.WriteUInt8(m_Track);
}

bool CServerTrain::ReadSyncPacket(Stream* stream)
{
    // The train's record stands in for the vehicle's.
    if (!CNetObject::ReadSyncPacket(stream))
        return false;
    CBinaryReader reader(stream);
    uint8_t flags;
    if (!reader.ReadUInt8(flags))
        return false;
    // The lights and the train flag are the server's; only the derailing comes from the syncer.
    if (flags & TRAIN_DERAILED)
    {
        tPhysicalSync physical;
        if (!ReadPhysicalSync(reader, physical))
            return false;
        ApplyPhysicalSync(physical);
        m_bDerailed = true;
        return true;
    }
    float position, speed;
    if (!reader.ReadSingle(position) || !reader.ReadSingle(speed))
        return false;
    m_TrackPosition = position;
    m_Speed = speed;
    m_bDerailed = false;
    return true;
}

bool CServerTrain::WriteSyncPacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    if (!CNetObject::WriteSyncPacket(stream) || !writer.WriteUInt8(GetTrainFlags()))
        return false;
    if (m_bDerailed)
        return WritePhysicalSync(writer);
    return writer.WriteSingle(m_TrackPosition) && writer.WriteSingle(m_Speed);
}
} // namespace Zenthic3D
