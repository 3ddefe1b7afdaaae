#include <Engine/CMD5Hash.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace Zenthic3D
{
CMD5Hash::CMD5Hash() : m_pContext(EVP_MD_CTX_new())
{
    Reset();
}

CMD5Hash::~CMD5Hash()
{
    EVP_MD_CTX_free(m_pContext);
}

void CMD5Hash::Reset()
{
    m_bFinished = false;
    std::fill(m_Digest, m_Digest + DIGEST_SIZE, 0);
    if (m_pContext)
        EVP_DigestInit_ex(m_pContext, EVP_md5(), nullptr);
}

void CMD5Hash::Add(const void* data, size_t size)
{
    if (!m_bFinished && m_pContext && size > 0)
        EVP_DigestUpdate(m_pContext, data, size);
}

const uint8_t* CMD5Hash::Finish()
{
    if (!m_bFinished && m_pContext)
    {
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_pContext, m_Digest, &length);
    }
    m_bFinished = true;
    return m_Digest;
}

std::string CMD5Hash::GetHexString() const
{
    char text[DIGEST_SIZE * 2 + 1];
    for (size_t i = 0; i < DIGEST_SIZE; ++i)
        std::snprintf(text + i * 2, 3, "%02x", m_Digest[i]);
    return std::string(text, DIGEST_SIZE * 2);
}
} // namespace Zenthic3D
