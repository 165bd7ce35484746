// The monitor worker's sense of time: the tick count, its pauses and its wait for the stop event. The
// program uses the system's; tests put in a clock they move by hand, so the worker's 30-second, 300-second
// and reply-timeout rules run in moments.
#pragma once

#include <cstdint>

namespace tallywick::comm
{

class ManualResetEvent;

class MonitorClock
{
public:
    virtual ~MonitorClock() = default;
    // 32-bit milliseconds since the system started; compared only by unsigned difference.
    virtual uint32_t Now();
    // A pause of the worker's own pacing.
    virtual void Sleep(int milliseconds);
    // Waits up to milliseconds for the stop event; true when it is set.
    virtual bool WaitForStop(ManualResetEvent& stop, int milliseconds);
};

} // namespace tallywick::comm
