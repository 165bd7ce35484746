// The monitor worker's lanes and how a round is shared among them.
#include "comm/VisitLanes.h"

#include <system_error>

namespace tallywick::comm
{

VisitLanes::VisitLanes(std::function<void(size_t)> visit, std::function<bool()> stopped)
    : m_visit(std::move(visit)), m_stopped(std::move(stopped))
{
}

VisitLanes::~VisitLanes()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

int VisitLanes::Start(int count)
{
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([this] { Lane(); });
        } catch (const std::system_error&) {
            break;
        }
    }
    return Count();
}

void VisitLanes::RunRound(size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_count = count;
    m_next = 0;
    ++m_round;
    m_work.notify_all();
    // The round is over when no printer is left to take (or none will be taken after a stop) and no visit
    // is under way. A lane that wakes late finds nothing left and goes back to waiting.
    m_ended.wait(lock, [this] { return (m_next >= m_count || m_stopped()) && m_busy == 0; });
    m_count = 0;
    m_next = 0;
}

void VisitLanes::Lane()
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_closing || m_round != seen; });
        if (m_closing)
            return;
        seen = m_round;
        while (m_next < m_count && !m_stopped()) {
            const size_t index = m_next++;
            ++m_busy;
            lock.unlock();
            m_visit(index);
            lock.lock();
            --m_busy;
            m_ended.notify_all();
        }
        // Wakes the worker also when this lane found the round empty after a stop.
        m_ended.notify_all();
    }
}

} // namespace tallywick::comm
