#include <Engine/CArgumentDouble.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentDouble::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadDouble(m_Value);
}

bool CArgumentDouble::GetSize(size_t& size) const
{
    size = 8;
    return true;
}

bool CArgumentDouble::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteDouble(m_Value);
}

CArgument* CArgumentDouble::Clone() const
{
    CArgumentDouble* clone = new CArgumentDouble(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
