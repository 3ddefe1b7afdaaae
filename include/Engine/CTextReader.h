// Reads text from a stream: detects the byte-order mark, loads UTF-8 (or converted UTF-16LE) text.
#pragma once

#include <Engine/Stream.h>
#include <Engine/Strong.h>

#include <string>

namespace Zenthic3D
{
class CTextReader
{
public:
    enum eEncoding
    {
        ENCODING_UTF8 = 1,
        ENCODING_UTF16 = 2,
        ENCODING_UTF32 = 3,
    };

    explicit CTextReader(Stream* stream);

    size_t Read(void* buffer, size_t size);
    // Decodes one UTF-8 sequence; false at the end or on a broken sequence. A byte that cannot
    // start a sequence is skipped and reported as success without touching `character`.
    bool ReadCharacter(char32_t& character);
    // Reads up to the next line feed without the line feed (and a carriage return before it).
    // A line longer than the buffer is cut; the rest of it is skipped. False at the end of the text.
    bool ReadLine(char* buffer, size_t size, size_t* length);

    eEncoding GetEncoding();
    // Every text loaded from the stream, whatever has been read of it; empty when none was loaded.
    const std::string& LoadText();

private:
    void Load();
    void LoadUTF16LittleEndian();

    eEncoding m_Encoding = ENCODING_UTF8;
    bool m_bBigEndian = false;
    Strong<Stream> m_pStream;
    bool m_bLoaded = false;
    std::string m_Text;
    size_t m_Position = 0;
};
} // namespace Zenthic3D
