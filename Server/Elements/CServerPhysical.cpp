#include <Server/Elements/CServerPhysical.h>

#include <Server/Elements/ElementRecords.h>
#include <Server/Elements/ElementTypes.h>

namespace Zenthic3D
{
CServerPhysical::CServerPhysical(CGTAServerManager* manager) : CServerEntity(manager)
{
    SetType(ELEMENT_PHYSICAL);
}

bool CServerPhysical::ReadPhysicalSync(CBinaryReader& reader, tPhysicalSync& sync)
{
    return ReadMatrix(reader, sync.m_Matrix) && ReadVector(reader, sync.m_Velocity) &&
           ReadVector(reader, sync.m_TurnVelocity);
}

void CServerPhysical::ApplyPhysicalSync(const tPhysicalSync& sync)
{
    m_Matrix = sync.m_Matrix;
    m_Velocity = sync.m_Velocity;
    m_TurnVelocity = sync.m_TurnVelocity;
}

bool CServerPhysical::WritePhysicalSync(CBinaryWriter& writer) const
{
    return WriteMatrix(writer, m_Matrix) && WriteVector(writer, m_Velocity) &&
           WriteVector(writer, m_TurnVelocity);
}

bool CServerPhysical::ReadSyncPacket(Stream* stream)
{
    if (!CNetObject::ReadSyncPacket(stream))
        return false;
    CBinaryReader reader(stream);
    tPhysicalSync sync;
    if (!ReadPhysicalSync(reader, sync))
        return false;
    ApplyPhysicalSync(sync);
    return true;
}

bool CServerPhysical::WriteSyncPacket(Stream* stream)
{
    CBinaryWriter writer(stream);
    return CNetObject::WriteSyncPacket(stream) && WritePhysicalSync(writer);
}
} // namespace Zenthic3D
