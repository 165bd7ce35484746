// Jobs a printer printed that never reached its job log. A printer keeps only its last ten jobs, so jobs
// printed faster than they are collected are lost for good; their job numbers are missing between stored
// numbers. Job numbers are 16-bit and count 1, 2, ... 65535, then 1 again: 0 is no job's number (a record
// without one reads as 0).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::store
{
class CMDBFileAccess;
}

namespace tallywick::comm
{

class MissedJobs
{
public:
    static constexpr long kLogPosition = 70300; // of the diagnostic log line
    static constexpr int kLastJobNumber = 65535;  // followed by 1
    // A job that comes up to this many numbers below the newest before it, in the order the jobs are read
    // (by start time, which ties and overlapping jobs can upset), is one printed before it, not a reset.
    static constexpr int kReorderReach = 64;
    // A fall from near 65535 to a low number is the wrap only when it passes at most this many numbers;
    // from lower down it is a reset of the counter (or another unit), not tens of thousands of missed jobs.
    static constexpr int kWrapReach = 1024;

    struct StoredJob {
        int number = 0;    // the job number, 1 to 65535
        std::string start; // start and end time texts as stored
        std::string end;
    };
    // A run of missed jobs between two stored ones that follow each other by job number.
    struct Gap {
        StoredJob before;
        StoredJob after;
        int missed = 0; // job numbers between the two that the log does not hold, counted across the wrap
    };
    // The same, by the two jobs' indexes in the list given.
    struct GapAt {
        size_t before = 0;
        size_t after = 0;
        int missed = 0;
    };

    // The step in job numbers from job a to a job b that follows it: positive forward (across the wrap when
    // a is near the top), zero or negative for b printed before a (within kReorderReach), none for a reset.
    static std::optional<int> Step(int a, int b);

    // The gaps of a log's jobs, given in the order they were read (by start time). The jobs are taken in
    // runs of one counter: a fall beyond kReorderReach that is no wrap starts a new run. Within a run the
    // gaps are counted by job number, whatever the order of the times; a number the log holds anywhere is
    // never counted missed, and an absent one at most once, so the count is never more than the numbers
    // absent between stored jobs.
    // Gaps come run by run, each run's by rising job number.
    static std::vector<GapAt> FindGaps(const std::vector<int>& numbersInReadOrder);
    static std::vector<Gap> Find(const std::vector<StoredJob>& jobsInReadOrder);
    static long Count(const std::vector<StoredJob>& jobsInReadOrder);

    // The newest job number stored in an open job log (by end time), or -1 for an empty log or a failure.
    static int NewestStored(store::CMDBFileAccess& log);
    // Its query, for a job log file or the job store server.
    static std::string NewestStoredQuery(bool onServer);
    // The missed jobs that a visit brings to light (answered newest first): the numbers absent between the
    // records the printer answered with, and those between the newest job stored before the visit (-1 when
    // none) and the oldest record answered. The latter only when the visit read every record the printer
    // offers: one that stopped or failed part-way (reachedOldest false) leaves the rest in the printer, not
    // missed. A job answered that is stored already tells of nothing; a reset begins the count again.
    static int CountNew(int newestStored, const std::vector<int>& answeredNewestFirst, bool reachedOldest);

    // Where a collection's new missed jobs are told: by default a stamped line in the diagnostic log.
    using Reporter = std::function<void(const std::string& printerName, const std::string& line)>;
    static void SetReporter(Reporter reporter);
    // Tells of the new missed jobs of a visit (see CountNew), when there are any.
    static void ReportNew(const std::string& printerName, int newestStored,
                          const std::vector<int>& answeredNewestFirst, bool reachedOldest);
};

} // namespace tallywick::comm
