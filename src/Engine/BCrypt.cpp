#include <Engine/BCrypt.h>

#include <crypt.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Zenthic3D
{
namespace
{
const char BASE64_ALPHABET[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Blowfish takes 18 key words: only the first 72 bytes of the cycled key matter.
constexpr size_t KEY_STREAM_BYTES = 72;

bool IsBase64Character(char c)
{
    return c != '\0' && std::strchr(BASE64_ALPHABET, c) != nullptr;
}

bool ParseSetting(const char* setting, char& minor, unsigned& cost, const char*& salt)
{
    if (!setting || setting[0] != '$' || setting[1] != '2')
        return false;
    const char* p = setting + 2;
    minor = '\0';
    if (*p != '$')
    {
        if (*p != 'a')
            return false;
        minor = 'a';
        ++p;
    }
    if (*p != '$' || p[1] < '0' || p[1] > '9' || p[2] < '0' || p[2] > '9' || p[3] != '$')
        return false;
    cost = static_cast<unsigned>((p[1] - '0') * 10 + (p[2] - '0'));
    if (cost < 4 || cost > 31)
        return false;
    salt = p + 4;
    for (size_t i = 0; i < BCrypt::SALT_LENGTH; ++i)
        if (!IsBase64Character(salt[i]))
            return false;
    return true;
}
} // namespace

bool BCrypt::IsUsableSetting(const char* setting)
{
    char minor;
    unsigned cost;
    const char* salt;
    return ParseSetting(setting, minor, cost, salt);
}

const char* BCrypt::bcrypt(const char* key, const char* setting, char* out)
{
    char minor;
    unsigned cost;
    const char* salt;
    if (!ParseSetting(setting, minor, cost, salt))
    {
        std::strcpy(out, ":");
        return out;
    }
    if (!key)
        key = "";

    // The reference implementation cycles the key over the Blowfish key words with an 8-bit key
    // length: "$2a$" counts the terminating NUL, "$2$" does not, and both wrap at 256. libxcrypt only
    // knows the "$2a$" form with a short key, so any other cycle is spelled out as 72 plain bytes.
    size_t keyLength = std::strlen(key);
    size_t cycle = (keyLength + (minor == 'a' ? 1 : 0)) & 0xFF;
    char stream[KEY_STREAM_BYTES + 1];
    const char* phrase;
    if (minor == 'a' && cycle == keyLength + 1)
    {
        std::memcpy(stream, key, keyLength < KEY_STREAM_BYTES ? keyLength : KEY_STREAM_BYTES);
        stream[keyLength < KEY_STREAM_BYTES ? keyLength : KEY_STREAM_BYTES] = '\0';
        phrase = stream;
    }
    else if (keyLength == 0)
        phrase = ""; // an all-zero key either way
    else
    {
        // A zero cycle length repeats the first byte.
        for (size_t i = 0; i < KEY_STREAM_BYTES; ++i)
            stream[i] = cycle == 0 ? key[0] : key[i % cycle];
        stream[KEY_STREAM_BYTES] = '\0';
        phrase = stream;
    }

    char libSetting[8 + SALT_LENGTH];
    std::memcpy(libSetting, "$2a$", 4);
    libSetting[4] = static_cast<char>('0' + cost / 10);
    libSetting[5] = static_cast<char>('0' + cost % 10);
    libSetting[6] = '$';
    std::memcpy(libSetting + 7, salt, SALT_LENGTH);
    libSetting[7 + SALT_LENGTH] = '\0';

    auto data = std::make_unique<crypt_data>();
    std::memset(data.get(), 0, sizeof(crypt_data));
    const char* result = crypt_rn(phrase, libSetting, data.get(), sizeof(crypt_data));
    // "$2a$NN$" + 53 characters; anything else is a failure of the library.
    if (!result || std::strlen(result) != 7 + SALT_LENGTH + 31 || std::strncmp(result, libSetting, 7) != 0)
    {
        std::strcpy(out, ":");
        return out;
    }
    if (minor == 'a')
        std::strcpy(out, result);
    else
    {
        std::memcpy(out, "$2", 2);
        std::strcpy(out + 2, result + 3);
    }
    std::memset(data.get(), 0, sizeof(crypt_data));
    return out;
}

void BCrypt::EncodeBase64(const uint8_t* data, size_t size, char* out)
{
    size_t i = 0;
    while (i < size)
    {
        unsigned c1 = data[i++];
        *out++ = BASE64_ALPHABET[c1 >> 2];
        c1 = (c1 & 0x03) << 4;
        if (i >= size)
        {
            *out++ = BASE64_ALPHABET[c1];
            break;
        }
        unsigned c2 = data[i++];
        c1 |= c2 >> 4;
        *out++ = BASE64_ALPHABET[c1];
        c1 = (c2 & 0x0F) << 2;
        if (i >= size)
        {
            *out++ = BASE64_ALPHABET[c1];
            break;
        }
        c2 = data[i++];
        c1 |= c2 >> 6;
        *out++ = BASE64_ALPHABET[c1];
        *out++ = BASE64_ALPHABET[c2 & 0x3F];
    }
    *out = '\0';
}

void BCrypt::MakeSetting(unsigned cost, const uint8_t* salt, char* out)
{
    char costText[16];
    std::snprintf(costText, sizeof(costText), "%2.2u$", cost % 100);
    std::memcpy(out, "$2a$", 4);
    std::memcpy(out + 4, costText, 3);
    EncodeBase64(salt, SALT_BYTES, out + 7);
}
} // namespace Zenthic3D
