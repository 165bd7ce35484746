// A steady clock, or one read from a shared file.
#include "tools/printer-sim/SimClock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tallywick::tools
{

SimClock::SimClock() : m_start(std::chrono::steady_clock::now()) {}

SimClock::~SimClock()
{
    if (m_tick)
        ::munmap(const_cast<uint32_t*>(m_tick), sizeof(uint32_t));
}

// The file must exist and hold at least four bytes. It is mapped shared and read-only, so ticks
// the writer publishes later are seen. The descriptor can be closed because the mapping stays
// valid without it.
bool SimClock::Follow(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(uint32_t))) {
        *error = path + ": " + (fd < 0 ? std::strerror(errno) : "not a clock file");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    void* mapped = ::mmap(nullptr, sizeof(uint32_t), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    m_tick = static_cast<const uint32_t*>(mapped);
    // Elapsed time restarts at 0 from the tick current now, not from the steady clock's start.
    m_lastTick = __atomic_load_n(m_tick, __ATOMIC_ACQUIRE);
    m_elapsedMs = 0;
    return true;
}

uint64_t SimClock::ElapsedMs()
{
    if (!m_tick)
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
                .count());
    // The tick count wraps; only its forward steps count.
    const uint32_t tick = __atomic_load_n(m_tick, __ATOMIC_ACQUIRE);
    // Unsigned subtraction carries across the wrap. With a last tick of 0xFFFFFFF0 and a current
    // tick of 0x10, the step is 0x20, which is 32 ms.
    m_elapsedMs += static_cast<uint32_t>(tick - m_lastTick);
    m_lastTick = tick;
    return m_elapsedMs;
}

} // namespace tallywick::tools
