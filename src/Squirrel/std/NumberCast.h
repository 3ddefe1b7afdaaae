// Conversions between the engine's number types that stay defined for every input: out-of-range
// floats saturate instead of invoking undefined behaviour, NaN becomes 0 as an integer.
#pragma once

#include <Squirrel/squirrel.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace SquirrelStd
{

class NumberCast
{
public:
    static SQInteger ToInteger(double d)
    {
        if (std::isnan(d))
        {
            return 0;
        }
        // 2^63 is exactly representable; anything at or beyond it saturates.
        if (d >= 9223372036854775808.0)
        {
            return std::numeric_limits<SQInteger>::max();
        }
        if (d < -9223372036854775808.0)
        {
            return std::numeric_limits<SQInteger>::min();
        }
        return static_cast<SQInteger>(d);
    }

    static SQFloat ToFloat(double d)
    {
        constexpr double kMax = std::numeric_limits<SQFloat>::max();
        if (d > kMax)
        {
            return std::numeric_limits<SQFloat>::infinity();
        }
        if (d < -kMax)
        {
            return -std::numeric_limits<SQFloat>::infinity();
        }
        return static_cast<SQFloat>(d);
    }
};

} // namespace SquirrelStd
