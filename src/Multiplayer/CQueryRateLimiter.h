// How many query replies go toward one address: a token bucket per address, so that requests with a
// forged source cannot make the server flood someone else with replies. Addresses share a fixed table
// of buckets by a seeded hash: memory stays bounded whatever the number of senders, and sharing a
// bucket only ever lowers what an address gets. Owned by the query handler, used under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zenthic3D
{
class CQueryRateLimiter
{
public:
    static constexpr size_t BUCKET_BITS = 12;
    static constexpr size_t BUCKET_COUNT = size_t{1} << BUCKET_BITS;
    // A browser refreshing a list asks a server a few times; several players may share an address.
    static constexpr double DEFAULT_BURST = 32.0;
    static constexpr double DEFAULT_PER_SECOND = 8.0;

    explicit CQueryRateLimiter(uint32_t seed);

    // Full buckets for everyone.
    void SetRate(double burst, double perSecond);
    // Another hash: every bucket starts full again.
    void SetSeed(uint32_t seed);
    // Takes one reply from the address's bucket at `nowMs` (a monotonic clock); false when it is empty.
    bool Allow(uint32_t address, uint64_t nowMs);

private:
    struct tBucket
    {
        double m_fTokens = 0.0;
        uint64_t m_LastMs = 0;
        bool m_bUsed = false;
    };

    uint32_t m_Seed;
    double m_fBurst = DEFAULT_BURST;
    double m_fPerSecond = DEFAULT_PER_SECOND;
    std::vector<tBucket> m_Buckets;
};
} // namespace Zenthic3D
