#include <Engine/CSHA256.h>

#include <openssl/evp.h>

#include <cstdio>

namespace Zenthic3D
{
CSHA256::CSHA256() : CDigest(EVP_sha256()) {}

std::string CSHA256::GetText() const
{
    // Four big-endian 64-bit groups, so the digits follow the digest's byte order.
    unsigned long long groups[4];
    for (size_t group = 0; group < 4; ++group)
    {
        unsigned long long value = 0;
        for (size_t i = 0; i < 8; ++i)
            value = (value << 8) | GetDigest()[group * 8 + i];
        groups[group] = value;
    }
    char text[DIGEST_SIZE * 2 + 1];
    std::snprintf(text, sizeof(text), "%016llX%016llX%016llX%016llX", groups[0], groups[1], groups[2],
                  groups[3]);
    return std::string(text, DIGEST_SIZE * 2);
}
} // namespace Zenthic3D
