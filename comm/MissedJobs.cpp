// Counting the jobs that never reached a job log.
#include "comm/MissedJobs.h"

#include "app/CTallywickApp.h"
#include "store/CMDBFileAccess.h"
#include "store/JobLogSetup.h"

#include <cstdlib>
#include <mutex>

namespace tallywick::comm
{

namespace
{

constexpr int kNumbers = 65536;
std::mutex g_lock;
MissedJobs::Reporter g_reporter;

} // namespace

int MissedJobs::Between(int a, int b)
{
    const int step = ((b - a) % kNumbers + kNumbers) % kNumbers;
    return step == 0 || step >= kNumbers / 2 ? 0 : step - 1;
}

std::vector<MissedJobs::Gap> MissedJobs::Find(const std::vector<StoredJob>& jobsInOrder)
{
    std::vector<Gap> gaps;
    for (size_t i = 1; i < jobsInOrder.size(); ++i) {
        const int missed = Between(jobsInOrder[i - 1].number, jobsInOrder[i].number);
        if (missed > 0)
            gaps.push_back({jobsInOrder[i - 1], jobsInOrder[i], missed});
    }
    return gaps;
}

long MissedJobs::Count(const std::vector<StoredJob>& jobsInOrder)
{
    long total = 0;
    for (size_t i = 1; i < jobsInOrder.size(); ++i)
        total += Between(jobsInOrder[i - 1].number, jobsInOrder[i].number);
    return total;
}

int MissedJobs::NewestStored(store::CMDBFileAccess& log)
{
    // By end time, which the table's index covers, so the look-up stays quick on a long log.
    const std::string query = "SELECT [" + store::JobLogSetup::Text(100001) + "] FROM JobLog ORDER BY [" +
                              store::JobLogSetup::Text(50018) + "] DESC LIMIT 1";
    int newest = -1;
    log.ForEachRow(query, [&](const std::vector<std::string_view>& cells) {
        if (!cells.empty())
            newest = std::atoi(std::string(cells[0]).c_str());
        return false;
    });
    return newest;
}

int MissedJobs::CountNew(int newestStored, const std::vector<int>& collectedOldestFirst)
{
    int previous = newestStored;
    int missed = 0;
    for (int job : collectedOldestFirst) {
        if (previous >= 0) {
            const int step = ((job - previous) % kNumbers + kNumbers) % kNumbers;
            if (step == 0 || step >= kNumbers / 2)
                continue; // stored already, or older than what is stored
            missed += step - 1;
        }
        previous = job;
    }
    return missed;
}

void MissedJobs::SetReporter(Reporter reporter)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_reporter = std::move(reporter);
}

void MissedJobs::ReportNew(const std::string& printerName, int newestStored,
                           const std::vector<int>& collected)
{
    const int missed = CountNew(newestStored, collected);
    if (missed <= 0)
        return;
    const std::string line = std::to_string(missed) + (missed == 1 ? " job" : " jobs") +
                             " missed (printed faster than they were collected) up to job " +
                             std::to_string(collected.back());
    Reporter reporter;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        reporter = g_reporter;
    }
    if (reporter) {
        reporter(printerName, line);
        return;
    }
    if (app::CTallywickApp* app = app::CTallywickApp::GetCurrent())
        app->GetLog().Write("Tallywick", kLogPosition, printerName + ": " + line, true);
}

} // namespace tallywick::comm
