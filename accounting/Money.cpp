// Exact decimal texts of money and prices.
#include "accounting/Money.h"

#include <cstdlib>
#include <limits>

namespace tallywick::accounting
{

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// Digits are built from the last one forward, then zeros are padded so one digit precedes the
// point: 5 with 2 places gives "5", then "005", then "0.05"; 1234 gives "12.34".
std::string FormatDecimal(int64_t value, int places)
{
    const bool negative = value < 0;
    // Through the unsigned magnitude, so that the smallest 64-bit value has one too.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude > 0);
    if (places > 0) {
        if (digits.size() <= static_cast<size_t>(places))
            digits.insert(0, static_cast<size_t>(places) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<size_t>(places), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

std::string FormatMoney(int64_t minor, const Currency& currency)
{
    return FormatDecimal(minor, currency.decimals);
}

std::string FormatPrice(Price price)
{
    // 4200000 gives "4.200000" and stops at "4.20"; 85000 gives "0.085"; zeros go only while more
    // than two decimals remain.
    std::string text = FormatDecimal(price, kPricePlaces);
    // Trailing zeros beyond the second decimal say nothing.
    while (text.size() > 3 && text.back() == '0' && text[text.size() - 3] != '.')
        text.pop_back();
    return text;
}

// "4.2" with 6 places reads 42 with one decimal, then is scaled five times to 4200000.
bool ParseDecimal(std::string_view text, int places, int64_t* value, std::string_view* rest)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    int digits = 0;
    int decimals = -1; // -1 until the point
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        // Extra decimals fail rather than round: "1.005" with 2 places is refused.
        if (decimals >= 0 && ++decimals > places)
            return false;
        // Refuses before magnitude * 10 + digit would pass the largest int64, so no step wraps.
        if (magnitude > (kLimit - static_cast<uint64_t>(c - '0')) / 10)
            return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        ++digits;
    }
    // A sign or point with no digit, such as "-" or ".", fails here; "12." reads as 12.
    if (digits == 0)
        return false;
    for (int scale = decimals < 0 ? 0 : decimals; scale < places; ++scale) {
        if (magnitude > kLimit / 10)
            return false;
        magnitude *= 10;
    }
    // With rest the text after the number may be anything; without it only blanks may follow, so
    // "12.34ml" fails.
    if (rest) {
        *rest = text.substr(i);
    } else {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        if (i != text.size())
            return false;
    }
    *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

bool ParsePrice(std::string_view text, Price* price)
{
    return ParseDecimal(text, kPricePlaces, price);
}

bool IsValidCurrency(const Currency& currency)
{
    // Besides the range checks, the code may hold no blank, '|', ',', '#', ';', '"' or control
    // character.
    if (currency.decimals < 0 || currency.decimals > 4 || currency.code.empty() || currency.code.size() > 8)
        return false;
    for (const char c : currency.code)
        if (IsBlank(c) || c == '|' || c == ',' || c == '#' || c == ';' || c == '"' ||
            static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

} // namespace tallywick::accounting
