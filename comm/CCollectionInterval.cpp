// The interval rule of the monitor worker.
#include "comm/CCollectionInterval.h"

#include <algorithm>

namespace tallywick::comm
{

uint32_t CCollectionInterval::IntervalFor(int newJobs, uint32_t elapsedMs)
{
    if (newJobs <= 0)
        return kQuietIntervalMs;
    // Busy when newJobs / elapsed * quiet >= kBusyNewJobs, in integers.
    const uint64_t jobs = static_cast<uint64_t>(newJobs);
    if (jobs * kQuietIntervalMs < static_cast<uint64_t>(kBusyNewJobs) * elapsedMs)
        return kQuietIntervalMs;
    // Half its memory or more filled since the last look: the pace may still be rising, so look again soon,
    // which also measures it over a short span.
    if (newJobs >= kBusyNewJobs)
        return kFloorIntervalMs;
    const uint64_t aimed = static_cast<uint64_t>(elapsedMs) * kAimedNewJobs / jobs;
    return static_cast<uint32_t>(std::clamp<uint64_t>(aimed, kFloorIntervalMs, kQuietIntervalMs));
}

void CCollectionInterval::Collected(const std::string& serial, const std::vector<int>& jobNumbers,
                                    uint32_t now)
{
    if (m_haveBaseline && serial == m_serial) {
        int fresh = 0;
        for (int job : jobNumbers)
            fresh += std::find(m_lastJobs.begin(), m_lastJobs.end(), job) == m_lastJobs.end() ? 1 : 0;
        m_newJobs = fresh;
        m_elapsedMs = now - m_lastTime;
        m_intervalMs = IntervalFor(fresh, m_elapsedMs);
    } else {
        m_newJobs = 0;
        m_elapsedMs = 0;
        m_intervalMs = kQuietIntervalMs;
    }
    m_serial = serial;
    m_lastJobs = jobNumbers;
    m_lastTime = now;
    m_haveBaseline = true;
}

void CCollectionInterval::Failed()
{
    m_intervalMs = kQuietIntervalMs;
}

std::string CCollectionInterval::Reason() const
{
    if (!IsBusy())
        return "";
    return "the last collection found " + std::to_string(m_newJobs) +
           (m_newJobs == 1 ? " new job, " : " new jobs, ") + std::to_string((m_elapsedMs + 500) / 1000) +
           " s after the one before";
}

} // namespace tallywick::comm
