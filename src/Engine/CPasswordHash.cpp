#include <Engine/CPasswordHash.h>

#include <Engine/BCrypt.h>

#include <openssl/rand.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Zenthic3D
{
void CPasswordHash::Set(const char* plainText, unsigned cost)
{
    m_Text = HashPassword(plainText, cost);
}

void CPasswordHash::SetStored(const char* stored)
{
    m_Text = stored ? stored : "";
}

bool CPasswordHash::VerifyPassword(const char* plainText, const char* stored)
{
    if (!stored || stored[0] != 'b' || !BCrypt::IsUsableSetting(stored + 1))
        return false;
    char computed[BCrypt::OUTPUT_SIZE];
    BCrypt::bcrypt(plainText, stored + 1, computed);

    // Same work whatever the position of the first difference.
    const char* expected = stored + 1;
    size_t computedLength = std::strlen(computed);
    size_t expectedLength = std::strlen(expected);
    size_t length = computedLength > expectedLength ? computedLength : expectedLength;
    unsigned difference = computedLength != expectedLength ? 1u : 0u;
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char a = i < computedLength ? static_cast<unsigned char>(computed[i]) : 0;
        unsigned char b = i < expectedLength ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

std::string CPasswordHash::HashPassword(const char* plainText, unsigned cost)
{
    if (!plainText || plainText[0] == '\0')
        return std::string();
    uint8_t salt[BCrypt::SALT_BYTES];
    if (RAND_bytes(salt, sizeof(salt)) != 1)
    {
        for (uint8_t& byte : salt)
            byte = static_cast<uint8_t>(std::rand() % 256);
    }
    char setting[32];
    BCrypt::MakeSetting(cost < 4 ? 4 : cost > 31 ? 31 : cost, salt, setting);
    char result[BCrypt::OUTPUT_SIZE];
    // Should the library fail, "b:" is kept: a password nothing verifies against, never none.
    BCrypt::bcrypt(plainText, setting, result);
    return std::string("b") + result;
}
} // namespace Zenthic3D
