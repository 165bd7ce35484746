// The totals as a front end shows them: one row per period and group (printer, account or media) and a
// total row, with their texts (cost, jobs, not costed, area, print time, ink per colour, missed jobs) and the
// figures behind them. The totals window's table, its charts, its report and its CSV all read it, and the
// command line can write the same CSV.
#pragma once

#include "accounting/CostTotals.h"

#include <string>
#include <string_view>
#include <vector>

namespace tallywick::costview
{

enum class TotalsGroup { Printer, Account, Media };

class TotalsTable
{
public:
    struct Line {
        std::string period; // empty on the total row
        std::string group;  // the printer, account or media as shown ("Unassigned" for no account)
        accounting::CostRow row;
        long missed = 0; // grouped by printer: that printer's missed jobs in the period
    };

    // Columns of Headings and Texts: the period, the group, the cost, jobs, jobs not costed, area, print
    // time, one per ink, and grouped by printer the missed jobs last.
    static constexpr size_t kCostColumn = 2;
    static constexpr size_t kNotCostedColumn = 4;

    TotalsTable() = default;
    TotalsTable(const accounting::CostTotals& totals, TotalsGroup group);

    TotalsGroup Group() const { return m_group; }
    const std::vector<std::string>& Headings() const { return m_headings; }
    // The rows by period, then group; the last is the total of all (when there is any row).
    const std::vector<Line>& Lines() const { return m_lines; }
    const std::vector<std::vector<std::string>>& Texts() const { return m_texts; }
    // The periods and groups met, in order, and the ink headings (one column each).
    const std::vector<std::string>& Periods() const { return m_periods; }
    const std::vector<std::string>& Groups() const { return m_groups; }
    const std::vector<std::string>& Inks() const { return m_inks; }
    const accounting::Currency& Currency() const { return m_currency; }

    // Missed jobs in a period (every printer), and overall; jobs not costed overall.
    long MissedIn(const std::string& period) const;
    long MissedTotal() const { return m_missedTotal; }
    long NotCostedTotal() const { return m_total.notCosted; }
    const accounting::CostRow& Total() const { return m_total; }
    // The cost of one period and group in minor units (0 when there is no such row).
    int64_t CostOf(const std::string& period, const std::string& group) const;
    // The ink of one period and ink heading, in hundredths of a millilitre.
    int64_t InkOf(const std::string& period, const std::string& ink) const;

    // The texts of the figures: m2 with three decimals, millilitres with two, h:mm:ss, money.
    static std::string AreaText(int64_t areaMm2);
    static std::string InkText(int64_t hundredths);
    static std::string TimeText(int64_t seconds);

    // The table as CSV (headings, then every row; CR LF line ends), and written to a file beside path,
    // renamed over it when complete.
    std::string Csv() const;
    bool WriteCsv(const std::string& path, std::string* error) const;

private:
    TotalsGroup m_group = TotalsGroup::Printer;
    accounting::Currency m_currency;
    std::vector<std::string> m_headings;
    std::vector<Line> m_lines;
    std::vector<std::vector<std::string>> m_texts;
    std::vector<std::string> m_periods, m_groups, m_inks;
    std::vector<std::pair<std::string, long>> m_missedByPeriod;
    long m_missedTotal = 0;
    accounting::CostRow m_total;
};

} // namespace tallywick::costview
