#include <Engine/CUnlimitedStream.h>

#include <cstdlib>
#include <cstring>

namespace Zenthic3D
{
CUnlimitedStream::~CUnlimitedStream()
{
    if (m_pData != m_Inline)
        free(m_pData);
}

size_t CUnlimitedStream::Read(void* buffer, size_t size)
{
    if (m_Position >= m_Length || size == 0)
        return 0;
    size_t available = m_Length - m_Position;
    size_t count = size < available ? size : available;
    memcpy(buffer, m_pData + m_Position, count);
    m_Position += count;
    return count;
}

size_t CUnlimitedStream::Write(const void* data, size_t size)
{
    if (size == 0 || size > SIZE_MAX - m_Position || !Reserve(m_Position + size))
        return 0;
    memcpy(m_pData + m_Position, data, size);
    m_Position += size;
    if (m_Position > m_Length)
        m_Length = m_Position;
    return size;
}

bool CUnlimitedStream::Seek(int64_t offset, int whence)
{
    int64_t target;
    if (!ResolveSeek(offset, whence, static_cast<int64_t>(m_Position), static_cast<int64_t>(m_Length),
                     target) ||
        target < 0)
        return false;
    size_t position = static_cast<size_t>(target);
    if (position > m_Length)
    {
        // The bytes up to the length are always real: GetData() hands out GetLength() of them.
        if (!Reserve(position))
            return false;
        memset(m_pData + m_Length, 0, position - m_Length);
        m_Length = position;
    }
    m_Position = position;
    return true;
}

bool CUnlimitedStream::Reserve(size_t size)
{
    if (size <= m_Capacity)
        return true;
    if (size > MAX_LENGTH)
        return false;
    size_t capacity = m_Capacity ? m_Capacity : 1;
    while (capacity < size)
        capacity *= 2;
    uint8_t* data;
    if (m_pData == m_Inline)
    {
        data = static_cast<uint8_t*>(malloc(capacity));
        if (data)
            memcpy(data, m_Inline, m_Length);
    }
    else
        data = static_cast<uint8_t*>(realloc(m_pData, capacity));
    if (!data)
        return false;
    m_pData = data;
    m_Capacity = capacity;
    return true;
}
} // namespace Zenthic3D
