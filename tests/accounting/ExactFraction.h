// A plain fraction for the tests' own computation of costs, independent of the library's fixed-point scales:
// decimal texts in, exact products and sums, rounding half away from zero to a number of decimals.
#pragma once

#include <cstdint>
#include <numeric>
#include <string>

namespace tallywick::test
{

struct ExactFraction {
    __int128 num = 0;
    __int128 den = 1;

    static __int128 Gcd(__int128 a, __int128 b)
    {
        if (a < 0)
            a = -a;
        while (b != 0) {
            const __int128 t = a % b;
            a = b;
            b = t;
        }
        return a == 0 ? 1 : a;
    }
    static ExactFraction Reduced(__int128 n, __int128 d)
    {
        const __int128 g = Gcd(n, d);
        return {n / g, d / g};
    }
    // "12.345" -> 12345/1000.
    static ExactFraction Of(const std::string& text)
    {
        __int128 n = 0, d = 1;
        bool point = false;
        for (const char c : text) {
            if (c == '.') {
                point = true;
                continue;
            }
            n = n * 10 + (c - '0');
            if (point)
                d *= 10;
        }
        return Reduced(n, d);
    }
    static ExactFraction Whole(int64_t n) { return {n, 1}; }

    ExactFraction operator+(const ExactFraction& o) const
    {
        return Reduced(num * o.den + o.num * den, den * o.den);
    }
    ExactFraction operator*(const ExactFraction& o) const { return Reduced(num * o.num, den * o.den); }
    ExactFraction operator/(const ExactFraction& o) const { return Reduced(num * o.den, den * o.num); }

    // Rounded to `decimals` places, as a count of the last place; half away from zero (values here are >= 0).
    int64_t Round(int decimals) const
    {
        __int128 scaled = num;
        for (int i = 0; i < decimals; ++i)
            scaled *= 10;
        __int128 q = scaled / den;
        if ((scaled % den) * 2 >= den)
            ++q;
        return static_cast<int64_t>(q);
    }
};

} // namespace tallywick::test
