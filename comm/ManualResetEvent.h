// A manual-reset event: once set it stays set, waking every waiter, until it is reset.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tallywick::comm
{

class ManualResetEvent
{
public:
    void Set();
    void Reset();
    // Tests without waiting.
    bool IsSet() const;
    // Waits up to milliseconds (0: not at all) for the event; true when it is set.
    bool WaitFor(int milliseconds);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

} // namespace tallywick::comm
