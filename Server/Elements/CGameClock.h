// The game's time of day: day, hour, minute and the elapsed thousandths of the current minute, advanced
// by real time at a configurable number of real seconds per game minute.
#pragma once

#include <cstdint>

namespace Zenthic3D
{
class CGameClock
{
public:
    static constexpr double FRACTION_PER_MINUTE = 1000.0;

    // Advances by `deltaSeconds` of real time; a negative delta is reported and changes nothing, and so
    // does a minute duration that is not a positive number.
    void Process(double deltaSeconds);

    // A written unit replaces the clock's value of that unit; what overflows it (floored, so negative
    // values borrow) carries into the next larger units.
    void SetHour(int64_t hour);
    void SetMinute(int64_t minute);
    // Seconds into the current minute; false (nothing changed) for a value that is no finite number.
    bool SetSecond(double seconds);
    void SetDay(int32_t day) { m_Day = day; }
    void SetMinuteDuration(double seconds) { m_MinuteDuration = seconds; }

    int32_t GetDay() const { return m_Day; }
    uint8_t GetHour() const { return m_Hour; }
    uint8_t GetMinute() const { return m_Minute; }
    double GetMinuteFraction() const { return m_MinuteFraction; }
    // Whole thousandths of the minute as seconds.
    double GetSecond() const;
    double GetMinuteDuration() const { return m_MinuteDuration; }

private:
    // Adds whole minutes to the minute, carrying into the hour and the day.
    void AddMinutes(int64_t minutes);
    void AddHours(int64_t hours);

    int32_t m_Day = 0;
    uint8_t m_Hour = 0;
    uint8_t m_Minute = 0;
    double m_MinuteFraction = 0.0;
    double m_MinuteDuration = 1.0;
};
} // namespace Zenthic3D
