// The price list of the cost and totals tests: a cyan price that changes on 15 March 2024, Morvi's own
// magenta price and banner price (from February) and fee (from April) over the all-models ones, no price for
// the fourth ink, a media by the square metre and one by the metre, an hourly price and 5 % waste.
#pragma once

namespace tallywick::test
{

inline constexpr const char* kTestPrices = "currency = EUR | 2\n"
                                           "ink = * | Ink C | 0.10 | 2024-01-01\n"
                                           "ink = * | Ink C | 0.12 | 2024-03-15\n"
                                           "ink = Morvi 44 | Ink M | 0.2 | 2024-01-01\n"
                                           "ink = * | Ink M | 0.9 | 2024-01-01\n"
                                           "ink = * | Ink Y | 0.085 | 2024-01-01\n"
                                           "media = * | Paper | m2 | 2.50 | 2024-01-01\n"
                                           "media = * | Banner | m | 1.10 | 2024-01-01\n"
                                           "media = Morvi 44 | Banner | m | 1.30 | 2024-02-01\n"
                                           "fee = * | 0.50 | 2024-01-01\n"
                                           "fee = Morvi 44 | 0.75 | 2024-04-01\n"
                                           "hour = * | 3.00 | 2024-01-01\n"
                                           "waste = * | 5 | 2024-01-01\n";

} // namespace tallywick::test
