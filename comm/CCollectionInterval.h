// How long one printer waits between two collections: five minutes while it is quiet, less while it prints
// so fast that its short memory of jobs would overflow before the next collection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallywick::comm
{

// One printer's interval, kept by the worker in its watch entry. Each collection reports the job numbers the
// printer answered with; the jobs that the previous collection of the same unit did not see are the new ones,
// and with the time between the two collections they give the printer's pace.
class CCollectionInterval
{
public:
    // The usual interval, and the longest.
    static constexpr uint32_t kQuietIntervalMs = 300000;
    // The shortest interval, however busy the printer.
    static constexpr uint32_t kFloorIntervalMs = 30000;
    // How many jobs a printer holds; older ones are overwritten.
    static constexpr int kHeldJobs = 10;
    // A printer is busy when, at its pace, this many new jobs or more would wait after a quiet interval. A
    // collection that finds this many new jobs, whatever the time since the last, is followed by one after
    // kFloorIntervalMs: the printer filled half its memory and may be speeding up.
    static constexpr int kBusyNewJobs = 5;
    // Otherwise a busy printer is collected again when, at its pace, about this many new jobs wait: fewer
    // than kBusyNewJobs, so that a printer that keeps its pace stays busy, and far enough below kHeldJobs
    // that twice the pace loses nothing.
    static constexpr int kAimedNewJobs = 4;
    static_assert(kAimedNewJobs < kBusyNewJobs && 2 * kAimedNewJobs < kHeldJobs);
    static_assert(kFloorIntervalMs < kQuietIntervalMs);

    // The interval to wait after the last collection: kQuietIntervalMs unless the printer is busy.
    uint32_t Current() const { return m_intervalMs; }
    bool IsBusy() const { return m_intervalMs < kQuietIntervalMs; }
    // Why the interval is shorter than the quiet one, for the diagnostic log ("the last collection found 7
    // new jobs, 95 s after the one before"); empty while the printer is quiet.
    std::string Reason() const;

    // A collection of the unit with this serial number ended at now and the printer answered with jobNumbers
    // (every record it held, whether stored or left for later). The first collection of a unit, and one whose
    // serial number differs from the last, only sets the baseline: it has no pace to tell.
    void Collected(const std::string& serial, const std::vector<int>& jobNumbers, uint32_t now);
    // A collection that could not read or store the printer's jobs: back to the quiet interval, keeping the
    // baseline of the last good one.
    void Failed();

    // The rule itself: the interval after newJobs new jobs in elapsedMs milliseconds.
    static uint32_t IntervalFor(int newJobs, uint32_t elapsedMs);

private:
    uint32_t m_intervalMs = kQuietIntervalMs;
    std::string m_serial;
    std::vector<int> m_lastJobs;
    uint32_t m_lastTime = 0;
    bool m_haveBaseline = false;
    int m_newJobs = 0;
    uint32_t m_elapsedMs = 0;
};

} // namespace tallywick::comm
