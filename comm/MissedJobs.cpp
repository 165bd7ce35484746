// Counting the jobs that never reached a job log.
#include "comm/MissedJobs.h"

#include "app/CLog.h"
#include "store/CMDBFileAccess.h"
#include "store/JobLogSetup.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace tallywick::comm
{

namespace
{

// Job numbers 1..65535 as positions 0..65534 on the counter's circle. A 0, written by a counter that wraps
// to 0, takes the place of 65535, so such a wrap counts nothing missed.
constexpr int kCycle = MissedJobs::kLastJobNumber;

int Position(int number)
{
    return number <= 0 ? kCycle - 1 : (number - 1) % kCycle;
}

int NumberAt(long long position)
{
    return static_cast<int>((position % kCycle + kCycle) % kCycle) + 1;
}

std::mutex g_lock;
MissedJobs::Reporter g_reporter;

} // namespace

std::optional<int> MissedJobs::Step(int a, int b)
{
    const int from = Position(a);
    const int to = Position(b);
    int step = ((to - from) % kCycle + kCycle) % kCycle;
    if (step > kCycle / 2)
        step -= kCycle;
    if (step >= 0) {
        if (to < from && step > kWrapReach)
            return std::nullopt; // a fall from the middle of the range: the counter began again
        return step;
    }
    if (-step <= kReorderReach)
        return step;
    return std::nullopt;
}

std::vector<MissedJobs::GapAt> MissedJobs::FindGaps(const std::vector<int>& numbersInReadOrder)
{
    // Which positions the log holds anywhere: none of them is ever counted missed.
    std::vector<bool> held(kCycle, false);
    for (int number : numbersInReadOrder)
        held[static_cast<size_t>(Position(number))] = true;

    struct Member {
        long long at; // position in the run, unwrapped
        size_t index;
    };
    std::vector<std::vector<Member>> runs;
    long long newestAt = 0;
    int newestNumber = 0;
    for (size_t i = 0; i < numbersInReadOrder.size(); ++i) {
        const int number = numbersInReadOrder[i];
        const std::optional<int> step = runs.empty() ? std::nullopt : Step(newestNumber, number);
        if (!step) {
            runs.emplace_back();
            newestAt = Position(number);
            newestNumber = number;
            runs.back().push_back({newestAt, i});
            continue;
        }
        const long long at = newestAt + *step;
        runs.back().push_back({at, i});
        if (at > newestAt) {
            newestAt = at;
            newestNumber = number;
        }
    }

    // A number absent from the log is counted once, even when runs that overlap (jobs read far out of order,
    // or a counter that began again) both pass it.
    std::vector<bool> counted(kCycle, false);
    std::vector<GapAt> gaps;
    for (std::vector<Member>& run : runs) {
        std::stable_sort(run.begin(), run.end(), [](const Member& x, const Member& y) { return x.at < y.at; });
        for (size_t k = 1; k < run.size(); ++k) {
            int missed = 0;
            for (long long at = run[k - 1].at + 1; at < run[k].at; ++at) {
                const size_t position = static_cast<size_t>(NumberAt(at) - 1);
                if (!held[position] && !counted[position]) {
                    counted[position] = true;
                    ++missed;
                }
            }
            if (missed > 0)
                gaps.push_back({run[k - 1].index, run[k].index, missed});
        }
    }
    return gaps;
}

std::vector<MissedJobs::Gap> MissedJobs::Find(const std::vector<StoredJob>& jobsInReadOrder)
{
    std::vector<int> numbers;
    numbers.reserve(jobsInReadOrder.size());
    for (const StoredJob& job : jobsInReadOrder)
        numbers.push_back(job.number);
    std::vector<Gap> gaps;
    for (const GapAt& gap : FindGaps(numbers))
        gaps.push_back({jobsInReadOrder[gap.before], jobsInReadOrder[gap.after], gap.missed});
    return gaps;
}

long MissedJobs::Count(const std::vector<StoredJob>& jobsInReadOrder)
{
    long total = 0;
    for (const Gap& gap : Find(jobsInReadOrder))
        total += gap.missed;
    return total;
}

std::string MissedJobs::NewestStoredQuery(bool onServer)
{
    // By end time, which the table's index covers, so the look-up stays quick on a long log.
    if (!onServer)
        return "SELECT [" + store::JobLogSetup::Text(100001) + "] FROM JobLog ORDER BY [" +
               store::JobLogSetup::Text(50018) + "] DESC LIMIT 1";
    // On the job store server: the printer the session was opened for (its serial number bound there). As in
    // a file, jobs that ended at the same time are told apart by the last stored first (or the server may
    // name an older one, and the gaps behind the newest are counted again), and a job without an end time
    // counts only when no job has one. Asked in two parts, each read from the end-time index a row or two
    // deep: one order with "NULLS LAST" cannot follow that index and sorts every job of the printer.
    return "SELECT job_number FROM ("
           "(SELECT job_number, 0 AS unended FROM tallywick.jobs WHERE serial = "
           "current_setting('tallywick.serial')"
           " AND end_time IS NOT NULL ORDER BY end_time DESC, id DESC LIMIT 1)"
           " UNION ALL "
           "(SELECT job_number, 1 FROM tallywick.jobs WHERE serial = current_setting('tallywick.serial')"
           " AND end_time IS NULL ORDER BY id DESC LIMIT 1)"
           ") newest ORDER BY unended LIMIT 1";
}

int MissedJobs::NewestStored(store::CMDBFileAccess& log)
{
    const std::string query = NewestStoredQuery(log.OnServer());
    int newest = -1;
    log.ForEachRow(query, [&](const std::vector<std::string_view>& cells) {
        if (!cells.empty())
            newest = std::atoi(std::string(cells[0]).c_str());
        return false;
    });
    return newest;
}

int MissedJobs::CountNew(int newestStored, const std::vector<int>& answeredNewestFirst, bool reachedOldest)
{
    // Oldest first. The span from the log's newest job to the oldest record answered counts only when the
    // visit reached the printer's oldest record; gaps between the records answered always count.
    int previous = reachedOldest ? newestStored : -1;
    int missed = 0;
    for (auto job = answeredNewestFirst.rbegin(); job != answeredNewestFirst.rend(); ++job) {
        if (previous >= 0) {
            const std::optional<int> step = Step(previous, *job);
            if (step && *step <= 0)
                continue; // stored already, or printed before what is stored
            if (step)
                missed += *step - 1;
        }
        previous = *job; // after a reset the count begins again from this job
    }
    return missed;
}

void MissedJobs::SetReporter(Reporter reporter)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_reporter = std::move(reporter);
}

void MissedJobs::ReportNew(const std::string& printerName, int newestStored,
                           const std::vector<int>& answeredNewestFirst, bool reachedOldest)
{
    const int missed = CountNew(newestStored, answeredNewestFirst, reachedOldest);
    if (missed <= 0)
        return;
    const std::string line = std::to_string(missed) + (missed == 1 ? " job" : " jobs") +
                             " missed (printed faster than they were collected) up to job " +
                             std::to_string(answeredNewestFirst.front());
    Reporter reporter;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        reporter = g_reporter;
    }
    if (reporter) {
        reporter(printerName, line);
        return;
    }
    if (app::CLog* log = app::CLog::Program())
        log->Write("Tallywick", kLogPosition, printerName + ": " + line, true);
}

} // namespace tallywick::comm
