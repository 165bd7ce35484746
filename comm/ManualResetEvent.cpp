// The manual-reset event on a condition variable.
#include "comm/ManualResetEvent.h"

#include <chrono>

namespace tallywick::comm
{

void ManualResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_set = true;
    }
    // Notifying after the lock is released lets woken waiters take the mutex at once; the flag was
    // already set under the lock, so none misses it.
    m_changed.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool ManualResetEvent::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool ManualResetEvent::WaitFor(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A zero or negative wait only tests the flag.
    if (milliseconds <= 0)
        return m_set;
    // The predicate rechecks m_set on every wakeup, ignoring spurious ones, and the result is the
    // flag's value when waiting ends.
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_set; });
}

} // namespace tallywick::comm
