// Running CRC-32 (the standard reflected one) for name keys: files, archives, mount points, VM names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class CRC32Hash
{
public:
    // No length limit: text is fed up to its NUL.
    static constexpr size_t UNTIL_NUL = SIZE_MAX;

    CRC32Hash() = default;

    void Reset() { m_Value = 0; }
    // Raw bytes, NULs included.
    void Add(const void* data, size_t size);
    // Bytes up to `length` or the first NUL, each lower-cased (tolower) when asked.
    void AddString(const char* text, size_t length = UNTIL_NUL, bool lowerCase = false);
    // Byte-wise like AddString; in the C and UTF-8 locales only ASCII letters fold.
    void AddUTF8String(const char* text, size_t length = UNTIL_NUL, bool lowerCase = false);
    // The finished CRC of everything added so far; adding may go on afterwards.
    uint32_t GetValue() const { return m_Value; }

    static uint32_t Calculate(const char* text, size_t length = UNTIL_NUL, bool lowerCase = false);

private:
    // Kept finished (complemented), which is the form zlib continues from.
    uint32_t m_Value = 0;
};
} // namespace Zenthic3D
