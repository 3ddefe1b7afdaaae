// SHA-256 digest (FIPS 180-4), used for resource file checksums; a thin wrapper over OpenSSL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace Zenthic3D
{
class CSHA256
{
public:
    static constexpr size_t DIGEST_SIZE = 32;

    CSHA256();
    ~CSHA256();
    CSHA256(const CSHA256&) = delete;
    CSHA256& operator=(const CSHA256&) = delete;

    // Starts a new digest.
    void Reset();
    void Add(const void* data, size_t size);
    // Completes the digest; Add after Finish is ignored until Reset. Returns DIGEST_SIZE bytes.
    const uint8_t* Finish();
    const uint8_t* GetDigest() const { return m_Digest; }
    // The checksum text: 64 upper-case hexadecimal digits in digest byte order.
    std::string GetText() const;

private:
    EVP_MD_CTX* m_pContext;
    bool m_bFinished = false;
    uint8_t m_Digest[DIGEST_SIZE] = {};
};
} // namespace Zenthic3D
