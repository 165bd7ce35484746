// The trickling server: an acceptor thread and one thread per connection that drains what the client sends
// and answers a byte at a time.
#include "TricklingServer.h"

#include "SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallywick::test
{

namespace
{

constexpr std::chrono::milliseconds kByteInterval{100};

// A reply that never ends: a status line, then a header line that goes on for ever.
char ReplyByte(size_t index)
{
    static const std::string start = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nX-Pad: ";
    return index < start.size() ? start[index] : 'a';
}

} // namespace

TricklingServer::TricklingServer()
{
    m_fd = SilentServer::ListenOnLoopback(&m_port);
    if (m_fd < 0)
        return;
    m_acceptor = std::thread([this] { Accept(); });
}

TricklingServer::~TricklingServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR); // wakes the acceptor
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (std::thread& server : m_servers)
        server.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TricklingServer::WaitForBytesSent(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_sent >= count; });
}

void TricklingServer::Accept()
{
    for (;;) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 100) < 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
        }
        if (!(waiting.revents & POLLIN))
            continue;
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        ++m_connections;
        std::lock_guard lock(m_mutex);
        m_servers.emplace_back([this, client] { Serve(client); });
    }
}

void TricklingServer::Serve(int fd)
{
    char drain[4096];
    for (size_t index = 0;; ++index) {
        ssize_t received;
        while ((received = ::recv(fd, drain, sizeof drain, 0)) > 0) {
        }
        if (received == 0)
            break; // the client closed or shut down its side
        const char byte = ReplyByte(index);
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1)
            break; // the client went away or shut the connection down
        std::unique_lock lock(m_mutex);
        ++m_sent;
        m_changed.notify_all();
        if (m_changed.wait_for(lock, kByteInterval, [&] { return m_stopping; }))
            break;
    }
    ::close(fd);
}

} // namespace tallywick::test
