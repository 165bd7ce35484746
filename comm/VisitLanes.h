// The monitor worker's lanes: a fixed set of threads that visit the printers of one round side by side. The
// worker hands a round over and waits for it; each lane takes the next printer not yet taken, so a printer
// that is off, slow or hostile holds one lane while the others go on through the round.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tallywick::comm
{

class VisitLanes
{
public:
    // visit(i) visits printer i of a round; stopped() is asked before each printer is taken: once it is
    // true no further printer of the round is taken.
    VisitLanes(std::function<void(size_t)> visit, std::function<bool()> stopped);
    // Ends and joins every lane; a round under way is finished first.
    ~VisitLanes();
    VisitLanes(const VisitLanes&) = delete;
    VisitLanes& operator=(const VisitLanes&) = delete;

    // Starts up to count lanes; fewer when the system makes no more threads. The number started.
    int Start(int count);
    int Count() const { return static_cast<int>(m_threads.size()); }

    // Visits printers 0..count-1, each at most once and each on one lane, and returns when every visit
    // begun has ended. Not to be called on a lane.
    void RunRound(size_t count);

private:
    void Lane();

    std::function<void(size_t)> m_visit;
    std::function<bool()> m_stopped;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_work;  // a round was handed over, or the lanes are to end
    std::condition_variable m_ended; // a visit ended
    uint64_t m_round = 0;            // counts the rounds handed over
    size_t m_count = 0;              // printers in the round under way
    size_t m_next = 0;               // the next printer to take
    size_t m_busy = 0;               // visits under way
    bool m_closing = false;
};

} // namespace tallywick::comm
