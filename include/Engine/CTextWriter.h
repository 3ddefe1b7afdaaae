// Writes UTF-8 text to a stream, starting an empty stream with the encoding's byte-order mark.
#pragma once

#include <Engine/Stream.h>

namespace Zenthic3D
{
class CTextWriter
{
public:
    explicit CTextWriter(Stream* stream, int encoding = 1, bool bigEndian = false)
        : m_Encoding(encoding), m_bBigEndian(bigEndian), m_pStream(stream)
    {
    }

    // Only UTF-8 text is written; other encodings get just their mark and a false result.
    bool Write(const char* text, size_t length);
    bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void WriteByteOrderMark();

    int m_Encoding;
    bool m_bBigEndian;
    Stream* m_pStream;
};
} // namespace Zenthic3D
