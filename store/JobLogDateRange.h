// The date filter of a job log query: the jobs that ended from the first moment of the start day to the last
// second of the end day, as a WHERE clause on the stored end time texts ("yy/mm/dd hh:mm:ss").
#pragma once

#include <string>

namespace tallywick::store
{

struct JobLogDate {
    int year = 2000; // four digits; only the last two are stored
    int month = 1;
    int day = 1;
};

class JobLogDateRange
{
public:
    JobLogDateRange(JobLogDate start, JobLogDate end) : m_start(start), m_end(end) {}

    // "yy/mm/dd 00:00:00" for the start day. The hour has two digits, as in the stored texts: a one-digit
    // hour ("0:00:00") sorts after "09:..." as bytes and would leave out every job that ended before 10:00
    // on the first day.
    std::string StartText() const;
    // "yy/mm/dd 23:59:59" for the end day.
    std::string EndText() const;
    // "WHERE [<endColumn>] BETWEEN '<start text>' AND '<end text>'"; endColumn is the name of the end time
    // column (catalogue text 50018).
    std::string WhereClause(const std::string& endColumn) const;
    // The same jobs on the job store server: its end times ("tallywick_end") from the start day's first
    // moment to the end day's last second, the years read as the stored texts read them (two digits of this
    // century). A day that is no real date falls back to WhereClause on the end time texts.
    std::string ServerWhereClause(const std::string& endColumn) const;

    const JobLogDate& Start() const { return m_start; }
    const JobLogDate& End() const { return m_end; }

private:
    JobLogDate m_start;
    JobLogDate m_end;
};

} // namespace tallywick::store
