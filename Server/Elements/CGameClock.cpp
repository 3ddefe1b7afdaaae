#include <Server/Elements/CGameClock.h>

#include <Engine/ZenthicAssert.h>

#include <cmath>

namespace Zenthic3D
{
namespace
{
constexpr int64_t MINUTES_PER_HOUR = 60;
constexpr int64_t HOURS_PER_DAY = 24;
// Beyond this many minutes in one step the clock's position within the day is meaningless anyway; the
// bound keeps the conversion to an integer defined.
constexpr double MAX_MINUTES_PER_STEP = 1e15;

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

int64_t FloorMod(int64_t value, int64_t divisor)
{
    return value - FloorDiv(value, divisor) * divisor;
}
} // namespace

void CGameClock::Process(double deltaSeconds)
{
    if (!ZASSERT(deltaSeconds >= 0.0) || !(m_MinuteDuration > 0.0))
        return;
    double elapsed = deltaSeconds / m_MinuteDuration * FRACTION_PER_MINUTE + m_MinuteFraction;
    if (!std::isfinite(elapsed))
        return;
    m_MinuteFraction = std::fmod(elapsed, FRACTION_PER_MINUTE);
    double minutes = std::floor(elapsed / FRACTION_PER_MINUTE);
    AddMinutes(static_cast<int64_t>(std::fmin(minutes, MAX_MINUTES_PER_STEP)));
}

void CGameClock::SetHour(int64_t hour)
{
    m_Hour = 0;
    AddHours(hour);
}

void CGameClock::SetMinute(int64_t minute)
{
    m_Minute = 0;
    AddMinutes(minute);
}

bool CGameClock::SetSecond(double seconds)
{
    double thousandths = std::trunc(seconds / 60.0 * FRACTION_PER_MINUTE);
    if (!std::isfinite(thousandths) || std::fabs(thousandths) > MAX_MINUTES_PER_STEP)
        return false;
    auto whole = static_cast<int64_t>(thousandths);
    m_MinuteFraction = static_cast<double>(FloorMod(whole, static_cast<int64_t>(FRACTION_PER_MINUTE)));
    AddMinutes(FloorDiv(whole, static_cast<int64_t>(FRACTION_PER_MINUTE)));
    return true;
}

double CGameClock::GetSecond() const
{
    return std::trunc(m_MinuteFraction) / FRACTION_PER_MINUTE * 60.0;
}

void CGameClock::AddMinutes(int64_t minutes)
{
    int64_t total = m_Minute + FloorMod(minutes, MINUTES_PER_HOUR);
    m_Minute = static_cast<uint8_t>(total % MINUTES_PER_HOUR);
    AddHours(FloorDiv(minutes, MINUTES_PER_HOUR) + total / MINUTES_PER_HOUR);
}

void CGameClock::AddHours(int64_t hours)
{
    int64_t total = m_Hour + FloorMod(hours, HOURS_PER_DAY);
    m_Hour = static_cast<uint8_t>(total % HOURS_PER_DAY);
    // The day wraps like the 32-bit counter it is instead of overflowing.
    int64_t days = FloorDiv(hours, HOURS_PER_DAY) + total / HOURS_PER_DAY;
    m_Day = static_cast<int32_t>(static_cast<uint32_t>(m_Day) + static_cast<uint32_t>(days));
}
} // namespace Zenthic3D
