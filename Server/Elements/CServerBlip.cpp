#include <Server/Elements/CServerBlip.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/ElementRecords.h>

namespace Zenthic3D
{
CServerBlip::CServerBlip(CGTAServerManager* manager) : CNetObject(manager)
{
    SetType(ELEMENT_BLIP);
    SetFlags(NETOBJECT_FIND_SYNCER, false);
    SetFlags(NETOBJECT_SEND_SYNC | NETOBJECT_DISTANCE_STREAMING | NETOBJECT_ONLY_SYNC_IF_DETACHED, true);
}

bool CServerBlip::ReadCreatePacket(Stream* stream)
{
    if (!CNetObject::ReadCreatePacket(stream))
        return false;
    CBinaryReader reader(stream);
    CVector3D position;
    uint8_t flags, size;
    uint32_t iconOrColour;
    if (!ReadVector(reader, position) || !reader.ReadUInt8(flags) || !reader.ReadUInt8(size) ||
        !reader.ReadUInt32(iconOrColour))
        return false;
    m_Position = position;
    m_BlipFlags = flags;
    m_Size = size;
    m_IconOrColour = iconOrColour;
    return true;
}

bool CServerBlip::WriteCreatePacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    CVector3D position;
    GetPosition(position);
    return CNetObject::WriteCreatePacket(stream) && WriteVector(writer, position) &&
           writer.WriteUInt8(m_BlipFlags) && writer.WriteUInt8(m_Size) && writer.WriteUInt32(m_IconOrColour);
}

bool CServerBlip::ReadSyncPacket(Stream* stream)
{
    if (!CNetObject::ReadSyncPacket(stream))
        return false;
    CBinaryReader reader(stream);
    CVector3D position;
    if (!ReadVector(reader, position))
        return false;
    // An attached blip is where its parent is, whatever a client says.
    if (!GetParent())
        m_Position = position;
    return true;
}

bool CServerBlip::WriteSyncPacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    CVector3D position;
    GetPosition(position);
    return CNetObject::WriteSyncPacket(stream) && WriteVector(writer, position);
}

bool CServerBlip::SetPosition(const CVector3D& position)
{
    m_Position = position;
    return true;
}

bool CServerBlip::GetPosition(CVector3D& position)
{
    CNetObject* parent = GetParent();
    if (parent && parent->IsType(ELEMENT_TRANSFORMABLE) && parent->GetPosition(position))
        return true;
    position = m_Position;
    return true;
}
} // namespace Zenthic3D
