#include <Engine/CBinaryWriter.h>

namespace Zenthic3D
{
size_t GetCountSize(uint32_t count)
{
    size_t size = 1;
    while (count >= 0x80)
    {
        count >>= 7;
        ++size;
    }
    return size;
}

bool CBinaryWriter::WriteCount(uint32_t count)
{
    uint8_t bytes[5];
    size_t size = 0;
    do
    {
        uint8_t group = count & 0x7F;
        count >>= 7;
        bytes[size++] = count ? (group | 0x80) : group;
    } while (count);
    return m_pStream->Write(bytes, size) == size;
}

bool CBinaryWriter::WriteString(const char* text, size_t length)
{
    if (length > UINT32_MAX || !WriteCount(static_cast<uint32_t>(length)))
        return false;
    return length == 0 || m_pStream->Write(text, length) == length;
}
} // namespace Zenthic3D
