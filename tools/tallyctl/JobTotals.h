// Sums of a job log per printer and period (day, ISO week or month, by the job's start time): jobs, print
// time, ink per colour and in total, and media area per media name.
#pragma once

#include "store/JobLogDateRange.h"
#include "store/JobLogPrinter.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::store
{
class CMDBFileAccess;
}

namespace tallywick::tools
{

enum class TotalsPeriod { Day, Week, Month };

struct PeriodTotals {
    long jobs = 0;
    long long printSeconds = 0;
    double totalInk = 0;                // in the plug-in's ink unit
    std::map<std::string, double> ink;  // by ink heading
    std::map<std::string, double> area; // mm2, by media name
};

class JobTotals
{
public:
    // The period of a stored start time ("yy/mm/dd ..."): "2024-03-05", "2024-W10" or "2024-03"; empty when
    // the text holds no date.
    static std::string PeriodOf(const std::string& start, TotalsPeriod period);
    // Seconds of a print time text "hh:mm:ss"; 0 for one that is unknown ("--:--:--") or not a time.
    static long long Seconds(const std::string& printTime);

    // Adds every job of an open log (optionally within the date range) to the totals of printer. False when
    // the log cannot be read (logged and counted by the store).
    bool Add(store::CMDBFileAccess& log, const store::JobLogPrinter& printer, const std::string& printerLabel,
             TotalsPeriod period, const std::optional<store::JobLogDateRange>& range);

    // (printer, period) -> totals, in order.
    const std::map<std::pair<std::string, std::string>, PeriodTotals>& Rows() const { return m_rows; }
    // Every ink heading and media name met, for the columns of a table.
    const std::vector<std::string>& Inks() const { return m_inks; }
    const std::vector<std::string>& Media() const { return m_media; }

private:
    std::map<std::pair<std::string, std::string>, PeriodTotals> m_rows;
    std::vector<std::string> m_inks;
    std::vector<std::string> m_media;
};

} // namespace tallywick::tools
