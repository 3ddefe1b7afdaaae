// The addresses that may not join, each until an engine-clock time or for good. Kept in memory only:
// every start of the server begins with an empty list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace Zenthic3D
{
class CBanList
{
public:
    // Milliseconds since start as a signed 32-bit value; it wraps after about 24.8 days.
    using Clock = std::function<int32_t()>;

    explicit CBanList(Clock clock = EngineClock);

    // Only the exact address text matches. A ban that has run out is removed here.
    bool IsBanned(const char* address);
    // Replaces any ban on the address; a duration of 0 bans for good.
    void Ban(const char* address, uint32_t durationMs);
    // True when the address was banned.
    bool Unban(const char* address);
    void Clear() { m_Expiries.clear(); }

private:
    static int32_t EngineClock();

    Clock m_Clock;
    // 0 for a ban without end.
    std::unordered_map<std::string, int32_t> m_Expiries;
};
} // namespace Zenthic3D
