// The job logs a totals run adds up: one per printer (its label, model, serial number and plug-in columns),
// read one after the other into the accounting core's CostTotals with the installation's price list and
// account rules. The totals window runs it on a thread of its own; the command line can run it as it is.
#pragma once

#include "accounting/CostTotals.h"
#include "store/JobLogDateRange.h"
#include "store/JobLogPrinter.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::costview
{

struct TotalsSource {
    std::string label; // the printer's name as the totals show it
    std::string model; // as in the log's file name
    std::string serial;
    store::JobLogPrinter printer;
};

struct TotalsRun {
    accounting::TotalsPeriod period = accounting::TotalsPeriod::Month;
    std::optional<store::JobLogDateRange> range;
    // Set from another thread to stop between logs.
    const std::atomic<bool>* cancel = nullptr;
};

class TotalsSources
{
public:
    // Adds every source's log that exists (a printer without a log adds nothing) into totals. Logs that
    // cannot be read are named in errors, one line each; the others still count.
    static void AddAll(accounting::CostTotals& totals, const std::vector<TotalsSource>& sources,
                       const TotalsRun& run, std::vector<std::string>* errors);
    // The installation's price list and account rules; a file that cannot be read gives an empty list and a
    // line in errors (its jobs then show as not costed, never as free).
    static accounting::CostTotals MakeTotals(const std::string& installationFolder,
                                             std::vector<std::string>* errors);
    // The price list and account rules of these files (the command line may name others than the
    // installation's); each list is empty when its file cannot be read, with Load's reason (which names the
    // file) in errors.
    static accounting::CostTotals MakeTotals(const std::string& pricePath, const std::string& rulesPath,
                                             std::vector<std::string>* errors);
    // The installation's price list and account rules, each empty when its file cannot be read (with a line
    // in errors).
    static void ReadLists(const std::string& installationFolder, accounting::PriceList* prices,
                          accounting::AccountRules* rules, std::vector<std::string>* errors);
};

} // namespace tallywick::costview
