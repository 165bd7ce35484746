// Advisory lock file per job log.
#include "store/JobLogFileLock.h"

#include "platform/system/FileSystem.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tallywick::store {

JobLogFileLock::JobLogFileLock(const std::string& name)
{
    // In a folder only this user can reach: in a shared one anyone could hold the lock first. O_NOFOLLOW all
    // the same, so a link is never followed to create or lock another file.
    const std::string folder = platform::FileSystem::PrivateFolder();
    if (folder.empty())
        return;
    m_path = folder + "/Tallywick-" + name + ".lock";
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
