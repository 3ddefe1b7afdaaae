#include <Engine/CArgumentBoolean.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
bool CArgumentBoolean::Read(Stream* stream)
{
    return CBinaryReader(stream).ReadBoolean(m_Value);
}

bool CArgumentBoolean::GetSize(size_t& size) const
{
    size = 1;
    return true;
}

bool CArgumentBoolean::Write(Stream* stream) const
{
    return CBinaryWriter(stream).WriteBoolean(m_Value);
}

CArgument* CArgumentBoolean::Clone() const
{
    CArgumentBoolean* clone = new CArgumentBoolean(m_Value);
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
