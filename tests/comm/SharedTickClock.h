// A monitor clock that runs the worker at full speed and shares its time with the printer simulator: pauses
// and waits between cycles pass at once, and the tick count is published in a file that simulators started
// with --clock-file follow, so their new jobs come at the worker's pace. Tests and the burst benchmark use
// it.
#pragma once

#include "comm/MonitorClock.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace tallywick::test
{

class SharedTickClock : public comm::MonitorClock
{
public:
    // Creates (or overwrites) the clock file at path, starting at tick start.
    SharedTickClock(const std::string& path, uint32_t start);
    ~SharedTickClock() override;
    SharedTickClock(const SharedTickClock&) = delete;
    SharedTickClock& operator=(const SharedTickClock&) = delete;

    uint32_t Now() override;
    void Sleep(int milliseconds) override;
    // A wait between cycles passes at once. Once the clock has reached its limit it stands still there: the
    // worker then cycles with nothing new due (each wait a few real milliseconds) until the limit moves.
    bool WaitForStop(comm::ManualResetEvent& stop, int milliseconds) override;

    // Lets the clock run until elapsedMs milliseconds after its start (it stands still at 0 until asked).
    void RunUntil(uint64_t elapsedMs)
    {
        m_waitsAtLimit = 0;
        m_limit = elapsedMs;
    }
    // True once the worker has run a whole cycle at the limit: all that was due by then is done.
    bool Reached() const { return m_waitsAtLimit.load() >= 2 && m_elapsed.load() >= m_limit.load(); }
    uint64_t Elapsed() const { return m_elapsed.load(); }
    const std::string& Path() const { return m_path; }

private:
    void Advance(uint64_t milliseconds);

    std::string m_path;
    uint32_t m_start;
    uint32_t* m_shared = nullptr; // the mapped file
    std::atomic<uint64_t> m_elapsed{0};
    std::atomic<uint64_t> m_limit{0};
    std::atomic<int> m_waitsAtLimit{0};
};

} // namespace tallywick::test
