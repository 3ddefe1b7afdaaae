#include <Multiplayer/CQueryRateLimiter.h>

#include <algorithm>

namespace Zenthic3D
{
CQueryRateLimiter::CQueryRateLimiter(uint32_t seed) : m_Seed(seed), m_Buckets(BUCKET_COUNT) {}

void CQueryRateLimiter::SetRate(double burst, double perSecond)
{
    m_fBurst = burst;
    m_fPerSecond = perSecond;
    std::fill(m_Buckets.begin(), m_Buckets.end(), tBucket());
}

void CQueryRateLimiter::SetSeed(uint32_t seed)
{
    m_Seed = seed;
    std::fill(m_Buckets.begin(), m_Buckets.end(), tBucket());
}

bool CQueryRateLimiter::Allow(uint32_t address, uint64_t nowMs)
{
    // Multiplicative hashing: the top bits of the product mix every bit of the seeded address.
    uint32_t mixed = (address ^ m_Seed) * 0x9E3779B1u;
    tBucket& bucket = m_Buckets[mixed >> (32 - BUCKET_BITS)];
    if (!bucket.m_bUsed)
    {
        bucket.m_bUsed = true;
        bucket.m_fTokens = m_fBurst;
    }
    else if (nowMs > bucket.m_LastMs)
        bucket.m_fTokens =
            std::min(m_fBurst,
                     bucket.m_fTokens + static_cast<double>(nowMs - bucket.m_LastMs) * m_fPerSecond / 1000.0);
    bucket.m_LastMs = std::max(bucket.m_LastMs, nowMs);
    if (bucket.m_fTokens < 1.0)
        return false;
    bucket.m_fTokens -= 1.0;
    return true;
}
} // namespace Zenthic3D
