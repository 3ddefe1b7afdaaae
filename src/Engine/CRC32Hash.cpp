#include <Engine/CRC32Hash.h>

#include <zlib.h>

#include <cctype>
#include <climits>

namespace Zenthic3D
{
void CRC32Hash::Add(const void* data, size_t size)
{
    const Bytef* bytes = static_cast<const Bytef*>(data);
    while (size > 0)
    {
        uInt chunk = size > UINT_MAX ? UINT_MAX : static_cast<uInt>(size);
        m_Value = static_cast<uint32_t>(crc32(m_Value, bytes, chunk));
        bytes += chunk;
        size -= chunk;
    }
}

void CRC32Hash::AddString(const char* text, size_t length, bool lowerCase)
{
    if (!text)
        return;
    if (!lowerCase)
    {
        size_t size = 0;
        while (size < length && text[size] != '\0')
            ++size;
        Add(text, size);
        return;
    }
    // Fold through a small buffer so zlib still sees runs of bytes.
    unsigned char buffer[256];
    size_t used = 0;
    for (size_t i = 0; i < length && text[i] != '\0'; ++i)
    {
        buffer[used++] = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (used == sizeof(buffer))
        {
            Add(buffer, used);
            used = 0;
        }
    }
    Add(buffer, used);
}

void CRC32Hash::AddUTF8String(const char* text, size_t length, bool lowerCase)
{
    AddString(text, length, lowerCase);
}

uint32_t CRC32Hash::Calculate(const char* text, size_t length, bool lowerCase)
{
    CRC32Hash hash;
    hash.AddString(text, length, lowerCase);
    return hash.GetValue();
}
} // namespace Zenthic3D
