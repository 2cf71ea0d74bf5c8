#pragma once

#include <cmath>
#include <limits>

// What `value += step` leaves after count additions, each rounded to Float as the plain loop
// rounds it, worked out in a few operations instead of count: for clocks that count a long block
// sample by sample.
//
// Between two powers of two the values of a Float are the multiples of one spacing. While value
// and value + step stay below the same power of two, every rounded addition adds the step rounded
// to that spacing, the same amount each time, unless the step lies exactly halfway between two
// multiples (the rounding then goes to the even neighbour, which depends on value). Such a run is
// added as one product, and both the product and the sum are exact: they are multiples of the
// spacing below the power of two. The additions that reach the next power of two, halfway steps
// and anything unusual (a step not below the value, a value that is not a positive normal number)
// are made one at a time, and so are short counts.
struct StepSum
{
    template <typename Float>
    static Float afterSteps (Float value, Float step, int count) noexcept
    {
        static_assert (std::numeric_limits<Float>::is_iec559, "IEEE rounding");
        constexpr int digits = std::numeric_limits<Float>::digits;
        // A few additions cost less than working out a run.
        constexpr int shortest = 64;
        while (count > 0)
        {
            if (count < shortest)
            {
                for (; count > 0; --count)
                    value += step;
                break;
            }
            if (!(value >= std::numeric_limits<Float>::min() && value < std::numeric_limits<Float>::max() &&
                  step > Float (0) && step < value))
            {
                value += step;
                --count;
                continue;
            }
            int exponent = 0;
            std::frexp (value, &exponent); // 2^(exponent - 1) <= value < 2^exponent
            const Float top = std::ldexp (Float (1), exponent);
            const Float spacing = std::ldexp (Float (1), exponent - digits);
            // Exact (a division by a power of two), and below 2^digits as step < value.
            const Float multiples = step / spacing;
            const Float whole = std::floor (multiples);
            if (multiples - whole == Float (0.5))
            {
                for (; count > 0 && value < top; --count)
                    value += step;
                continue;
            }
            const Float increment = (multiples - whole < Float (0.5) ? whole : whole + Float (1)) * spacing;
            if (increment == Float (0))
                return value; // every addition rounds back to value
            // Addition k starts from value + k x increment and rounds as above while that plus step
            // stays below top. The quotient may be off by a little from rounding: three increments
            // of margin leave every doubt to the additions made one at a time.
            const Float room = std::floor ((top - value - step) / increment) - Float (3);
            if (room >= Float (1))
            {
                const int run = room < Float (count) ? (int) room : count;
                value += Float (run) * increment;
                count -= run;
            }
            if (count > 0)
            {
                value += step;
                --count;
            }
        }
        return value;
    }
};
