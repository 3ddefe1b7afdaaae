#include <Engine/CArgumentLongInteger.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentLongInteger::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadInt64(m_Value);
}

bool CArgumentLongInteger::GetSize(size_t& size) const
{
    size = 8;
    return true;
}

bool CArgumentLongInteger::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteInt64(m_Value);
}

CArgument* CArgumentLongInteger::Clone() const
{
    CArgumentLongInteger* clone = new CArgumentLongInteger(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
