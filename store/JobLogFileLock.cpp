// Advisory lock file per job log.
#include "store/JobLogFileLock.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tallywick::store {

namespace {

std::string LockFolder()
{
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        struct stat info {};
        if (value && *value && ::stat(value, &info) == 0 && S_ISDIR(info.st_mode))
            return value;
    }
    return "/tmp";
}

} // namespace

JobLogFileLock::JobLogFileLock(const std::string& name)
    : m_path(LockFolder() + "/Tallywick-" + name + ".lock")
{
    // O_NOFOLLOW: in a shared folder such as /tmp, a planted link must not make us create or lock another file.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

JobLogFileLock::~JobLogFileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool JobLogFileLock::Lock(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void JobLogFileLock::Unlock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

} // namespace tallywick::store
