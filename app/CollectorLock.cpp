// The collector lock on <installation>/Joblog/collector.lock.
#include "app/CollectorLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallywick::app
{

namespace
{

std::string ReadHolder(int fd)
{
    char buffer[256] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    std::string text = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text.empty() ? "another collector" : text;
}

// Opens the lock file, making it when missing. Every user of the installation must be able to lock it, and a
// lock needs only a descriptor, not the right to write.
int OpenLockFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    return fd >= 0 ? fd : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

} // namespace

std::string CollectorLock::LockPath(const std::string& installationFolder)
{
    return installationFolder + "/Joblog/" + kFileName;
}

CollectorLock::CollectorLock(const std::string& installationFolder) : m_path(LockPath(installationFolder)) {}

CollectorLock::~CollectorLock()
{
    Release();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CollectorLock::TryAcquire(const std::string& description, std::string* holder)
{
    if (m_held)
        return true;
    if (m_fd < 0)
        m_fd = OpenLockFile(m_path);
    if (m_fd < 0) {
        if (holder)
            *holder = "cannot open " + m_path + ": " + std::strerror(errno);
        return false;
    }
    // A few tries: someone asking IsCollectorRunning holds a shared lock for a moment.
    bool locked = false;
    for (int attempt = 0; attempt < 5 && !locked; ++attempt) {
        locked = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && attempt < 4)
            ::usleep(20000);
    }
    if (!locked) {
        if (holder)
            *holder = ReadHolder(m_fd);
        return false;
    }
    m_held = true;
    const std::string text = description + " (process " + std::to_string(::getpid()) + ")\n";
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, text.data(), text.size(), 0);
    return true;
}

void CollectorLock::Release()
{
    if (!m_held)
        return;
    // Cleared first, so that nobody reads a holder that is gone.
    (void)!::ftruncate(m_fd, 0);
    ::flock(m_fd, LOCK_UN);
    m_held = false;
}

bool CollectorLock::IsCollectorRunning(const std::string& installationFolder, std::string* holder)
{
    const int fd = ::open(LockPath(installationFolder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // no lock file: nobody has ever collected here
    const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (running && holder)
        *holder = ReadHolder(fd);
    ::close(fd); // closing drops the shared lock taken when nobody held it
    return running;
}

} // namespace tallywick::app
