// The system clock for the monitor worker.
#include "comm/MonitorClock.h"

#include "comm/ManualResetEvent.h"
#include "platform/system/SystemInfo.h"

#include <chrono>
#include <thread>

namespace tallywick::comm
{

// The 32-bit millisecond count wraps after about 49.7 days, which is why readers compare it only
// by unsigned difference.
uint32_t MonitorClock::Now()
{
    return platform::SystemInfo::TickCount();
}

void MonitorClock::Sleep(int milliseconds)
{
    // A zero or negative pause returns at once.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool MonitorClock::WaitForStop(ManualResetEvent& stop, int milliseconds)
{
    // The event's own timed wait decides the result.
    return stop.WaitFor(milliseconds);
}

} // namespace tallywick::comm
