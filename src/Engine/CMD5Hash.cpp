#include <Engine/CMD5Hash.h>

#include <openssl/evp.h>

#include <cstdio>

namespace Zenthic3D
{
CMD5Hash::CMD5Hash() : CDigest(EVP_md5()) {}

std::string CMD5Hash::GetHexString() const
{
    char text[DIGEST_SIZE * 2 + 1];
    for (size_t i = 0; i < DIGEST_SIZE; ++i)
        std::snprintf(text + i * 2, 3, "%02x", GetDigest()[i]);
    return std::string(text, DIGEST_SIZE * 2);
}
} // namespace Zenthic3D
