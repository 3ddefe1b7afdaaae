#include <Engine/CArgumentVector3D.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentVector3D::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadSingle(m_Value.x) && reader.ReadSingle(m_Value.y) && reader.ReadSingle(m_Value.z);
}

bool CArgumentVector3D::GetSize(size_t& size) const
{
    size = 12;
    return true;
}

bool CArgumentVector3D::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteSingle(m_Value.x) && writer.WriteSingle(m_Value.y) && writer.WriteSingle(m_Value.z);
}

CArgument* CArgumentVector3D::Clone() const
{
    CArgumentVector3D* clone = new CArgumentVector3D(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
