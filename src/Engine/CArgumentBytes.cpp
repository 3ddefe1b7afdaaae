#include <Engine/CArgumentBytes.h>

#include <Engine/CBinaryReader.h>
#include <Engine/CBinaryWriter.h>

#include <cstdlib>

namespace Zenthic3D
{
CArgumentBytes::CArgumentBytes(const uint8_t* data, size_t length) : CArgument(ARGUMENT_BYTES)
{
    if (data && length)
        m_Bytes.assign(data, data + length);
}

bool CArgumentBytes::Read(Stream* stream)
{
    // Same form as a text; the string read refuses lengths the stream cannot hold.
    size_t length = 0;
    char* data = CBinaryReader(stream).ReadString(&length);
    if (!data)
        return false;
    m_Bytes.assign(data, data + length);
    free(data);
    return true;
}

bool CArgumentBytes::GetSize(size_t& size) const
{
    if (m_Bytes.size() > UINT32_MAX)
        return false;
    size = GetCountSize(static_cast<uint32_t>(m_Bytes.size())) + m_Bytes.size();
    return true;
}

bool CArgumentBytes::Write(Stream* stream) const
{
    CBinaryWriter writer(stream);
    if (m_Bytes.size() > UINT32_MAX || !writer.WriteCount(static_cast<uint32_t>(m_Bytes.size())))
        return false;
    return m_Bytes.empty() || writer.WriteBytes(m_Bytes.data(), m_Bytes.size());
}

CArgument* CArgumentBytes::Clone() const
{
    CArgumentBytes* clone = new CArgumentBytes(m_Bytes.data(), m_Bytes.size());
    clone->SetNetObjectMgr(GetNetObjectMgr());
    return clone;
}
} // namespace Zenthic3D
