// A running message digest computed by OpenSSL; MD5 and SHA-256 derive from it.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;

namespace Zenthic3D
{
class CDigest
{
public:
    static constexpr size_t MAX_DIGEST_SIZE = 32;

    ~CDigest();
    CDigest(const CDigest&) = delete;
    CDigest& operator=(const CDigest&) = delete;

    // Starts a new digest.
    void Reset();
    void Add(const void* data, size_t size);
    // Completes the digest; Add after Finish is ignored until Reset.
    const uint8_t* Finish();
    const uint8_t* GetDigest() const { return m_Digest; }

protected:
    explicit CDigest(const EVP_MD* algorithm);

private:
    const EVP_MD* m_pAlgorithm;
    EVP_MD_CTX* m_pContext;
    bool m_bFinished = false;
    uint8_t m_Digest[MAX_DIGEST_SIZE] = {};
};
} // namespace Zenthic3D
