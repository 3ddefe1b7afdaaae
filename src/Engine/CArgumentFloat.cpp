#include <Engine/CArgumentFloat.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentFloat::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadSingle(m_Value);
}

bool CArgumentFloat::GetSize(size_t& size) const
{
    size = 4;
    return true;
}

bool CArgumentFloat::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteSingle(m_Value);
}

CArgument* CArgumentFloat::Clone() const
{
    CArgumentFloat* clone = new CArgumentFloat(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
