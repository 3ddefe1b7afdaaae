// SHA-256 digest (FIPS 180-4), used for resource file checksums.
#pragma once

#include <Engine/CDigest.h>

#include <string>

namespace Zenthic3D
{
class CSHA256 : public CDigest
{
public:
    static constexpr size_t DIGEST_SIZE = 32;

    CSHA256();
    // The checksum text: 64 upper-case hexadecimal digits in digest byte order.
    std::string GetText() const;
};
} // namespace Zenthic3D
