#include <Engine/CMemoryStream.h>

#include <cstring>

namespace Zenthic3D
{
CMemoryStream::CMemoryStream(void* data, size_t length, uint8_t mode, CBaseObject* owner)
    : m_pData(static_cast<uint8_t*>(data)), m_Length(length), m_Mode(mode)
{
    m_pOwner = owner;
}

CMemoryStream::CMemoryStream(const void* data, size_t length, CBaseObject* owner)
    : CMemoryStream(const_cast<void*>(data), length, MODE_READ, owner)
{
}

size_t CMemoryStream::Read(void* buffer, size_t size)
{
    if (!(m_Mode & MODE_READ) || m_Position < 0 || static_cast<uint64_t>(m_Position) >= m_Length)
        return 0;
    size_t available = m_Length - static_cast<size_t>(m_Position);
    size_t count = size < available ? size : available;
    if (count == 0)
        return 0;
    memcpy(buffer, m_pData + m_Position, count);
    m_Position += static_cast<int64_t>(count);
    return count;
}

size_t CMemoryStream::Write(const void* data, size_t size)
{
    if (!(m_Mode & MODE_WRITE) || m_Position < 0 || static_cast<uint64_t>(m_Position) > m_Length ||
        size > m_Length - static_cast<size_t>(m_Position) || size == 0)
        return 0;
    memcpy(m_pData + m_Position, data, size);
    m_Position += static_cast<int64_t>(size);
    return size;
}

bool CMemoryStream::Seek(int64_t offset, int whence)
{
    return ResolveSeek(offset, whence, m_Position, static_cast<int64_t>(m_Length), m_Position);
}
} // namespace Zenthic3D
