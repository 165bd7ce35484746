// Minimal loopback TCP and UDP client for the simulator's and the library's tests.
#include "LoopbackClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace tallywick::test
{

namespace
{

// Opens a socket of the given type connected to the loopback port and returns its descriptor, or
// -1 once any step fails. On failure it closes the socket itself, so callers only check the sign.
// For UDP, connect fixes the peer, so the plain send and recv calls below work without addresses.
int Connect(int type, int port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<std::string> LoopbackClient::TcpExchange(int port, const std::string& bytes, int timeoutMs)
{
    const int fd = Connect(SOCK_STREAM, port);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> reply;
    // Only a full send is waited on; a partial send leaves the reply empty. MSG_NOSIGNAL keeps a
    // peer that already hung up from raising SIGPIPE in the test process.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string received;
        while (std::chrono::steady_clock::now() < deadline) {
            // A frame is a 16-bit little-endian length followed by that many bytes. For example,
            // "\x06\x00ji:NA;" gives a length of 6, needs 8 bytes and yields "ji:NA;". Any bytes
            // after the first frame are dropped.
            if (received.size() >= 2) {
                const size_t length =
                    static_cast<uint8_t>(received[0]) | (static_cast<uint8_t>(received[1]) << 8);
                if (received.size() >= 2 + length) {
                    reply = received.substr(2, length);
                    break;
                }
            }
            pollfd wait{fd, POLLIN, 0};
            // Polling in 50 ms slices rechecks the deadline, so a silent peer ends in an empty
            // optional once timeoutMs has passed.
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // If the peer closes or recv fails, reading stops; a frame that is still incomplete
            // yields no reply.
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

int LoopbackClient::TcpConnect(int port)
{
    return Connect(SOCK_STREAM, port);
}

bool LoopbackClient::TcpSendAndClose(int port, const std::string& bytes)
{
    const int fd = Connect(SOCK_STREAM, port);
    if (fd < 0)
        return false;
    // Empty bytes count as sent without any send, which gives a bare connect-and-close. Any
    // positive send also counts, even a partial one.
    const bool sent = bytes.empty() || ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0;
    ::close(fd);
    return sent;
}

std::optional<std::string> LoopbackClient::UdpExchange(int port, const std::string& datagram, int timeoutMs)
{
    const int fd = Connect(SOCK_DGRAM, port);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> reply;
    if (::send(fd, datagram.data(), datagram.size(), 0) == static_cast<ssize_t>(datagram.size())) {
        pollfd wait{fd, POLLIN, 0};
        // Only one recv is made. The 64 KiB buffer holds any UDP datagram, and a zero-length
        // datagram yields an empty string rather than no reply.
        if (::poll(&wait, 1, timeoutMs) > 0) {
            std::string buffer(65536, '\0');
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n >= 0)
                reply = buffer.substr(0, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

} // namespace tallywick::test
