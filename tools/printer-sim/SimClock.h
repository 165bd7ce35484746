// The simulated printers' sense of time: the system's steady clock, or a tick count that a test's clock
// publishes in a file, so that a printer's new jobs keep pace with a worker whose time runs faster than ours.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tallywick::tools
{

class SimClock
{
public:
    SimClock();
    ~SimClock();
    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

    // Follows the 32-bit millisecond tick count in the first four bytes of path (native byte order, written
    // whole). False with a reason when the file cannot be opened or is shorter.
    bool Follow(const std::string& path, std::string* error);
    bool IsFollowing() const { return m_tick != nullptr; }

    // Milliseconds since the clock was made or began to follow its file.
    uint64_t ElapsedMs();

private:
    std::chrono::steady_clock::time_point m_start;
    const uint32_t* m_tick = nullptr; // the mapped file
    uint32_t m_lastTick = 0;
    uint64_t m_elapsedMs = 0;
};

} // namespace tallywick::tools
