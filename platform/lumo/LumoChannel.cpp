// Channel I/O with poll(): every wait is bounded, every buffer copy is cut to the caller's size.
#include "platform/lumo/LumoChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "platform/lumo/Lumo.h"
#include "platform/lumo/ReplyFrame.h"
#include "platform/lumo/SnmpReply.h"

namespace tallywick::platform
{

namespace
{

using Clock = std::chrono::steady_clock;

// The longest reply accepted. Datagram buffers are one byte larger, and Fill treats an inbox above
// 2 * (0xFFFF + 2) = 131074 bytes as a flood.
constexpr size_t kMaxReply = 0xFFFF;

// Milliseconds on the monotonic clock, truncated, so a wait is unaffected by changes to the wall
// clock.
int ElapsedMs(Clock::time_point since)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// BER definite length: below 0x80 in one byte, else 0x81 or 0x82 and then the length. For example,
// 200 becomes 81 C8, and 300 becomes 82 01 2C.
void PutLength(std::string& out, size_t length)
{
    if (length < 0x80) {
        out += static_cast<char>(length);
    } else if (length < 0x100) {
        out += '\x81';
        out += static_cast<char>(length);
    } else {
        out += '\x82';
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
    }
}

// One BER element: tag, length, then contents.
std::string Tlv(char tag, const std::string& contents)
{
    std::string out(1, tag);
    PutLength(out, contents.size());
    return out + contents;
}

// An SNMPv1 GetRequest for the printer's command object: the prefix 1.3.6.1.4.1.12853.1.2.2.44.1.1.2.1 and
// one sub-identifier per command byte (every byte of our commands is below 0x80).
std::string CommandRequest(const std::string& community, int requestId, const std::string& command)
{
    static const char prefix[] = "\x2B\x06\x01\x04\x01\xE4\x35\x01\x02\x02\x2C\x01\x01\x02\x01";
    // Each command byte becomes one OID sub-identifier after the prefix; a 4-byte command adds
    // four of them, zero bytes included.
    const std::string oid = Tlv('\x06', std::string(prefix, 15) + command);
    // A GetRequest varbind carries a NULL value (05 00) beside the OID.
    const std::string binding = Tlv('\x30', oid + std::string("\x05\x00", 2));
    // The request ID is always a four-byte INTEGER, big-endian: requestId 1 becomes 02 04 00 00 00
    // 01.
    std::string id = "\x02\x04";
    for (int shift = 24; shift >= 0; shift -= 8)
        id += static_cast<char>((static_cast<unsigned>(requestId) >> shift) & 0xFF);
    // Tag A0 is a GetRequest PDU; error-status and error-index are both 0, and the varbind list
    // follows.
    const std::string pdu =
        Tlv('\xA0', id + std::string("\x02\x01\x00\x02\x01\x00", 6) + Tlv('\x30', binding));
    // Version 0 marks SNMPv1, and the community is an OCTET STRING.
    return Tlv('\x30', std::string("\x02\x01\x00", 3) + Tlv('\x04', community) + pdu);
}

// The channels inside a WaitScope, which CancelAllWaits reaches.
std::mutex& WaitingMutex()
{
    // A function-local static is initialised once, thread-safely, on first use.
    static std::mutex mutex;
    return mutex;
}

std::set<LumoChannel*>& Waiting()
{
    static std::set<LumoChannel*> channels;
    return channels;
}

} // namespace

// Marks a channel as waiting for the length of one operation. Entering clears what a cancel left for an
// earlier operation, under the same lock that CancelAllWaits takes: a cancel reaches exactly the operations
// under way when it is made.
class LumoChannel::WaitScope
{
public:
    // Reading a non-semaphore eventfd returns its counter and resets it to 0; at 0 the
    // non-blocking read fails with EAGAIN, which is ignored.
    explicit WaitScope(LumoChannel& channel) : m_channel(channel)
    {
        std::lock_guard<std::mutex> lock(WaitingMutex());
        uint64_t stale = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_channel.m_abortFd, &stale, sizeof stale);
        Waiting().insert(&m_channel);
    }
    ~WaitScope()
    {
        std::lock_guard<std::mutex> lock(WaitingMutex());
        Waiting().erase(&m_channel);
    }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    LumoChannel& m_channel;
};

// Each waiting channel gets a write to its abort counter. WaitFor never reads that counter, so
// every later poll of the same operation also ends; the next WaitScope clears it.
void LumoChannel::CancelAllWaits()
{
    std::lock_guard<std::mutex> lock(WaitingMutex());
    const uint64_t one = 1;
    for (LumoChannel* channel : Waiting())
        [[maybe_unused]] const ssize_t written = ::write(channel->m_abortFd, &one, sizeof one);
}

// The socket is non-blocking, so connecting and all I/O go through poll with a bound. If Connect
// fails, dropping the shared_ptr runs the destructor, which closes all three descriptors.
std::shared_ptr<LumoChannel> LumoChannel::Open(int kind, const DeviceAddress& address, int* error)
{
    const bool udp = address.scheme == DeviceAddress::Scheme::Snmp;
    const int fd = ::socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int abortFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0 || cancelFd < 0 || abortFd < 0) {
        for (const int open : {fd, cancelFd, abortFd})
            if (open >= 0)
                ::close(open);
        *error = LUMO_E_IO;
        return nullptr;
    }
    // From here the channel owns the three descriptors.
    std::shared_ptr<LumoChannel> channel(new LumoChannel(kind, fd, cancelFd, abortFd, address));
    const int connected = channel->Connect(address);
    if (connected != LUMO_OK) {
        *error = connected;
        return nullptr;
    }
    if (!udp) {
        const int one = 1; // commands are small; do not let them wait for more
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return channel;
}

LumoChannel::LumoChannel(int kind, int fd, int cancelFd, int abortFd, const DeviceAddress& address)
    : m_kind(kind), m_fd(fd), m_cancelFd(cancelFd), m_abortFd(abortFd),
      m_udp(address.scheme == DeviceAddress::Scheme::Snmp), m_community(address.community)
{
}

LumoChannel::~LumoChannel()
{
    ::close(m_fd);
    ::close(m_cancelFd);
    ::close(m_abortFd);
}

// On UDP, connect returns at once and only fixes the peer, so send needs no address and recv takes
// only that peer's datagrams. On TCP, a non-blocking connect gives EINPROGRESS and completion is
// awaited.
int LumoChannel::Connect(const DeviceAddress& address)
{
    const WaitScope waiting(*this);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(address.port));
    ::inet_pton(AF_INET, address.host.c_str(), &target.sin_addr);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0)
        return LUMO_OK;
    if (errno != EINPROGRESS)
        return LUMO_E_IO;
    const Clock::time_point start = Clock::now();
    for (;;) {
        const int left = kConnectTimeoutMs - ElapsedMs(start);
        // WaitFor gives 0 on a timeout or an interrupted poll; the loop then works out the time
        // left again, so the total stays within kConnectTimeoutMs.
        const int ready = left > 0 ? WaitFor(POLLOUT, left) : 0;
        if (ready == LUMO_E_CANCELLED)
            return ready;
        if (ready == 1)
            break;
        if (ready < 0 || left <= 0)
            return LUMO_E_IO;
    }
    // Writable only means the attempt ended; SO_ERROR says how. If getsockopt fails, ETIMEDOUT
    // stays and the result is LUMO_E_IO.
    int soError = ETIMEDOUT;
    socklen_t length = sizeof soError;
    ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &length);
    return soError == 0 ? LUMO_OK : LUMO_E_IO;
}

// WaitFor reads this counter when it wakes, so one cancel ends one wait.
void LumoChannel::Cancel()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_cancelFd, &one, sizeof one);
}

// Retries partial sends until every byte is out, bounded by kConnectTimeoutMs in total.
// MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
int LumoChannel::SendAll(const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    const Clock::time_point start = Clock::now();
    while (sent < size) {
        const ssize_t n = ::send(m_fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return LUMO_E_IO;
        const int left = kConnectTimeoutMs - ElapsedMs(start);
        const int ready = left > 0 ? WaitFor(POLLOUT, left) : 0;
        if (ready == LUMO_E_CANCELLED)
            return ready;
        if (ready <= 0)
            return LUMO_E_TIMEOUT;
    }
    return static_cast<int>(size);
}

int LumoChannel::Send(const void* data, int count)
{
    // m_io serialises Send, Receive and Exchange on one channel, so replies are not split between
    // callers.
    std::lock_guard<std::mutex> lock(m_io);
    const WaitScope waiting(*this);
    m_waitStart.reset(); // a new question starts a new wait
    // On the SNMP channel only the answer to this request is handed out: a stale or forged datagram is
    // dropped without ending the wait early or starting it again.
    if (m_udp)
        m_awaited = SnmpReply::RequestIdOf(static_cast<const uint8_t*>(data), static_cast<size_t>(count));
    return SendAll(data, static_cast<size_t>(count));
}

// Returns 1 when the socket is ready, 0 on a timeout or EINTR, and a negative code otherwise.
// Abort is checked before cancel and left unread, while cancel is consumed.
int LumoChannel::WaitFor(short events, int ms)
{
    pollfd fds[3] = {{m_fd, events, 0}, {m_cancelFd, POLLIN, 0}, {m_abortFd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, std::max(ms, 0));
    if (ready < 0)
        return errno == EINTR ? 0 : LUMO_E_IO;
    if (fds[2].revents & POLLIN)
        return LUMO_E_CANCELLED; // left set: every later wait of this operation ends too
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_cancelFd, &count, sizeof count);
        return LUMO_E_CANCELLED;
    }
    // POLLHUP and POLLERR count as ready, so the following recv or getsockopt reports the failure
    // instead of waiting out the timeout.
    return (fds[0].revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

int LumoChannel::WaitReadable(int ms)
{
    return WaitFor(POLLIN, ms);
}

// Reads until the socket would block and returns 0; an orderly close by the peer is LUMO_E_IO.
int LumoChannel::Fill()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            m_inbox.append(buffer, static_cast<size_t>(n));
            if (m_inbox.size() > 2 * (kMaxReply + 2))
                return LUMO_E_PROTOCOL; // the printer floods us; no reply is that long
            continue;
        }
        if (n == 0)
            return LUMO_E_IO;
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : LUMO_E_IO;
    }
}

// ReplyFrame::Take gives 1 when a whole frame moved into m_reply and a negative code for a bad
// frame; error is set only in that second case.
bool LumoChannel::TakeFrame(int* error)
{
    const int taken = ReplyFrame::Take(m_inbox, &m_reply);
    *error = taken < 0 ? taken : 0;
    return taken == 1;
}

// The timeout runs from the first call of a wait (m_waitStart), while each call lasts at most one
// slice. With slice 100 and timeout 250, calls at 0 and 100 return 0; the call at 200 gets a slice
// of min(100, 51) = 51, and at 251 ms it returns LUMO_E_TIMEOUT.
int LumoChannel::Receive(void* buffer, int size, int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_io);
    const WaitScope waiting(*this);
    if (!m_waitStart)
        m_waitStart = Clock::now();
    // The +1 lets the last slice run just past timeoutMs, so the strict check after the loop can
    // succeed.
    const int slice = std::min(Slice(), std::max(0, timeoutMs - ElapsedMs(*m_waitStart) + 1));
    const Clock::time_point sliceStart = Clock::now();

    auto deliver = [&](const char* bytes, size_t available) {
        const size_t n = std::min(available, static_cast<size_t>(size));
        std::memcpy(buffer, bytes, n);
        m_waitStart.reset();
        return static_cast<int>(n);
    };
    auto fail = [&](int code) {
        m_waitStart.reset();
        return code;
    };

    for (;;) {
        // On TCP, what is left of a longer reply is handed out before anything more is read.
        if (!m_udp) {
            int error = 0;
            if (m_reply.empty() && !TakeFrame(&error) && error != 0)
                return fail(error);
            if (!m_reply.empty()) {
                const int n = deliver(m_reply.data(), m_reply.size());
                // The delivered part is removed, and the rest goes out on the next calls. deliver
                // has already reset m_waitStart, so each part starts a fresh wait.
                m_reply.erase(0, static_cast<size_t>(n));
                return n;
            }
        }
        const int left = slice - ElapsedMs(sliceStart);
        if (left <= 0)
            break;
        const int ready = WaitReadable(left);
        if (ready < 0)
            return fail(ready);
        if (ready == 0)
            continue;
        if (m_udp) {
            std::vector<char> datagram(kMaxReply + 1);
            const ssize_t n = ::recv(m_fd, datagram.data(), datagram.size(), 0);
            // A datagram that does not answer the awaited request is dropped, and the same slice
            // goes on.
            if (n > 0 && m_awaited &&
                !SnmpReply::Answers(reinterpret_cast<const uint8_t*>(datagram.data()), static_cast<size_t>(n),
                                    *m_awaited))
                continue;
            if (n > 0)
                return deliver(datagram.data(), static_cast<size_t>(n));
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return fail(LUMO_E_IO); // for example the agent's port is closed (ICMP unreachable)
        } else {
            const int filled = Fill();
            if (filled < 0) {
                int error = 0;
                // Fill failed, for example because the peer closed, but the inbox may still hold a
                // whole reply.
                if (TakeFrame(&error)) // the printer answered and hung up: the answer still counts
                    continue;
                return fail(filled);
            }
        }
    }
    // "More than the timeout" has passed only when the difference exceeds it.
    if (ElapsedMs(*m_waitStart) > timeoutMs)
        return fail(LUMO_E_TIMEOUT);
    return 0;
}

// Throws away leftovers so that Exchange's answer cannot be an earlier reply. On UDP, recv runs
// until nothing is pending; on TCP, Fill reads what has arrived and the inbox is emptied.
void LumoChannel::Drain()
{
    m_reply.clear();
    if (m_udp) {
        char scratch[2048];
        while (::recv(m_fd, scratch, sizeof scratch, 0) > 0) {
        }
        return;
    }
    Fill();
    m_inbox.clear();
}

int LumoChannel::Exchange(const std::string& command, std::string* reply, int timeoutMs)
{
    std::lock_guard<std::mutex> lock(m_io);
    const WaitScope waiting(*this);
    // Resetting m_waitStart makes a LumoReceive wait that is under way start over after this
    // exchange.
    m_waitStart.reset();
    Drain();
    // On UDP the command travels inside a GetRequest with a fresh request ID, which Extract checks
    // the answer against.
    const std::string request = m_udp ? CommandRequest(m_community, ++m_requestId, command) : command;
    const int sent = SendAll(request.data(), request.size());
    if (sent < 0)
        return sent;
    const Clock::time_point start = Clock::now();
    // One buffer is allocated for the whole loop instead of one per datagram.
    std::vector<char> datagram(kMaxReply + 1);
    for (;;) {
        if (!m_udp) {
            int error = 0;
            if (TakeFrame(&error)) {
                *reply = std::move(m_reply);
                m_reply.clear();
                return static_cast<int>(reply->size());
            }
            if (error != 0)
                return error;
        }
        // timeoutMs counts from the moment the request was fully sent and covers the whole wait
        // for the answer.
        const int left = timeoutMs - ElapsedMs(start);
        if (left <= 0)
            return LUMO_E_TIMEOUT;
        const int ready = WaitReadable(left);
        if (ready < 0)
            return ready;
        if (ready == 0)
            continue;
        if (m_udp) {
            const ssize_t n = ::recv(m_fd, datagram.data(), datagram.size(), 0);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return LUMO_E_IO;
            if (n <= 0)
                continue;
            // The reply runs from behind the marker to the end of the response: its value is the last item.
            if (!SnmpReply::Extract(reinterpret_cast<const uint8_t*>(datagram.data()), static_cast<size_t>(n),
                                    m_requestId, reply))
                continue; // not an answer to our question
            return static_cast<int>(reply->size());
        }
        // A Fill failure still returns a frame that was already complete, as in Receive.
        const int filled = Fill();
        if (filled < 0) {
            int error = 0;
            if (TakeFrame(&error)) {
                *reply = std::move(m_reply);
                m_reply.clear();
                return static_cast<int>(reply->size());
            }
            return filled;
        }
    }
}

} // namespace tallywick::platform
