// MD5 digest (RFC 1321), used for the anticheat file list; a thin wrapper over OpenSSL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace Zenthic3D
{
class CMD5Hash
{
public:
    static constexpr size_t DIGEST_SIZE = 16;

    CMD5Hash();
    ~CMD5Hash();
    CMD5Hash(const CMD5Hash&) = delete;
    CMD5Hash& operator=(const CMD5Hash&) = delete;

    // Starts a new digest.
    void Reset();
    void Add(const void* data, size_t size);
    // Completes the digest; Add after Finish is ignored until Reset. Returns DIGEST_SIZE bytes.
    const uint8_t* Finish();
    const uint8_t* GetDigest() const { return m_Digest; }
    // Lower-case hexadecimal of the finished digest.
    std::string GetHexString() const;

private:
    EVP_MD_CTX* m_pContext;
    bool m_bFinished = false;
    uint8_t m_Digest[DIGEST_SIZE] = {};
};
} // namespace Zenthic3D
