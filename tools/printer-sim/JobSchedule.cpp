// The simulated printer's timetable of new jobs.
#include "tools/printer-sim/JobSchedule.h"

#include <algorithm>

namespace tallywick::tools
{

// A negative newJobEverySeconds counts as 0, which means no steady jobs.
JobSchedule::JobSchedule(const PrinterConfig& config)
    : m_everyMs(static_cast<uint64_t>(std::max(0, config.newJobEverySeconds)) * 1000)
{
    // A burst needs both its interval and its length to be positive. Otherwise m_burstEveryMs
    // stays 0 and no burst jobs come.
    if (config.burstEverySeconds > 0 && config.burstForSeconds > 0) {
        m_burstEveryMs = static_cast<uint64_t>(config.burstEverySeconds) * 1000;
        m_burstStartMs = static_cast<uint64_t>(std::max(0, config.burstAfterSeconds)) * 1000;
        // A whole number of intervals. Bursting for 10 s every 3 s gives 3 jobs, at start+3, +6
        // and +9.
        m_burstJobs = static_cast<uint64_t>(config.burstForSeconds / config.burstEverySeconds);
    }
}

// Moves both counters past every job time up to elapsedMs, so each job is returned once. The sort
// merges the steady and burst streams. Steady jobs never run out; burst jobs stop at m_burstJobs.
std::vector<uint64_t> JobSchedule::Due(uint64_t elapsedMs)
{
    std::vector<uint64_t> due;
    if (m_everyMs > 0)
        for (; SteadyAt(m_steadyDone + 1) <= elapsedMs; ++m_steadyDone)
            due.push_back(SteadyAt(m_steadyDone + 1));
    if (m_burstEveryMs > 0)
        for (; m_burstDone < m_burstJobs && BurstAt(m_burstDone + 1) <= elapsedMs; ++m_burstDone)
            due.push_back(BurstAt(m_burstDone + 1));
    std::sort(due.begin(), due.end());
    return due;
}

int64_t JobSchedule::UntilNext(uint64_t elapsedMs) const
{
    uint64_t next = UINT64_MAX;
    if (m_everyMs > 0)
        next = SteadyAt(m_steadyDone + 1);
    if (m_burstEveryMs > 0 && m_burstDone < m_burstJobs)
        next = std::min(next, BurstAt(m_burstDone + 1));
    if (next == UINT64_MAX)
        return -1;
    // 0 when a job is already due but Due has not yet taken it.
    return next > elapsedMs ? static_cast<int64_t>(next - elapsedMs) : 0;
}

} // namespace tallywick::tools
