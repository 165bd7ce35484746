// Exact money: amounts are counts of the currency's minor unit, prices fixed-point millionths, and every
// decimal text is read and written without binary floating point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tallywick::accounting
{

struct Currency {
    std::string code = "EUR"; // shown beside amounts; any short text without blanks
    int decimals = 2;         // places of the minor unit, 0 to 4
};

// A price: a count of millionths of the major unit (1.5 is 1500000). Prices per millilitre are often below
// the minor unit, so they keep six places.
using Price = int64_t;
constexpr int kPricePlaces = 6;
constexpr Price kPriceScale = 1000000;

// "-1234.50" style: '.' as the decimal point, no grouping, exactly currency.decimals places.
std::string FormatMoney(int64_t minor, const Currency& currency);
// A price as a decimal text with the places it needs, at least two ("0.085", "4.20", "12.00").
std::string FormatPrice(Price price);

// Reads a decimal number ("12", "-0.5", "4.20") with at most `places` decimals as a count of 10^-places.
// Leading and trailing blanks are allowed; anything else (a second point, a letter, more decimals than
// places, a value beyond the 64-bit range) fails. With `rest`, reading stops at the first character after the
// number and rest gets what follows (for "12.34ml").
bool ParseDecimal(std::string_view text, int places, int64_t* value, std::string_view* rest = nullptr);
// A count of 10^-places as a decimal text with exactly that many places ("1234" with 2 gives "12.34").
std::string FormatDecimal(int64_t value, int places);
// A price text, at most six decimals.
bool ParsePrice(std::string_view text, Price* price);

// A currency code: 1 to 8 characters, none blank, '|' or ','. Decimals 0 to 4.
bool IsValidCurrency(const Currency& currency);

} // namespace tallywick::accounting
