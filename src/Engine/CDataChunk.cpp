#include <Engine/CDataChunk.h>

#include <Engine/Stream.h>

#include <cstring>
#include <new>

namespace Zenthic3D
{
bool CDataChunk::ReadData(Stream* stream)
{
    m_pData.reset();
    m_Size = 0;
    int64_t length = stream->GetLength() - stream->Tell();
    if (length <= 0)
        return true;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
    if (!data || stream->Read(data.get(), static_cast<size_t>(length)) != static_cast<size_t>(length))
        return false;
    m_pData = std::move(data);
    m_Size = static_cast<uint64_t>(length);
    return true;
}

bool CDataChunk::WriteData(Stream* stream)
{
    return m_Size == 0 || stream->Write(m_pData.get(), static_cast<size_t>(m_Size)) == m_Size;
}

void CDataChunk::SetData(const void* data, size_t size)
{
    m_pData.reset();
    m_Size = 0;
    if (!data || size == 0)
        return;
    m_pData.reset(new uint8_t[size]);
    memcpy(m_pData.get(), data, size);
    m_Size = size;
}
} // namespace Zenthic3D
