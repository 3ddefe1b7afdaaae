#include <Engine/CArgumentInteger.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentInteger::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadInt32(m_Value);
}

bool CArgumentInteger::GetSize(size_t& size) const
{
    size = 4;
    return true;
}

bool CArgumentInteger::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteInt32(m_Value);
}

CArgument* CArgumentInteger::Clone() const
{
    CArgumentInteger* clone = new CArgumentInteger(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
