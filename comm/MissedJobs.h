// Jobs a printer printed that never reached its job log. A printer keeps only its last ten jobs, so jobs
// printed faster than they are collected are lost for good; their job numbers are missing between consecutive
// stored numbers. Job numbers are 16-bit and wrap from 65535 to 0.
#pragma once

#include <functional>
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
    struct StoredJob {
        int number = 0;    // the job number, 0 to 65535
        std::string start; // start and end time texts as stored
        std::string end;
    };
    // A run of missed jobs between two stored ones.
    struct Gap {
        StoredJob before;
        StoredJob after;
        int missed = 0; // job numbers before.number + 1 .. after.number - 1, counted across the wrap
    };

    // The job numbers missing between a and the following b: (b - a - 1) modulo 65536. A step of half the
    // number range or more counts as no gap: b is then an older job seen again, or the printer's counter was
    // set back, and nothing can be said.
    static int Between(int a, int b);
    // The gaps of a log's jobs in the order they were printed (oldest first).
    static std::vector<Gap> Find(const std::vector<StoredJob>& jobsInOrder);
    static long Count(const std::vector<StoredJob>& jobsInOrder);

    // The newest job number stored in an open job log (by end time), or -1 for an empty log or a failure.
    static int NewestStored(store::CMDBFileAccess& log);
    // The missed jobs that a collection brings to light: after the newest job stored before it (-1 when none)
    // and between the collected jobs, given oldest first. Jobs already stored are passed over.
    static int CountNew(int newestStored, const std::vector<int>& collectedOldestFirst);

    // Where a collection's new missed jobs are told: by default a stamped line in the diagnostic log.
    using Reporter = std::function<void(const std::string& printerName, const std::string& line)>;
    static void SetReporter(Reporter reporter);
    // Tells of the new missed jobs of a collection (jobs collected oldest first), when there are any.
    static void ReportNew(const std::string& printerName, int newestStored,
                          const std::vector<int>& collected);
};

} // namespace tallywick::comm
