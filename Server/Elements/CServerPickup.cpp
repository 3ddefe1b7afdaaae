#include <Server/Elements/CServerPickup.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/ElementRecords.h>

namespace Zenthic3D
{
CServerPickup::CServerPickup(CGTAServerManager* manager) : CNetObject(manager)
{
    SetType(ELEMENT_PICKUP);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
    SetFlags(NETOBJECT_DISTANCE_STREAMING, true);
}

bool CServerPickup::ReadCreatePacket(Stream* stream)
{
    if (!CNetObject::ReadCreatePacket(stream))
        return false;
    CBinaryReader reader(stream);
    CVector3D position;
    int32_t model;
    uint8_t type;
    uint32_t value;
    if (!ReadVector(reader, position) || !reader.ReadInt32(model) || !reader.ReadUInt8(type) ||
        !reader.ReadUInt32(value))
        return false;
    m_Position = position;
    m_Model = model;
    m_PickupType = type;
    m_PickupValue = value;
    return true;
}

bool CServerPickup::WriteCreatePacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CNetObject::WriteCreatePacket(stream) && WriteVector(writer, m_Position) &&
           writer.WriteInt32(m_Model) && writer.WriteUInt8(m_PickupType) && writer.WriteUInt32(m_PickupValue);
}

bool CServerPickup::SetPosition(const CVector3D& position)
{
    m_Position = position;
    return true;
}

bool CServerPickup::GetPosition(CVector3D& position)
{
    position = m_Position;
    return true;
}
} // namespace Zenthic3D
