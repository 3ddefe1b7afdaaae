#include <Engine/CBinaryReader.h>

#include <cstdlib>

namespace Zenthic3D
{
CBinaryReader::CBinaryReader(Stream* stream)
{
    m_pStream = stream;
}

bool CBinaryReader::ReadBoolean(bool& value)
{
    uint8_t byte;
    if (!ReadRaw(byte))
        return false;
    value = byte != 0;
    return true;
}

bool CBinaryReader::ReadCount(uint32_t& count)
{
    uint32_t result = 0;
    for (int index = 0; index < 5; ++index)
    {
        uint8_t byte;
        if (!ReadRaw(byte))
            return false;
        result |= static_cast<uint32_t>(byte & 0x7F) << (7 * index);
        if (!(byte & 0x80))
        {
            count = result;
            return true;
        }
    }
    return false;
}

int64_t CBinaryReader::GetRemaining()
{
    int64_t remaining = m_pStream->GetLength() - m_pStream->Tell();
    return remaining > 0 ? remaining : 0;
}

char* CBinaryReader::ReadString(size_t* length)
{
    uint32_t count;
    if (!ReadCount(count))
        return nullptr;
    int32_t size = static_cast<int32_t>(count);
    // Never allocate more than the data can hold: the length may come from a peer.
    if (size < 0 || size > GetRemaining())
        return nullptr;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    if (!text)
        return nullptr;
    if (size != 0 && m_pStream->Read(text, static_cast<size_t>(size)) != static_cast<size_t>(size))
    {
        free(text);
        return nullptr;
    }
    text[size] = '\0';
    if (length)
        *length = static_cast<size_t>(size);
    return text;
}

bool CBinaryReader::ReadString(std::string& text)
{
    size_t length;
    char* data = ReadString(&length);
    if (!data)
        return false;
    text.assign(data, length);
    free(data);
    return true;
}
} // namespace Zenthic3D
