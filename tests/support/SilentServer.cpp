// The silent server: a listening socket that is never accepted from.
#include "SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallywick::test
{

int SilentServer::ListenOnLoopback(int* port)
{
    // The value-initialized address has port 0, so bind lets the kernel pick a free port, and
    // getsockname reads it back. The backlog of 64 holds connections that are never accepted.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

int SilentServer::ClosedLoopbackPort()
{
    int port = -1;
    const int fd = ListenOnLoopback(&port);
    // The port is closed at once. It stays free only until something else happens to take it.
    if (fd >= 0)
        ::close(fd);
    return port;
}

SilentServer::SilentServer()
{
    m_fd = ListenOnLoopback(&m_port);
}

SilentServer::~SilentServer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tallywick::test
