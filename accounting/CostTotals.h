// Totals of job logs with their costs, per period (day, ISO week or month of the job's start), printer,
// account and media: jobs, jobs not costed, paper area, print time, ink per colour and cost. The missed jobs
// of each printer and period are kept beside them, for the warning. The command line and the totals window
// both use it, so they give the same figures.
#pragma once

#include "accounting/AccountRules.h"
#include "accounting/JobCoster.h"
#include "accounting/PriceList.h"
#include "store/JobLogDateRange.h"
#include "store/JobLogPrinter.h"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::store
{
class CMDBFileAccess;
}

namespace tallywick::accounting
{

enum class TotalsPeriod { Day, Week, Month };

struct CostKey {
    std::string period; // "2024-03-05", "2024-W10", "2024-03"; "unknown" for a start without a date
    std::string printer;
    std::string account; // "" for jobs no rule gives an account (shown as "Unassigned")
    std::string media;

    auto operator<=>(const CostKey&) const = default;
};

struct CostRow {
    long jobs = 0;
    long notCosted = 0;                      // of jobs; their cost is not in cost
    std::map<NotCostedReason, long> reasons; // not-costed jobs by reason
    int64_t areaMm2 = 0;                     // paper used: size times copies
    int64_t printSeconds = 0;                // of the jobs whose print time can be told
    std::map<std::string, int64_t> ink;      // hundredths of the ink unit, by ink heading
    int64_t totalInk = 0; // hundredths: the printers' own totals, which count inks flagged "****" too
    int64_t cost = 0;     // minor units, the sum of the costed jobs' rounded costs

    CostRow& operator+=(const CostRow& other);
};

class CostTotals
{
public:
    // Which parts of the key a grouping keeps; the others read "" (the period is always kept).
    enum Dimension : unsigned { kPrinter = 1, kAccount = 2, kMedia = 4 };

    // The lists are copied; each log is costed with them.
    CostTotals(PriceList prices, AccountRules rules) : m_prices(std::move(prices)), m_rules(std::move(rules))
    {
    }

    // Adds every job of an open log (optionally within the date range, by end time as the viewer filters) to
    // the totals of printerLabel, and the log's missed jobs. model is the printer's model (as in the log's
    // file name). False with a reason when the log cannot be read; what it added before stays.
    bool Add(store::CMDBFileAccess& log, const store::JobLogPrinter& printer, const std::string& model,
             const std::string& printerLabel, TotalsPeriod period,
             const std::optional<store::JobLogDateRange>& range, std::string* error = nullptr);

    const std::map<CostKey, CostRow>& Rows() const { return m_rows; }
    // The rows summed over the dimensions left out of `keep` (a mask of Dimension).
    std::map<CostKey, CostRow> Grouped(unsigned keep) const;
    // Missed jobs by (printer, period), only where there are some; a gap counts in the period of the job
    // after it.
    const std::map<std::pair<std::string, std::string>, long>& Missed() const { return m_missed; }
    long MissedIn(const std::string& period) const;

    // Every ink heading, printer, account and media met, in the order met.
    const std::vector<std::string>& Inks() const { return m_inks; }
    const Currency& GetCurrency() const { return m_prices.currency; }
    const PriceList& Prices() const { return m_prices; }
    const AccountRules& Rules() const { return m_rules; }

    // The period of a stored start time ("yy/mm/dd ..."): "2024-03-05", "2024-W10" or "2024-03"; empty when
    // the text holds no date.
    static std::string PeriodOf(std::string_view start, TotalsPeriod period);
    // The same of a day yyyymmdd (JobCoster::DateOf); empty for 0.
    static std::string PeriodOfDate(int date, TotalsPeriod period);

private:
    PriceList m_prices;
    AccountRules m_rules;
    std::map<CostKey, CostRow> m_rows;
    std::map<std::pair<std::string, std::string>, long> m_missed;
    std::vector<std::string> m_inks;
};

} // namespace tallywick::accounting
