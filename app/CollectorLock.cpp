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

// Opens the lock file, making it when missing, with kFileMode set on the descriptor: left to the creation
// mask (077), it would be for its maker alone, and another user's program, unable to open it, would collect
// beside its holder. A lock needs only a descriptor, not the right to write. -1 with errno set when it cannot
// be opened.
int OpenLockFile(const std::string& path)
{
    const mode_t mode = static_cast<mode_t>(CollectorLock::kFileMode);
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            ::fchmod(fd, mode);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && (errno == EACCES || errno == EROFS))
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            // One an earlier version left for its maker alone is opened to the others by its owner.
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != mode)
                ::fchmod(fd, mode);
            return fd;
        }
        if (errno != ENOENT)
            return -1; // removed between the two opens: make it again
    }
    return -1;
}

std::string OtherUsersHolder(const std::string& path, int error)
{
    return std::string(CollectorLock::kOtherUsersHolder) + " (" + path + " cannot be opened: " +
           std::strerror(error) + ")";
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
        const int error = errno;
        struct stat st {};
        const bool exists = ::lstat(m_path.c_str(), &st) == 0;
        if (holder)
            *holder = error == EACCES && exists ? OtherUsersHolder(m_path, error)
                                                : "cannot open " + m_path + ": " + std::strerror(error);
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

bool CollectorLock::IsCollectorRunning(const std::string& installationFolder, std::string* holder,
                                       bool* otherUser)
{
    if (otherUser)
        *otherUser = false;
    const std::string path = LockPath(installationFolder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES) {
        if (holder)
            *holder = OtherUsersHolder(path, errno);
        if (otherUser)
            *otherUser = true;
        return true;
    }
    if (fd < 0)
        return false; // no lock file: nobody has ever collected here
    const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
    if (running && holder)
        *holder = ReadHolder(fd);
    ::close(fd); // closing drops the shared lock taken when nobody held it
    return running;
}

} // namespace tallywick::app
