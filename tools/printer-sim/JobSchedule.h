// When a simulated printer prints its next jobs: steadily every N seconds, and in a burst of one job every
// few seconds for a while after a given start, then quiet.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/printer-sim/PrinterConfig.h"

namespace tallywick::tools
{

class JobSchedule
{
public:
    explicit JobSchedule(const PrinterConfig& config);

    // True when the printer prints nothing new while it runs.
    bool IsEmpty() const { return m_everyMs == 0 && m_burstEveryMs == 0; }
    // The jobs due after the last call up to elapsedMs (milliseconds since the printer started), as the
    // times they finished, in order.
    std::vector<uint64_t> Due(uint64_t elapsedMs);
    // Milliseconds from elapsedMs to the next job; -1 when none will come.
    int64_t UntilNext(uint64_t elapsedMs) const;

private:
    uint64_t m_everyMs = 0;
    uint64_t m_burstEveryMs = 0;
    uint64_t m_burstStartMs = 0;
    uint64_t m_burstJobs = 0;
    uint64_t m_steadyDone = 0; // jobs of each kind already printed
    uint64_t m_burstDone = 0;

    uint64_t SteadyAt(uint64_t n) const { return n * m_everyMs; } // n >= 1
    uint64_t BurstAt(uint64_t n) const { return m_burstStartMs + n * m_burstEveryMs; }
};

} // namespace tallywick::tools
