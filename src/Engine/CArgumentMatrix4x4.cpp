#include <Engine/CArgumentMatrix4x4.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentMatrix4x4::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadBytes(m_Value.GetElements(), sizeof(CMatrix4x4));
}

bool CArgumentMatrix4x4::GetSize(size_t& size) const
{
    size = sizeof(CMatrix4x4);
    return true;
}

bool CArgumentMatrix4x4::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteBytes(m_Value.GetElements(), sizeof(CMatrix4x4));
}

CArgument* CArgumentMatrix4x4::Clone() const
{
    CArgumentMatrix4x4* clone = new CArgumentMatrix4x4(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
