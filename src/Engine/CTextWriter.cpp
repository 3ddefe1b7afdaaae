#include <Engine/CTextWriter.h>

#include <cstdarg>
#include <cstdio>

namespace Zenthic3D
{
void CTextWriter::WriteByteOrderMark()
{
    static const uint8_t utf8[] = {0xEF, 0xBB, 0xBF};
    static const uint8_t utf16be[] = {0xFE, 0xFF};
    static const uint8_t utf16le[] = {0xFF, 0xFE};
    static const uint8_t utf32be[] = {0x00, 0x00, 0xFE, 0xFF};
    static const uint8_t utf32le[] = {0xFF, 0xFE, 0x00, 0x00};
    switch (m_Encoding)
    {
    case 1:
        m_pStream->Write(utf8, sizeof(utf8));
        break;
    case 2:
        m_pStream->Write(m_bBigEndian ? utf16be : utf16le, 2);
        break;
    case 3:
        m_pStream->Write(m_bBigEndian ? utf32be : utf32le, 4);
        break;
    default:
        break;
    }
}

bool CTextWriter::Write(const char* text, size_t length)
{
    if (m_pStream->Tell() == 0)
        WriteByteOrderMark();
    if (m_Encoding != 1)
        return false;
    return m_pStream->Write(text, length) == length;
}

bool CTextWriter::Print(const char* format, ...)
{
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    if (length < 0)
        return false;
    size_t size =
        static_cast<size_t>(length) < sizeof(buffer) ? static_cast<size_t>(length) : sizeof(buffer) - 1;
    return Write(buffer, size);
}
} // namespace Zenthic3D
