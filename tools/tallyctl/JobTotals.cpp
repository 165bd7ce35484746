// Sums of job logs per period.
#include "tools/tallyctl/JobTotals.h"

#include "store/CMDBFileAccess.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogLayout.h"
#include "store/JobLogSetup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace tallywick::tools
{

namespace
{

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The number at the start of a text ("12.34ml" gives 12.34), 0 when there is none.
double LeadingNumber(std::string_view text)
{
    double value = 0;
    const char* begin = text.data();
    while (begin < text.data() + text.size() && *begin == ' ')
        ++begin;
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

// Width times height of a size text "w x h mm"; 0 when it is not one.
double SizeArea(std::string_view text)
{
    const size_t x = text.find(" x ");
    return x == std::string_view::npos ? 0
                                       : LeadingNumber(text.substr(0, x)) * LeadingNumber(text.substr(x + 3));
}

void Remember(std::vector<std::string>& names, const std::string& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
}

} // namespace

std::string JobTotals::PeriodOf(const std::string& start, TotalsPeriod period)
{
    int yy = 0, mm = 0, dd = 0;
    if (start.size() < 8 || std::sscanf(start.c_str(), "%2d/%2d/%2d", &yy, &mm, &dd) != 3 || mm < 1 ||
        mm > 12 || dd < 1 || dd > 31)
        return {};
    const int year = 2000 + yy;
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

long long JobTotals::Seconds(const std::string& printTime)
{
    int h = 0, m = 0, s = 0;
    char end = 0;
    if (std::sscanf(printTime.c_str(), "%d:%d:%d%c", &h, &m, &s, &end) != 3 || h < 0 || m < 0 || s < 0)
        return 0;
    return static_cast<long long>(h) * 3600 + m * 60 + s;
}

bool JobTotals::Add(store::CMDBFileAccess& log, const store::JobLogPrinter& printer,
                    const std::string& printerLabel, TotalsPeriod period,
                    const std::optional<store::JobLogDateRange>& range)
{
    // The columns asked for; a column the log lacks (its model does not record it) is left out.
    std::vector<std::string> present;
    if (log.ForEachRow(
            "SELECT * FROM JobLog LIMIT 0", [](const auto&) { return true; }, &present) < 0)
        return false;
    const auto has = [&](const std::string& name) {
        return std::find(present.begin(), present.end(), name) != present.end();
    };
    const std::string start = store::JobLogSetup::Text(50017);
    if (!has(start))
        return false;
    std::vector<std::string> selected = {start};
    const auto add = [&](const std::string& name) {
        if (!has(name))
            return -1;
        selected.push_back(name);
        return static_cast<int>(selected.size() - 1);
    };
    const int printTime = add(store::JobLogSetup::Text(50019));
    const int totalInk = add(store::JobLogSetup::Text(50016));
    // The area from the paper size ("594 x 420 mm"), which every log holds right; the area column of logs
    // stored before its rule was mended reads 0.
    const int size = add(store::JobLogSetup::Text(50024));
    const int area = size >= 0 ? -1 : add(store::JobLogSetup::Text(50025));
    const int media = add(store::JobLogSetup::Text(50022));
    std::vector<std::pair<std::string, int>> inks;
    for (int k = 0; k < store::JobLogLayout::InkCount(printer); ++k) {
        const std::string heading = store::JobLogColumnText::GetInkColumnTitle(printer, k);
        inks.emplace_back(heading, add(heading));
        Remember(m_inks, heading);
    }
    std::string sql = "SELECT ";
    for (size_t i = 0; i < selected.size(); ++i)
        sql += (i ? ", [" : "[") + selected[i] + "]";
    sql += " FROM JobLog";
    if (range)
        sql += " " + range->WhereClause(store::JobLogSetup::Text(50018));

    // The period of consecutive rows is mostly the same: remember the last start date and its row.
    std::string lastDate;
    PeriodTotals* row = nullptr;
    const long read = log.ForEachRow(sql, [&](const std::vector<std::string_view>& cells) {
        const std::string_view date = cells[0].substr(0, 8);
        if (!row || date != lastDate) {
            lastDate = std::string(date);
            const std::string key = PeriodOf(std::string(cells[0]), period);
            row = &m_rows[{printerLabel, key.empty() ? "unknown" : key}];
        }
        ++row->jobs;
        if (printTime >= 0)
            row->printSeconds += Seconds(std::string(cells[static_cast<size_t>(printTime)]));
        if (totalInk >= 0)
            row->totalInk += LeadingNumber(cells[static_cast<size_t>(totalInk)]);
        for (const auto& [heading, index] : inks)
            if (index >= 0)
                row->ink[heading] += LeadingNumber(cells[static_cast<size_t>(index)]);
        if (size >= 0 || area >= 0) {
            const std::string name =
                media >= 0 ? std::string(cells[static_cast<size_t>(media)]) : std::string();
            row->area[name] += size >= 0 ? SizeArea(cells[static_cast<size_t>(size)])
                                         : LeadingNumber(cells[static_cast<size_t>(area)]);
            Remember(m_media, name);
        }
        return true;
    });
    return read >= 0;
}

} // namespace tallywick::tools
