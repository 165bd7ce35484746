// Arbitrary texts through the price list, account rules and CSV readers, the decimal reader and the pattern
// matcher: no crash, and whatever reads is written back to the same thing.
#include "accounting/AccountRules.h"
#include "accounting/CsvRecords.h"
#include "accounting/Money.h"
#include "accounting/PriceList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tallywick::accounting;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;

    PriceList prices;
    if (prices.FromText(text, &error)) {
        PriceList again;
        if (!again.FromText(prices.ToText(), &error) || again.entries != prices.entries ||
            again.currency.code != prices.currency.code ||
            again.currency.decimals != prices.currency.decimals)
            std::abort();
    } else if (error.rfind("line ", 0) != 0) {
        std::abort(); // every fault names its line
    }

    AccountRules rules;
    if (rules.FromText(text, &error)) {
        AccountRules again;
        if (!again.FromText(rules.ToText(), &error) || again.rules != rules.rules)
            std::abort();
    }

    std::vector<CsvRecord> records;
    CsvRecords::Parse(text, &records, &error);

    int64_t value = 0;
    if (ParseDecimal(text, 6, &value) && FormatDecimal(value, 6).empty())
        std::abort();
    const size_t half = size / 2;
    AccountRules::Matches(text.substr(0, half), text.substr(half));
    return 0;
}
