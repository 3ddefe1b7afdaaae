// A stored server password: empty (none) or 'b' followed by a bcrypt "$2a$" string. The plain
// password is never kept.
#pragma once

#include <cstddef>
#include <string>

namespace Zenthic3D
{
class CPasswordHash
{
public:
    static constexpr unsigned DEFAULT_COST = 10;

    // Hashes `plainText` with a fresh salt; null or empty clears the password.
    void Set(const char* plainText, unsigned cost = DEFAULT_COST);
    // Takes an already stored form as it is (e.g. one kept from an earlier Set).
    void SetStored(const char* stored);
    void Clear() { m_Text.clear(); }
    bool IsSet() const { return !m_Text.empty(); }
    bool Verify(const char* plainText) const { return IsSet() && VerifyPassword(plainText, m_Text.c_str()); }

    const char* GetText() const { return m_Text.c_str(); }
    // The stored length: the text with its terminating NUL, 0 when there is no password.
    size_t GetLength() const { return m_Text.empty() ? 0 : m_Text.size() + 1; }

    // True when `stored` is 'b' plus a usable bcrypt string and `plainText` hashes to exactly it.
    // The comparison does not stop at the first difference.
    static bool VerifyPassword(const char* plainText, const char* stored);
    // The stored form of `plainText` with a fresh 16-byte salt; empty for a null or empty text.
    static std::string HashPassword(const char* plainText, unsigned cost = DEFAULT_COST);

private:
    std::string m_Text;
};
} // namespace Zenthic3D
