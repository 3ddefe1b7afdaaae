// OpenBSD bcrypt ("$2$" and "$2a$" settings), the server password hash; computed through libxcrypt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zenthic3D
{
class BCrypt
{
public:
    // Room for the longest result ("$2a$", cost, "$", 22 salt and 31 hash characters) and its NUL.
    static constexpr size_t OUTPUT_SIZE = 64;
    static constexpr size_t SALT_BYTES = 16;
    static constexpr size_t SALT_LENGTH = 22;

    // Writes the bcrypt string of `key` under `setting` ("$2a$10$" + salt...) to `out` and returns
    // `out`; an unusable setting gives ":".
    static const char* bcrypt(const char* key, const char* setting, char* out);
    // Version "$2$" or "$2a$", a two-digit cost from 04 to 31, "$" and 22 salt characters.
    static bool IsUsableSetting(const char* setting);
    // bcrypt's own base-64 (alphabet "./A-Za-z0-9", no padding); `out` gets the text and a NUL.
    static void EncodeBase64(const uint8_t* data, size_t size, char* out);
    // A "$2a$" setting for `cost` (4..31) and SALT_BYTES of salt; `out` needs 30 characters.
    static void MakeSetting(unsigned cost, const uint8_t* salt, char* out);
};
} // namespace Zenthic3D
