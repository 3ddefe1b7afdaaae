#include <Engine/CSHA256.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

namespace Zenthic3D
{
CSHA256::CSHA256() : m_pContext(EVP_MD_CTX_new())
{
    Reset();
}

CSHA256::~CSHA256()
{
    EVP_MD_CTX_free(m_pContext);
}

void CSHA256::Reset()
{
    m_bFinished = false;
    std::fill(m_Digest, m_Digest + DIGEST_SIZE, 0);
    if (m_pContext)
        EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr);
}

void CSHA256::Add(const void* data, size_t size)
{
    if (!m_bFinished && m_pContext && size > 0)
        EVP_DigestUpdate(m_pContext, data, size);
}

const uint8_t* CSHA256::Finish()
{
    if (!m_bFinished && m_pContext)
    {
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_pContext, m_Digest, &length);
    }
    m_bFinished = true;
    return m_Digest;
}

std::string CSHA256::GetText() const
{
    // Four big-endian 64-bit groups, so the digits follow the digest's byte order.
    unsigned long long groups[4];
    for (size_t group = 0; group < 4; ++group)
    {
        unsigned long long value = 0;
        for (size_t i = 0; i < 8; ++i)
            value = (value << 8) | m_Digest[group * 8 + i];
        groups[group] = value;
    }
    char text[DIGEST_SIZE * 2 + 1];
    std::snprintf(text, sizeof(text), "%016llX%016llX%016llX%016llX", groups[0], groups[1], groups[2], groups[3]);
    return std::string(text, DIGEST_SIZE * 2);
}
} // namespace Zenthic3D
