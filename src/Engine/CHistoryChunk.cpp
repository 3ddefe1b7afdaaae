#include <Engine/CHistoryChunk.h>

#include <Engine/Stream.h>

#include <new>

namespace Zenthic3D
{
bool CHistoryChunk::ReadData(Stream* stream)
{
    m_pText.reset();
    m_Size = 0;
    int64_t length = stream->GetLength() - stream->Tell();
    if (length <= 0)
        return true;
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!text || stream->Read(text.get(), static_cast<size_t>(length)) != static_cast<size_t>(length))
        return false;
    text[length] = '\0';
    m_pText = std::move(text);
    m_Size = static_cast<uint64_t>(length);
    return true;
}

bool CHistoryChunk::WriteData(Stream* stream)
{
    return m_Size == 0 || stream->Write(m_pText.get(), static_cast<size_t>(m_Size)) == m_Size;
}
} // namespace Zenthic3D
