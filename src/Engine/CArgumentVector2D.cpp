#include <Engine/CArgumentVector2D.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentVector2D::Read(Stream* stream)
{
    CBinaryReader reader(stream);
    return reader.ReadSingle(m_Value.x) && reader.ReadSingle(m_Value.y);
}

bool CArgumentVector2D::GetSize(size_t& size) const
{
    size = 8;
    return true;
}

bool CArgumentVector2D::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    return writer.WriteSingle(m_Value.x) && writer.WriteSingle(m_Value.y);
}

CArgument* CArgumentVector2D::Clone() const
{
    CArgumentVector2D* clone = new CArgumentVector2D(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
