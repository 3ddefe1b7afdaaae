#include <Engine/CTextReader.h>

#include <cstring>

namespace Zenthic3D
{
namespace
{
constexpr size_t LINE_CHUNK = 64;

void AppendUTF8(std::string& text, char32_t code)
{
    if (code < 0x80)
        text += static_cast<char>(code);
    else if (code < 0x800)
    {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}
} // namespace

CTextReader::CTextReader(Stream* stream)
{
    m_pStream = stream;
}

CTextReader::eEncoding CTextReader::GetEncoding()
{
    Load();
    return m_Encoding;
}

const std::string& CTextReader::LoadText()
{
    Load();
    return m_Text;
}

void CTextReader::Load()
{
    if (m_bLoaded)
        return;
    m_bLoaded = true;
    int64_t start = m_pStream->Tell();
    uint8_t mark[4] = {};
    size_t count = m_pStream->Read(mark, sizeof(mark));
    size_t skip = 0;
    if (count >= 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        skip = 3;
    else if (count >= 2 && mark[0] == 0xFF && mark[1] == 0xFE)
    {
        m_Encoding = ENCODING_UTF16;
        skip = 2;
    }
    else if (count >= 2 && mark[0] == 0xFE && mark[1] == 0xFF)
    {
        m_Encoding = ENCODING_UTF16;
        m_bBigEndian = true;
        skip = 2;
    }
    else if (count == 4 && mark[0] == 0 && mark[1] == 0 && mark[2] == 0xFE && mark[3] == 0xFF)
    {
        m_Encoding = ENCODING_UTF32;
        m_bBigEndian = true;
        skip = 4;
    }
    m_pStream->Seek(start + static_cast<int64_t>(skip), SEEK_ORIGIN_BEGIN);

    if (m_Encoding == ENCODING_UTF8)
    {
        char buffer[4096];
        size_t read;
        while ((read = m_pStream->Read(buffer, sizeof(buffer))) > 0)
            m_Text.append(buffer, read);
    }
    else if (m_Encoding == ENCODING_UTF16 && !m_bBigEndian)
        LoadUTF16LittleEndian();
}

void CTextReader::LoadUTF16LittleEndian()
{
    uint8_t unit[2];
    char32_t pendingHigh = 0;
    while (m_pStream->Read(unit, 2) == 2)
    {
        char32_t code = static_cast<char32_t>(unit[0] | (unit[1] << 8));
        if (code >= 0xD800 && code <= 0xDBFF)
        {
            pendingHigh = code;
            continue;
        }
        if (code >= 0xDC00 && code <= 0xDFFF)
        {
            // A low surrogate without its high half has no character to stand for.
            code = pendingHigh ? 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00) : U'?';
        }
        else if (pendingHigh)
            AppendUTF8(m_Text, U'?');
        pendingHigh = 0;
        AppendUTF8(m_Text, code);
    }
}

size_t CTextReader::Read(void* buffer, size_t size)
{
    Load();
    size_t available = m_Text.size() - m_Position;
    size_t count = size < available ? size : available;
    memcpy(buffer, m_Text.data() + m_Position, count);
    m_Position += count;
    return count;
}

bool CTextReader::ReadCharacter(char32_t& character)
{
    Load();
    if (m_Position >= m_Text.size())
        return false;
    uint8_t lead = static_cast<uint8_t>(m_Text[m_Position++]);
    size_t continuation;
    char32_t code;
    if (lead < 0x80)
    {
        character = lead;
        return true;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        continuation = 1;
        code = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        continuation = 2;
        code = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        continuation = 3;
        code = lead & 0x07;
    }
    else
        return true;
    for (size_t index = 0; index < continuation; ++index)
    {
        if (m_Position >= m_Text.size())
            return false;
        uint8_t byte = static_cast<uint8_t>(m_Text[m_Position]);
        if ((byte & 0xC0) != 0x80)
            return false;
        ++m_Position;
        code = (code << 6) | (byte & 0x3F);
    }
    character = code;
    return true;
}

bool CTextReader::ReadLine(char* buffer, size_t size, size_t* length)
{
    Load();
    if (m_Position >= m_Text.size() || size == 0)
        return false;
    size_t stored = 0;
    bool ended = false;
    while (!ended && m_Position < m_Text.size())
    {
        size_t chunk = m_Text.size() - m_Position < LINE_CHUNK ? m_Text.size() - m_Position : LINE_CHUNK;
        const char* start = m_Text.data() + m_Position;
        const char* feed = static_cast<const char*>(memchr(start, '\n', chunk));
        size_t take = feed ? static_cast<size_t>(feed - start) : chunk;
        size_t room = size - 1 - stored;
        size_t copy = take < room ? take : room;
        memcpy(buffer + stored, start, copy);
        stored += copy;
        m_Position += take;
        if (feed)
        {
            ++m_Position;
            ended = true;
        }
    }
    if (ended && stored > 0 && buffer[stored - 1] == '\r')
        --stored;
    buffer[stored] = '\0';
    if (length)
        *length = stored;
    return true;
}
} // namespace Zenthic3D
