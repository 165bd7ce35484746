// The full-speed clock shared with the simulator through a mapped file.
#include "SharedTickClock.h"

#include "comm/ManualResetEvent.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tallywick::test
{

SharedTickClock::SharedTickClock(const std::string& path, uint32_t start) : m_path(path), m_start(start)
{
    // O_TRUNC followed by ftruncate leaves a 4-byte file of zeros, even when the file already
    // existed.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, sizeof(uint32_t)) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot make the clock file " + path);
    }
    // MAP_SHARED makes stores visible to every process that maps the file; the mapping keeps the
    // file, so the descriptor can be closed right away.
    void* mapped = ::mmap(nullptr, sizeof(uint32_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("cannot map the clock file " + path);
    m_shared = static_cast<uint32_t*>(mapped);
    // A release store publishes the start tick for the simulator to read.
    std::atomic_ref<uint32_t>(*m_shared).store(start, std::memory_order_release);
}

SharedTickClock::~SharedTickClock()
{
    ::munmap(m_shared, sizeof(uint32_t));
}

uint32_t SharedTickClock::Now()
{
    // Wraps modulo 2^32 like a tick counter: start 0xFFFFFFF0 plus 32 ms gives 16.
    return m_start + static_cast<uint32_t>(m_elapsed.load());
}

void SharedTickClock::Advance(uint64_t milliseconds)
{
    // The += returns the new total, so concurrent advances each publish their own sum.
    const uint64_t elapsed = m_elapsed += milliseconds;
    std::atomic_ref<uint32_t>(*m_shared).store(m_start + static_cast<uint32_t>(elapsed),
                                               std::memory_order_release);
}

void SharedTickClock::Sleep(int milliseconds)
{
    // Pauses within an exchange always pass, so an exchange begun before the limit ends.
    if (milliseconds > 0)
        Advance(static_cast<uint64_t>(milliseconds));
}

bool SharedTickClock::WaitForStop(comm::ManualResetEvent& stop, int milliseconds)
{
    // At or past the limit, time does not move: up to 5 real ms are spent waiting on stop, and the
    // wait is counted for Reached(). Below the limit, one wait can overshoot it: limit 1000,
    // elapsed 900, wait 500 gives 1400. Negative waits count as 0, and stop is checked without
    // blocking.
    if (m_elapsed.load() >= m_limit.load()) {
        ++m_waitsAtLimit;
        return stop.WaitFor(5);
    }
    Advance(static_cast<uint64_t>(std::max(milliseconds, 0)));
    std::this_thread::yield();
    return stop.IsSet();
}

} // namespace tallywick::test
