// Totals with costs over job logs.
#include "accounting/CostTotals.h"

#include "accounting/CivilDays.h"
#include "comm/MissedJobs.h"
#include "store/CMDBFileAccess.h"
#include "store/JobLogSetup.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace tallywick::accounting
{

namespace
{

void Remember(std::vector<std::string>& names, const std::string& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

// One log's sums per (period, account, media) while it is read: inks by index, no map per row.
struct Sums {
    CostRow row;
    std::vector<int64_t> ink;
};

} // namespace

CostRow& CostRow::operator+=(const CostRow& other)
{
    jobs += other.jobs;
    notCosted += other.notCosted;
    for (const auto& [reason, count] : other.reasons)
        reasons[reason] += count;
    areaMm2 += other.areaMm2;
    printSeconds += other.printSeconds;
    for (const auto& [name, amount] : other.ink)
        ink[name] += amount;
    totalInk += other.totalInk;
    cost += other.cost;
    return *this;
}

std::string CostTotals::PeriodOf(std::string_view start, TotalsPeriod period)
{
    return PeriodOfDate(JobCoster::DateOf(start), period);
}

std::string CostTotals::PeriodOfDate(int date, TotalsPeriod period)
{
    if (date == 0)
        return {};
    const int year = date / 10000, mm = date / 100 % 100, dd = date % 100;
    char out[64];
    if (period == TotalsPeriod::Day) {
        std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, mm, dd);
    } else if (period == TotalsPeriod::Month) {
        std::snprintf(out, sizeof out, "%04d-%02d", year, mm);
    } else {
        // ISO week: the week (Monday to Sunday) belongs to the year of its Thursday.
        const long days = DaysFromCivil(year, mm, dd);
        const long weekday = ((days + 3) % 7 + 7) % 7; // 0 = Monday
        const long thursday = days - weekday + 3;
        int weekYear = year + 1;
        while (DaysFromCivil(weekYear, 1, 1) > thursday)
            --weekYear;
        const long week = (thursday - DaysFromCivil(weekYear, 1, 1)) / 7 + 1;
        std::snprintf(out, sizeof out, "%04d-W%02ld", weekYear, week);
    }
    return out;
}

bool CostTotals::Add(store::CMDBFileAccess& log, const store::JobLogPrinter& printer,
                     const std::string& model, const std::string& printerLabel, TotalsPeriod period,
                     const std::optional<store::JobLogDateRange>& range, std::string* error)
{
    const auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The columns asked for; one the log lacks reads as an empty text (and its jobs are then not costed).
    std::vector<std::string> present;
    if (log.ForEachRow(
            "SELECT * FROM JobLog LIMIT 0", [](const auto&) { return true; }, &present) < 0)
        return fail("the job log cannot be read");
    const auto has = [&](const std::string& name) {
        return std::find(present.begin(), present.end(), name) != present.end();
    };
    const JobCoster coster(m_prices, m_rules, model, printer);
    const std::string number = store::JobLogSetup::Text(100001);
    if (!has(coster.Columns()[JobCoster::kStart]) || !has(number))
        return fail("the job log has no start time or job number column");

    // The SELECT holds the job number first, then the coster's columns that the log has.
    std::string sql = "SELECT [" + number + "]";
    std::vector<int> source; // per coster column: its place in the SELECT, or -1
    int selected = 1;
    for (const std::string& column : coster.Columns()) {
        if (has(column)) {
            sql += ", [" + column + "]";
            source.push_back(selected++);
        } else {
            source.push_back(-1);
        }
    }
    sql += " FROM JobLog";
    if (range)
        sql += " " + (log.OnServer() ? range->ServerWhereClause(store::JobLogSetup::Text(50018))
                                     : range->WhereClause(store::JobLogSetup::Text(50018)));

    const size_t inks = coster.Inks().size();
    for (const std::string& ink : coster.Inks())
        Remember(m_inks, ink);
    std::unordered_map<std::string, Sums> sums;
    // For the missed jobs: each job's number and start, without a string of its own (stored times have 17
    // characters).
    struct Stamp {
        std::array<char, 17> start{};
        int number = 0;
        std::string_view Start() const { return {start.data(), strnlen(start.data(), start.size())}; }
    };
    std::vector<Stamp> jobs;
    JobUsage usage;
    std::vector<std::string_view> cells(coster.Columns().size());
    int lastDate = -1;
    std::string periodKey;
    std::string key;
    const long read = log.ForEachRow(sql, [&](const std::vector<std::string_view>& row) {
        for (size_t i = 0; i < cells.size(); ++i)
            cells[i] = source[i] < 0 ? std::string_view() : row[static_cast<size_t>(source[i])];
        const std::string_view start = cells[JobCoster::kStart];
        coster.Usage(cells, &usage);
        // The period of consecutive rows is mostly the same: work it out once per start day. The day is the
        // one the coster read from the whole start time (0 when the time is not real, as hour 24 is not), so
        // one bad time never decides the period of the rows of its day after it.
        if (usage.date != lastDate) {
            lastDate = usage.date;
            periodKey = PeriodOfDate(usage.date, period);
            if (periodKey.empty())
                periodKey = "unknown";
        }
        const JobCost cost = coster.Cost(usage);
        key = periodKey;
        key += '\n';
        key += coster.AccountView(cells);
        key += '\n';
        key += usage.media;
        Sums& s = sums[key];
        if (s.ink.empty())
            s.ink.resize(inks);
        ++s.row.jobs;
        if (cost.costed) {
            s.row.cost += cost.total;
        } else {
            ++s.row.notCosted;
            ++s.row.reasons[cost.reason];
        }
        if (usage.paperKnown)
            s.row.areaMm2 += usage.AreaMm2();
        if (usage.seconds > 0)
            s.row.printSeconds += usage.seconds;
        s.row.totalInk += usage.totalInk;
        for (size_t k = 0; k < inks; ++k)
            s.ink[k] += usage.ink[k];
        Stamp stamp;
        start.copy(stamp.start.data(), stamp.start.size());
        int64_t jobNumber = 0;
        stamp.number = ParseDecimal(row[0], 0, &jobNumber) && jobNumber >= 0 && jobNumber <= 65535
                           ? static_cast<int>(jobNumber)
                           : 0;
        jobs.push_back(stamp);
        return true;
    });
    if (read < 0)
        return fail("the job log cannot be read");

    for (auto& [joined, s] : sums) {
        const size_t first = joined.find('\n');
        const size_t second = joined.find('\n', first + 1);
        for (size_t k = 0; k < inks; ++k)
            s.row.ink[coster.Inks()[k]] += s.ink[k];
        m_rows[{joined.substr(0, first), printerLabel, joined.substr(first + 1, second - first - 1),
                joined.substr(second + 1)}] += s.row;
    }

    // Missed jobs by job number, read in start order as the command line does (MissedJobs::FindGaps); a gap
    // belongs to the period of the job after it.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Stamp& a, const Stamp& b) { return a.start < b.start; });
    std::vector<int> numbers;
    numbers.reserve(jobs.size());
    for (const Stamp& job : jobs)
        numbers.push_back(job.number);
    for (const comm::MissedJobs::GapAt& gap : comm::MissedJobs::FindGaps(numbers)) {
        const std::string gapPeriod = PeriodOf(jobs[gap.after].Start(), period);
        m_missed[{printerLabel, gapPeriod.empty() ? "unknown" : gapPeriod}] += gap.missed;
    }
    return true;
}

std::map<CostKey, CostRow> CostTotals::Grouped(unsigned keep) const
{
    std::map<CostKey, CostRow> grouped;
    for (const auto& [key, row] : m_rows) {
        CostKey k = key;
        if (!(keep & kPrinter))
            k.printer.clear();
        if (!(keep & kAccount))
            k.account.clear();
        if (!(keep & kMedia))
            k.media.clear();
        grouped[k] += row;
    }
    return grouped;
}

long CostTotals::MissedIn(const std::string& period) const
{
    long missed = 0;
    for (const auto& [key, count] : m_missed)
        if (key.second == period)
            missed += count;
    return missed;
}

} // namespace tallywick::accounting
