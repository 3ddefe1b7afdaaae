#include <Engine/CDigest.h>

#include <openssl/evp.h>

#include <algorithm>

namespace Zenthic3D
{
CDigest::CDigest(const EVP_MD* algorithm) : m_pAlgorithm(algorithm), m_pContext(EVP_MD_CTX_new())
{
    Reset();
}

CDigest::~CDigest()
{
    EVP_MD_CTX_free(m_pContext);
}

void CDigest::Reset()
{
    m_bFinished = false;
    std::fill(m_Digest, m_Digest + MAX_DIGEST_SIZE, 0);
    if (m_pContext)
        EVP_DigestInit_ex(m_pContext, m_pAlgorithm, nullptr);
}

void CDigest::Add(const void* data, size_t size)
{
    if (!m_bFinished && m_pContext && size > 0)
        EVP_DigestUpdate(m_pContext, data, size);
}

const uint8_t* CDigest::Finish()
{
    if (!m_bFinished && m_pContext)
    {
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_pContext, m_Digest, &length);
    }
    m_bFinished = true;
    return m_Digest;
}
} // namespace Zenthic3D
