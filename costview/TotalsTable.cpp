// The totals as shown.
#include "costview/TotalsTable.h"

#include "accounting/Money.h"
#include "store/CCSVFile.h"
#include "store/JobLogSetup.h"
#include "store/SavedFile.h"

#include <algorithm>
#include <cstdio>

namespace tallywick::costview
{

namespace
{

// Catalogue numbers of the table's texts, read through JobLogSetup::Text; kCostText and kInkText
// are filled in through WithArgument.
constexpr int kPeriodText = 71240;
constexpr int kPrinterText = 71241;
constexpr int kAccountText = 71242;
constexpr int kMediaText = 71243;
constexpr int kJobsText = 71244;
constexpr int kNotCostedText = 71245;
constexpr int kAreaText = 71246;
constexpr int kTimeText = 71247;
constexpr int kCostText = 71248;
constexpr int kInkText = 71249;
constexpr int kMissedText = 71250;
constexpr int kTotalText = 71251;

// Only the first "%1" is replaced. A text without one comes back unchanged, and the argument then
// does not show.
std::string WithArgument(int number, const std::string& argument)
{
    std::string text = store::JobLogSetup::Text(number);
    const size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, argument);
    return text;
}

// Maps the grouping to the key part of CostTotals that Grouped keeps. The final 0 is reached only
// for a value outside the three cases.
unsigned KeepOf(TotalsGroup group)
{
    switch (group) {
    case TotalsGroup::Printer:
        return accounting::CostTotals::kPrinter;
    case TotalsGroup::Account:
        return accounting::CostTotals::kAccount;
    case TotalsGroup::Media:
        return accounting::CostTotals::kMedia;
    }
    return 0;
}

// A linear search keeps the names in first-seen order without duplicates.
void Remember(std::vector<std::string>& names, const std::string& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

} // namespace

// Builds everything at once. It makes one line per key from Grouped, then the sorted periods and
// groups, the missed counts per period, the headings and finally the text rows. A total line is
// appended last only when there is some line.
TotalsTable::TotalsTable(const accounting::CostTotals& totals, TotalsGroup group)
    : m_group(group), m_currency(totals.GetCurrency()), m_inks(totals.Inks())
{
    for (const auto& [key, row] : totals.Grouped(KeepOf(group))) {
        Line line;
        line.period = key.period;
        switch (group) {
        case TotalsGroup::Printer:
            line.group = key.printer;
            // Missed counts are kept per printer and period, so only the printer grouping fills
            // line.missed; the other groupings leave it as Line starts it.
            if (const auto found = totals.Missed().find({key.printer, key.period});
                found != totals.Missed().end())
                line.missed = found->second;
            break;
        case TotalsGroup::Account:
            line.group = accounting::AccountRules::AccountLabel(key.account);
            break;
        case TotalsGroup::Media:
            line.group = key.media;
            break;
        }
        line.row = row;
        // Adds to the grand total that the total line shows.
        m_total += row;
        Remember(m_periods, line.period);
        m_lines.push_back(std::move(line));
    }
    // Groups in the order of their names, so a chart's stack and legend read the same in every period.
    for (const Line& line : m_lines)
        Remember(m_groups, line.group);
    // Sorted as byte strings, so "Zeta" sorts before "alpha".
    std::sort(m_groups.begin(), m_groups.end());
    std::sort(m_periods.begin(), m_periods.end());

    // Missed counts are summed per period over all printers. m_missedTotal takes every entry of
    // Missed, including periods that have no line.
    for (const auto& [where, count] : totals.Missed()) {
        m_missedTotal += count;
        const std::string& period = where.second;
        auto found = std::find_if(m_missedByPeriod.begin(), m_missedByPeriod.end(),
                                  [&period](const auto& p) { return p.first == period; });
        if (found == m_missedByPeriod.end())
            m_missedByPeriod.emplace_back(period, count);
        else
            found->second += count;
    }
    // Period names are unique here, so pairs sort by period alone.
    std::sort(m_missedByPeriod.begin(), m_missedByPeriod.end());

    const int groupText = group == TotalsGroup::Printer   ? kPrinterText
                          : group == TotalsGroup::Account ? kAccountText
                                                          : kMediaText;
    // The cost beside the grouping, where the eye starts: after a dozen ink columns it was off screen.
    m_headings = {store::JobLogSetup::Text(kPeriodText),    store::JobLogSetup::Text(groupText),
                  WithArgument(kCostText, m_currency.code), store::JobLogSetup::Text(kJobsText),
                  store::JobLogSetup::Text(kNotCostedText), store::JobLogSetup::Text(kAreaText),
                  store::JobLogSetup::Text(kTimeText)};
    for (const std::string& ink : m_inks)
        m_headings.push_back(WithArgument(kInkText, ink));
    // The missed column exists only in the printer grouping, both in the headings and in each row,
    // so every row has as many texts as there are headings.
    const bool byPrinter = group == TotalsGroup::Printer;
    if (byPrinter)
        m_headings.push_back(store::JobLogSetup::Text(kMissedText));

    // The total line has no group text and carries every missed count. It is always the last line,
    // which is why CostOf and InkOf stop one line short.
    if (!m_lines.empty()) {
        Line total;
        total.period = store::JobLogSetup::Text(kTotalText);
        total.row = m_total;
        total.missed = m_missedTotal;
        m_lines.push_back(std::move(total));
    }
    for (const Line& line : m_lines) {
        std::vector<std::string> texts = {line.period,
                                          line.group,
                                          accounting::FormatMoney(line.row.cost, m_currency),
                                          std::to_string(line.row.jobs),
                                          std::to_string(line.row.notCosted),
                                          AreaText(line.row.areaMm2),
                                          TimeText(line.row.printSeconds)};
        for (const std::string& ink : m_inks) {
            const auto found = line.row.ink.find(ink);
            // An ink that a row has no figure for shows 0.
            texts.push_back(InkText(found == line.row.ink.end() ? 0 : found->second));
        }
        if (byPrinter)
            texts.push_back(std::to_string(line.missed));
        m_texts.push_back(std::move(texts));
    }
}

// A period with no missed count gives 0.
long TotalsTable::MissedIn(const std::string& period) const
{
    for (const auto& [name, count] : m_missedByPeriod)
        if (name == period)
            return count;
    return 0;
}

// Skips the last line, the total. A period and group pair with no line gives 0, and so does an
// empty table, where the loop does not run.
int64_t TotalsTable::CostOf(const std::string& period, const std::string& group) const
{
    for (size_t i = 0; i + 1 < m_lines.size(); ++i)
        if (m_lines[i].period == period && m_lines[i].group == group)
            return m_lines[i].row.cost;
    return 0;
}

// Sums the ink over every group of the period, leaving out the total line.
int64_t TotalsTable::InkOf(const std::string& period, const std::string& ink) const
{
    int64_t sum = 0;
    for (size_t i = 0; i + 1 < m_lines.size(); ++i)
        if (m_lines[i].period == period)
            if (const auto found = m_lines[i].row.ink.find(ink); found != m_lines[i].row.ink.end())
                sum += found->second;
    return sum;
}

std::string TotalsTable::AreaText(int64_t areaMm2)
{
    // Square millimetres to square metres with three decimals, rounded half away from zero.
    const int64_t thousandths = (areaMm2 >= 0 ? areaMm2 + 500 : areaMm2 - 500) / 1000;
    return accounting::FormatDecimal(thousandths, 3);
}

std::string TotalsTable::InkText(int64_t hundredths)
{
    // The value is taken as hundredths and shown with two decimals.
    return accounting::FormatDecimal(hundredths, 2);
}

// Hours do not wrap at 24: 90061 s gives 25:01:01.
std::string TotalsTable::TimeText(int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// The heading row and each data row are added to out from line. Each row uses a fresh CCSVFile and
// is given the headings' count as its column count.
std::string TotalsTable::Csv() const
{
    std::string out;
    std::string line;
    const int columns = static_cast<int>(m_headings.size());
    store::CCSVFile head;
    for (const std::string& heading : m_headings)
        head.AddField(line, heading, columns);
    out += line;
    for (const std::vector<std::string>& texts : m_texts) {
        store::CCSVFile builder;
        for (const std::string& text : texts)
            builder.AddField(line, text, columns);
        out += line;
    }
    return out;
}

bool TotalsTable::WriteCsv(const std::string& path, std::string* error) const
{
    // The whole text is built before SaveFile opens the file. The writer gets the descriptor as a
    // callback, and both share error.
    const std::string text = Csv();
    return store::SaveFile(
        path, [&](int fd) { return store::WriteAll(fd, text, error); }, error);
}

} // namespace tallywick::costview
