#include <Engine/CStreamRangeStream.h>

namespace Zenthic3D
{
CStreamRangeStream::CStreamRangeStream(Stream* source, int64_t offset, int64_t length)
    : m_Offset(offset), m_Length(length)
{
    m_pSource = source;
}

size_t CStreamRangeStream::Read(void* buffer, size_t size)
{
    if (m_Position < 0 || m_Position >= m_Length ||
        !m_pSource->Seek(m_Offset + m_Position, SEEK_ORIGIN_BEGIN))
        return 0;
    uint64_t available = static_cast<uint64_t>(m_Length - m_Position);
    size_t count = size < available ? size : static_cast<size_t>(available);
    size_t read = m_pSource->Read(buffer, count);
    m_Position += static_cast<int64_t>(read);
    return read;
}

size_t CStreamRangeStream::Write(const void* data, size_t size)
{
    if (m_Position < 0 || static_cast<uint64_t>(m_Position) + size > static_cast<uint64_t>(m_Length) ||
        !m_pSource->Seek(m_Offset + m_Position, SEEK_ORIGIN_BEGIN))
        return 0;
    size_t written = m_pSource->Write(data, size);
    m_Position += static_cast<int64_t>(written);
    return written;
}

bool CStreamRangeStream::Seek(int64_t offset, int whence)
{
    return ResolveSeek(offset, whence, m_Position, m_Length, m_Position);
}
} // namespace Zenthic3D
