// Single instance through a lock file, wake-up through a local socket that only the same user may use.
#include "platform/instance/SingleInstance.h"

#include "platform/system/FileSystem.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tallywick::platform {

namespace {

constexpr char kWakeRequest[] = "wake\n";
constexpr char kWakeAnswer[] = "ok\n";

bool fillAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof(address->sun_path))
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Whether the process at the other end of a connected local socket runs as this user.
bool sameUser(int fd)
{
    ucred peer {};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

} // namespace

std::string SingleInstance::RuntimeFolder()
{
    return FileSystem::PrivateFolder();
}

SingleInstance::SingleInstance(std::string name)
{
    // A folder only this user can reach: in a shared one anyone could take the names first and keep the
    // program from ever starting.
    const std::string folder = RuntimeFolder();
    if (folder.empty())
        return; // Acquire fails, Listen and WakeRunning find nothing
    m_lockPath = folder + "/" + name + ".lock";
    m_socketPath = folder + "/" + name + ".socket";
}

SingleInstance::~SingleInstance()
{
    if (m_listener.joinable()) {
        const char stop = 1;
        [[maybe_unused]] ssize_t written = write(m_stopFds[1], &stop, 1);
        m_listener.join();
    }
    for (int fd : {m_listenFd, m_stopFds[0], m_stopFds[1]})
        if (fd >= 0)
            close(fd);
    if (m_listenFd >= 0)
        unlink(m_socketPath.c_str());
    if (m_lockFd >= 0)
        close(m_lockFd); // gives the lock up; the file stays for the next start
}

SingleInstance::Result SingleInstance::Acquire()
{
    if (m_lockFd >= 0)
        return Result::Acquired;
    if (m_lockPath.empty())
        return Result::Failed;
    const int fd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        close(fd);
        return taken ? Result::AnotherRuns : Result::Failed;
    }
    m_lockFd = fd;
    return Result::Acquired;
}

bool SingleInstance::Listen(std::function<void()> wake)
{
    if (m_lockFd < 0 || m_listener.joinable())
        return false;
    sockaddr_un address;
    if (!fillAddress(m_socketPath, &address))
        return false;
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    unlink(m_socketPath.c_str());
    m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const mode_t oldMask = umask(0077);
    const bool bound = m_listenFd >= 0 && bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    umask(oldMask);
    if (!bound || listen(m_listenFd, 4) != 0 || pipe2(m_stopFds, O_CLOEXEC) != 0) {
        if (m_listenFd >= 0)
            close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_wake = std::move(wake);
    m_listener = std::thread([this] { Serve(); });
    return true;
}

void SingleInstance::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopFds[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Only the same user may wake us; anyone else is hung up on without an answer.
        char request[sizeof kWakeRequest] = {};
        pollfd in{client, POLLIN, 0};
        const bool asked = sameUser(client) && poll(&in, 1, 1000) == 1 &&
                           read(client, request, sizeof request - 1) == static_cast<ssize_t>(sizeof request - 1) &&
                           std::strcmp(request, kWakeRequest) == 0;
        if (asked) {
            m_wake();
            [[maybe_unused]] ssize_t written = write(client, kWakeAnswer, sizeof kWakeAnswer - 1);
        }
        close(client);
    }
}

bool SingleInstance::WakeRunning(int timeoutMs) const
{
    sockaddr_un address;
    if (!fillAddress(m_socketPath, &address))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The running instance may hold the lock but not listen yet: try again until the deadline.
    do {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Only our own instance is told anything: a listener of another user is not it.
            if (!sameUser(fd) ||
                write(fd, kWakeRequest, sizeof kWakeRequest - 1) != static_cast<ssize_t>(sizeof kWakeRequest - 1)) {
                close(fd);
                return false;
            }
            char answer[sizeof kWakeAnswer] = {};
            pollfd in{fd, POLLIN, 0};
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  deadline - std::chrono::steady_clock::now())
                                                  .count());
            const bool confirmed = poll(&in, 1, left > 0 ? left : 0) == 1 &&
                                   read(fd, answer, sizeof answer - 1) > 0 && std::strcmp(answer, kWakeAnswer) == 0;
            close(fd);
            return confirmed;
        }
        close(fd);
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace tallywick::platform
