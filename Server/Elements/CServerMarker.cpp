#include <Server/Elements/CServerMarker.h>

#include <Server/Elements/CGTAServerManager.h>
#include <Server/Elements/ElementRecords.h>

namespace Zenthic3D
{
CServerMarker::CServerMarker(CGTAServerManager* manager) : CNetObject(manager)
{
    SetType(ELEMENT_MARKER);
    SetFlags(NETOBJECT_FIND_SYNCER | NETOBJECT_SEND_SYNC, false);
    SetFlags(NETOBJECT_DISTANCE_STREAMING, true);
}

bool CServerMarker::ReadCreatePacket(Stream* stream)
{
    if (!CNetObject::ReadCreatePacket(stream))
        return false;
    CBinaryReader reader(stream);
    CVector3D position;
    float radius;
    if (!ReadVector(reader, position) || !reader.ReadSingle(radius))
        return false;
    m_Position = position;
    m_Radius = radius;
    return true;
}

bool CServerMarker::WriteCreatePacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CNetObject::WriteCreatePacket(stream) && WriteVector(writer, m_Position) &&
           writer.WriteSingle(m_Radius);
}

bool CServerMarker::SetPosition(const CVector3D& position)
{
    m_Position = position;
    return true;
}

bool CServerMarker::GetPosition(CVector3D& position)
{
    position = m_Position;
    return true;
}
} // namespace Zenthic3D
