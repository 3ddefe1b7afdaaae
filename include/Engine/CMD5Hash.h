// MD5 digest (RFC 1321), used for the anticheat file list.
#pragma once

#include <Engine/CDigest.h>

#include <string>

namespace Zenthic3D
{
class CMD5Hash : public CDigest
{
public:
    static constexpr size_t DIGEST_SIZE = 16;

    CMD5Hash();
    // Lower-case hexadecimal of the finished digest.
    std::string GetHexString() const;
};
} // namespace Zenthic3D
