// The date clause of a job log query.
#include "store/JobLogDateRange.h"

#include "store/JobStoreServer.h"

#include <cstdio>

namespace tallywick::store
{

namespace
{

std::string DayText(const JobLogDate& date, const char* time)
{
    // The year is formatted with four digits and its last two kept (2010 gives 10); the parts are held to
    // their ranges so that the text keeps its fixed shape whatever the caller passes.
    char year[16];
    std::snprintf(year, sizeof year, "%04d", date.year < 0 ? 0 : date.year % 10000);
    const int month = date.month < 0 ? 0 : date.month > 99 ? 99 : date.month;
    const int day = date.day < 0 ? 0 : date.day > 99 ? 99 : date.day;
    char out[64];
    std::snprintf(out, sizeof out, "%s/%02d/%02d %s", year + 2, month, day, time);
    return out;
}

} // namespace

std::string JobLogDateRange::StartText() const
{
    return DayText(m_start, "00:00:00");
}

std::string JobLogDateRange::EndText() const
{
    return DayText(m_end, "23:59:59");
}

std::string JobLogDateRange::WhereClause(const std::string& endColumn) const
{
    return "WHERE [" + endColumn + "] BETWEEN '" + StartText() + "' AND '" + EndText() + "'";
}

std::string JobLogDateRange::ServerWhereClause(const std::string& endColumn) const
{
    const std::optional<std::string> from = JobStoreServer::TimestampOf(StartText());
    const std::optional<std::string> to = JobStoreServer::TimestampOf(EndText());
    if (!from || !to)
        return WhereClause(endColumn);
    return "WHERE tallywick_end BETWEEN '" + *from + "' AND '" + *to + "'";
}

} // namespace tallywick::store
