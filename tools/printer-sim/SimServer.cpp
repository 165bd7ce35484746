// Socket handling of the printer simulator. Every socket call is checked; a client that misbehaves is
// dropped, never the simulator. All printers share one thread: nothing here may block, so a slow printer's
// delay is a time at which its held answer goes out, and a client that stops reading keeps its answer queued
// until it reads or is dropped.
#include "tools/printer-sim/SimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace tallywick::tools
{

namespace
{

// Per-station cap on open TCP clients; once it is reached, Accept drops that station's least
// recently active client to make room.
constexpr size_t kMaxClients = 32;
// Matches SimPrinter's response cap; recvfrom with MSG_TRUNC reports a datagram's full length, so
// oversize ones are seen and discarded.
constexpr size_t kMaxDatagram = 1472;      // larger datagrams are dropped unanswered
// Checked against the station's whole queue in ReadClient, which holds the TCP commands of all its
// clients as well as datagrams.
constexpr size_t kMaxQueuedCommands = 256; // a client that sends more ahead of its answers is dropped
constexpr size_t kMaxQueuedDatagrams = 64; // beyond these, datagrams are lost as on a full receive buffer
// Measured from stuckSince, which restarts whenever a send makes progress, so only a client that
// takes nothing for two seconds is dropped.
constexpr auto kSendLimit = std::chrono::seconds(2); // a client that stops reading cannot hold on for long
// A followed clock moves when its file changes, so the next job's time cannot be predicted and the
// loop wakes at this interval to look.
constexpr int kFollowingClockMs = 50; // how often a printer whose clock follows a file looks at it
// epoll_wait hands back at most this many events in one pass; any others come on the next pass.
constexpr int kEventsAtOnce = 256;
// Descriptors besides the printers' sockets: standard streams, the stop pipe, epoll, the spare, a clock file.
constexpr rlim_t kOwnDescriptors = 16;

// The kind occupies the top byte of epoll's 64-bit tag and the station index or client id the
// lower 56 bits.
enum Kind : uint64_t { StopEvent = 1, ListenerEvent = 2, DatagramEvent = 3, ClientEvent = 4 };

// Tag(ClientEvent, 7) is 0x0400000000000007; Run splits it again with a shift by 56 and a 56-bit
// mask.
uint64_t Tag(Kind kind, uint64_t value)
{
    return static_cast<uint64_t>(kind) << 56 | value;
}

// Returns a non-blocking, close-on-exec IPv4 socket bound to host:port, listening with backlog 64
// for TCP, or -1 with error set.
int OpenSocket(int type, const std::string& host, int port, int* boundPort, std::string* error)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        // errno is read straight after socket fails, before anything can overwrite it.
        if (errno == EMFILE || errno == ENFILE)
            *error += " (out of file descriptors: raise the limit with ulimit -n, or run fewer printers)";
        return -1;
    }
    // SO_REUSEADDR lets a restarted simulator bind a TCP port that still has connections in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
        *error = host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        // errno still holds the bind or listen failure here, because close is called only after
        // the message is built.
        if (errno == EADDRINUSE)
            *error += " (the port is taken, perhaps by another simulator)";
        ::close(fd);
        return -1;
    }
    // Port 0 asks the system for any free port; getsockname reads back the one it chose so
    // ReadyLines can show it.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *boundPort = ntohs(address.sin_port);
    return fd;
}

// Makes room for the fleet's sockets: the soft limit goes up to the hard one when the sockets and one client
// per printer would not fit. False with a reason when even the hard limit cannot hold the sockets.
bool EnsureDescriptors(rlim_t sockets, rlim_t printers, std::string* error)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true; // nothing known; the sockets tell when they run out
    // Ten printers with TCP and SNMP each want 20 + 10 + 16 = 46 descriptors.
    const rlim_t wanted = sockets + printers + kOwnDescriptors;
    // Only the soft limit is raised, and only up to the hard limit; when setrlimit fails the
    // limits are read again so the check below uses those in force.
    if (limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Only the sockets must fit: lacking room for clients just means refused connections later,
    // which Accept handles.
    if (limit.rlim_cur < sockets + kOwnDescriptors) {
        *error = "the fleet needs " + std::to_string(sockets + kOwnDescriptors) +
                 " file descriptors for its sockets, but the limit is " + std::to_string(limit.rlim_cur) +
                 " (hard limit " + std::to_string(limit.rlim_max) +
                 "): raise it with ulimit -n, or run fewer printers";
        return false;
    }
    return true;
}

} // namespace

SimServer::~SimServer()
{
    CloseAll();
}

// Every descriptor is set back to -1 after closing, so a later call, such as the destructor's
// after Run has finished, closes nothing twice; the stations and their printers stay.
void SimServer::CloseAll()
{
    for (auto& [id, client] : m_clients)
        ::close(client.fd);
    m_clients.clear();
    for (Station& station : m_stations) {
        if (station.tcp >= 0)
            ::close(station.tcp);
        if (station.udp >= 0)
            ::close(station.udp);
        station.tcp = station.udp = -1;
        station.clients = 0;
    }
    if (m_epoll >= 0)
        ::close(m_epoll);
    if (m_spare >= 0)
        ::close(m_spare);
    m_epoll = m_spare = -1;
}

bool SimServer::ParseAddress(const std::string& text, std::string* host, int* port)
{
    const size_t colon = text.rfind(':');
    std::string hostPart = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string portPart = colon == std::string::npos ? text : text.substr(colon + 1);
    if (hostPart.empty() || hostPart == "localhost")
        hostPart = "127.0.0.1";
    in_addr parsed{};
    if (::inet_pton(AF_INET, hostPart.c_str(), &parsed) != 1)
        return false;
    // At most five digits keeps stoi from overflowing; port 0 is accepted and lets the system
    // choose.
    if (portPart.empty() || portPart.size() > 5 ||
        portPart.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = std::stoi(portPart);
    if (value > 65535)
        return false;
    *host = hostPart;
    *port = value;
    return true;
}

bool SimServer::Bind(std::vector<std::unique_ptr<SimPrinter>> printers, std::string* error)
{
    // Binding again starts from nothing: earlier sockets, clients and stations all go.
    CloseAll();
    m_stations.clear();
    // Sockets are counted first, skipping printers that are off, so the descriptor limit is raised
    // before any socket opens.
    rlim_t sockets = 0;
    for (const auto& printer : printers) {
        const PrinterConfig& config = printer->Config();
        if (!config.off)
            sockets += (config.tcpHost.empty() ? 0 : 1) + (config.snmpHost.empty() ? 0 : 1);
    }
    if (!EnsureDescriptors(sockets, printers.size(), error))
        return false;
    for (auto& printer : printers) {
        Station station;
        const PrinterConfig& config = printer->Config();
        // config still refers to the printer object, which moving the unique_ptr does not move, so
        // it stays valid below.
        station.printer = std::move(printer);
        station.clock = std::make_unique<SimClock>();
        station.schedule = std::make_unique<JobSchedule>(config);
        station.started = std::time(nullptr);
        // The configured ports stand for printers that open no socket and are replaced by the
        // bound ports where one opens.
        station.tcpPort = config.tcpPort;
        station.udpPort = config.snmpPort;
        // The clock file is followed even for a printer that is off.
        if (!config.clockFile.empty() && !station.clock->Follow(config.clockFile, error)) {
            *error = config.name + ": clock " + *error;
            // CloseAll closes only the stations already pushed; the one being built is not in
            // m_stations yet, which is why its TCP socket is closed by hand further down.
            CloseAll();
            return false;
        }
        if (!config.tcpHost.empty() && !config.off) {
            station.tcp = OpenSocket(SOCK_STREAM, config.tcpHost, config.tcpPort, &station.tcpPort, error);
            if (station.tcp < 0) {
                *error = config.name + ": tcp " + *error;
                CloseAll();
                return false;
            }
        }
        if (!config.snmpHost.empty() && !config.off) {
            station.udp = OpenSocket(SOCK_DGRAM, config.snmpHost, config.snmpPort, &station.udpPort, error);
            if (station.udp < 0) {
                *error = config.name + ": snmp " + *error;
                if (station.tcp >= 0)
                    ::close(station.tcp);
                CloseAll();
                return false;
            }
        }
        m_stations.push_back(std::move(station));
    }
    return true;
}

std::vector<std::string> SimServer::ReadyLines() const
{
    std::vector<std::string> lines;
    for (const Station& station : m_stations) {
        const PrinterConfig& config = station.printer->Config();
        // One line per printer, with the serial it reports now and the ports actually bound.
        std::string line = (config.off ? "off " : "ready ") + station.printer->CurrentSerial();
        if (!config.tcpHost.empty())
            line += " tcp=" + config.tcpHost + ":" + std::to_string(station.tcpPort);
        if (!config.snmpHost.empty())
            line += " snmp=" + config.snmpHost + ":" + std::to_string(station.udpPort);
        lines.push_back(line);
    }
    return lines;
}

void SimServer::PrintDueJobs(Station& station)
{
    // New jobs are printed before any command is answered, so a printer whose clock follows a file is up to
    // date with it whenever it is asked.
    if (station.schedule->IsEmpty())
        return;
    // Due takes the milliseconds elapsed on the printer's clock and returns the offsets of jobs
    // now due; an offset of 90500 ms ends a job at started + 90 seconds.
    for (const uint64_t at : station.schedule->Due(station.clock->ElapsedMs()))
        station.printer->PrintNewJob(station.started + static_cast<std::time_t>(at / 1000));
}

// Milliseconds until the nearest held answer, scheduled job or send deadline; -1 lets epoll_wait
// block until a socket event.
int SimServer::NextTimeoutMs()
{
    const Clock::time_point now = Clock::now();
    int64_t timeout = -1;
    auto sooner = [&timeout](int64_t ms) {
        // A time already passed counts as 0, so epoll_wait returns at once.
        ms = std::max<int64_t>(ms, 0);
        if (timeout < 0 || ms < timeout)
            timeout = ms;
    };
    auto until = [&now](Clock::time_point at) {
        // Rounding up keeps the loop from waking just before a deadline and spinning until it
        // arrives.
        return std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
    };
    for (Station& station : m_stations) {
        if (station.holding)
            sooner(until(station.answerAt));
        if (station.schedule->IsEmpty())
            continue;
        const int64_t left = station.schedule->UntilNext(station.clock->ElapsedMs());
        if (left >= 0)
            sooner(station.clock->IsFollowing() ? kFollowingClockMs : std::min<int64_t>(left, 60000));
    }
    for (const auto& [id, client] : m_clients)
        if (client.writing)
            sooner(until(client.stuckSince + kSendLimit));
    return static_cast<int>(timeout);
}

void SimServer::Run(int stopFd)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    // A descriptor kept in reserve so Accept can free it when the process runs out and still take
    // a pending connection off the listener.
    m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (m_epoll < 0) {
        CloseAll();
        return;
    }
    auto watch = [this](int fd, uint64_t tag) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        return ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
    };
    // If any registration fails the simulator stops and closes everything.
    bool watched = watch(stopFd, Tag(StopEvent, 0));
    for (size_t i = 0; i < m_stations.size(); ++i) {
        if (m_stations[i].tcp >= 0)
            watched = watched && watch(m_stations[i].tcp, Tag(ListenerEvent, i));
        if (m_stations[i].udp >= 0)
            watched = watched && watch(m_stations[i].udp, Tag(DatagramEvent, i));
    }
    if (!watched) {
        CloseAll();
        return;
    }

    epoll_event events[kEventsAtOnce];
    for (;;) {
        const int ready = ::epoll_wait(m_epoll, events, kEventsAtOnce, NextTimeoutMs());
        // On EINTR ready is -1, so no events are handled but due jobs, held answers and send
        // deadlines still are.
        if (ready < 0 && errno != EINTR)
            break;
        // Due jobs are printed on every wake, timeouts included, before any event is handled.
        for (Station& station : m_stations)
            PrintDueJobs(station);
        bool stop = false;
        for (int i = 0; i < ready; ++i) {
            const Kind kind = static_cast<Kind>(events[i].data.u64 >> 56);
            const uint64_t value = events[i].data.u64 & ((uint64_t{1} << 56) - 1);
            if (kind == StopEvent) {
                stop = true;
            } else if (kind == ListenerEvent) {
                Accept(value);
            } else if (kind == DatagramEvent) {
                ReadDatagram(value);
            } else if (kind == ClientEvent) {
                // Both checks use count because an earlier event in the batch, or the Flush just
                // before, may have dropped this client.
                if (events[i].events & EPOLLOUT && m_clients.count(value))
                    Flush(value);
                if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR) && m_clients.count(value))
                    ReadClient(value);
            }
        }
        // Stop waits until the whole batch is handled.
        if (stop)
            break;

        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < m_stations.size(); ++i) {
            Station& station = m_stations[i];
            // Delivering a held answer frees the printer, so AnswerQueued moves on to the next
            // queued work, which may be held again.
            if (station.holding && station.answerAt <= now) {
                const Work work = std::move(*station.holding);
                station.holding.reset();
                Deliver(station, work, station.held);
                AnswerQueued(i);
            }
        }
        // Ids are gathered first because Drop erases from m_clients, which must not happen while
        // iterating it.
        std::vector<uint64_t> stuck;
        for (const auto& [id, client] : m_clients)
            if (client.writing && client.stuckSince + kSendLimit <= now)
                stuck.push_back(id);
        for (const uint64_t id : stuck)
            Drop(id);
    }
    CloseAll();
}

void SimServer::Accept(size_t index)
{
    Station& station = m_stations[index];
    const int fd = ::accept4(station.tcp, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // Without the spare the process has no descriptor to accept into, and the pending
        // connection would keep the listener readable on every pass.
        if ((errno == EMFILE || errno == ENFILE) && m_spare >= 0) {
            // The pending connection would keep the listener readable for ever: take it with the spare
            // descriptor's place and refuse it.
            ::close(m_spare);
            const int refused = ::accept4(station.tcp, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0)
                ::close(refused);
            m_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (!m_toldOutOfDescriptors) {
                m_toldOutOfDescriptors = true;
                const char note[] = "tallywick-printer-sim: out of file descriptors: connections are refused "
                                    "until clients close theirs (raise the limit with ulimit -n)\n";
                [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note, sizeof note - 1);
            }
        }
        return;
    }
    // Connections that were left open and forgotten must not lock newer ones out: when all places are taken,
    // the one quiet for the longest goes. (Idle alone is no reason: Tallywick's status channel stays quiet
    // for minutes.)
    if (station.clients >= kMaxClients) {
        // oldest stays 0 when no client of this station is in the map, and then nothing is
        // dropped.
        uint64_t oldest = 0;
        Clock::time_point oldestActive = Clock::time_point::max();
        for (const auto& [id, client] : m_clients) {
            if (client.station == index && client.lastActive < oldestActive) {
                oldest = id;
                oldestActive = client.lastActive;
            }
        }
        if (oldest != 0)
            Drop(oldest);
    }
    // Ids only increase, so work still queued for a dropped client cannot reach a newer one.
    const uint64_t id = m_nextClient++;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = Tag(ClientEvent, id);
    // Registered before the client is stored, so a failure leaves only the descriptor to close.
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        return;
    }
    Client client;
    client.fd = fd;
    client.station = index;
    client.lastActive = Clock::now();
    m_clients.emplace(id, std::move(client));
    ++station.clients;
}

void SimServer::ReadClient(uint64_t id)
{
    Client& client = m_clients.at(id);
    char buffer[4096];
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    // A read that would block or was interrupted is not a disconnect.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // 0 is an orderly close and a negative result any other error; both drop the client.
    if (n <= 0) {
        Drop(id);
        return;
    }
    client.lastActive = Clock::now();
    client.input.append(buffer, static_cast<size_t>(n));
    const size_t index = client.station;
    Station& station = m_stations[index];
    bool bad = false;
    // Commands are framed as SimPrinter::Answer expects: 'j', 'i', 0x01, 0x00 needs five bytes in
    // all, and a partial command stays in input until the next read.
    while (client.input.size() >= 4) {
        const size_t length = static_cast<uint8_t>(client.input[2]) |
                              (static_cast<size_t>(static_cast<uint8_t>(client.input[3])) << 8);
        // The length is checked before waiting for the body, so a client claiming a longer command
        // is dropped at once instead of letting input grow.
        if (4 + length > SimPrinter::kMaxCommand || station.queue.size() >= kMaxQueuedCommands) {
            bad = true; // oversized (no printer takes such a command) or a flood ahead of the answers
            break;
        }
        if (client.input.size() < 4 + length)
            break;
        Work work;
        work.client = id;
        work.bytes = client.input.substr(0, 4 + length);
        client.input.erase(0, 4 + length);
        station.queue.push_back(std::move(work));
    }
    // Answering can drop this client when a send fails, hence the later check with count.
    AnswerQueued(index);
    if (bad && m_clients.count(id))
        Drop(id);
}

void SimServer::ReadDatagram(size_t index)
{
    Station& station = m_stations[index];
    // 64 KiB holds any UDP payload, and MSG_TRUNC makes n the datagram's real length.
    std::string datagram(65536, '\0');
    Work work;
    work.fromLength = sizeof work.from;
    const ssize_t n = ::recvfrom(station.udp, datagram.data(), datagram.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&work.from), &work.fromLength);
    // Errors, empty or oversize datagrams and a full queue are all dropped without an answer.
    if (n <= 0 || static_cast<size_t>(n) > kMaxDatagram || station.queue.size() >= kMaxQueuedDatagrams)
        return;
    datagram.resize(static_cast<size_t>(n));
    work.bytes = std::move(datagram);
    station.queue.push_back(std::move(work));
    AnswerQueued(index);
}

// The printer answers its queue in order, one at a time; a slow one holds each answer back for its delay
// before it looks at the next, as a real printer busy with one request does.
void SimServer::AnswerQueued(size_t index)
{
    Station& station = m_stations[index];
    SimPrinter& printer = *station.printer;
    const PrinterConfig& config = printer.Config();
    while (!station.holding && !station.queue.empty()) {
        Work work = std::move(station.queue.front());
        station.queue.pop_front();
        // client 0 marks a datagram; TCP work whose client has gone is skipped.
        if (work.client != 0 && !m_clients.count(work.client))
            continue; // gone while waiting
        PrintDueJobs(station);
        const auto* bytes = reinterpret_cast<const uint8_t*>(work.bytes.data());
        std::string answer;
        if (work.client != 0) {
            const std::optional<std::string> reply = printer.Answer(bytes, work.bytes.size());
            if (!reply)
                continue;
            // TCP replies get a two-byte little-endian length; a 70000-byte reply goes out as 0xFF
            // 0xFF and its first 65535 bytes.
            const size_t size = std::min<size_t>(reply->size(), 0xFFFF);
            answer += static_cast<char>(size & 0xFF);
            answer += static_cast<char>(size >> 8);
            answer.append(*reply, 0, size);
        } else {
            const std::vector<uint8_t> reply = printer.AnswerDatagram(bytes, work.bytes.size());
            if (reply.empty())
                continue;
            answer.assign(reply.begin(), reply.end());
        }
        // With a delay the answer is held and the loop stops, so later work stays queued until Run
        // delivers it and calls this again.
        if (config.delayMs > 0) {
            station.holding = std::move(work);
            station.held = std::move(answer);
            station.answerAt = Clock::now() + std::chrono::milliseconds(config.delayMs);
            return;
        }
        Deliver(station, work, answer);
    }
}

void SimServer::Deliver(Station& station, const Work& work, const std::string& answer)
{
    if (work.client == 0) {
        ::sendto(station.udp, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&work.from), work.fromLength);
        return;
    }
    const auto found = m_clients.find(work.client);
    if (found == m_clients.end())
        return;
    // Appended after anything still unsent, so answers reach the client in order.
    found->second.output += answer;
    Flush(work.client);
}

void SimServer::Flush(uint64_t id)
{
    Client& client = m_clients.at(id);
    bool progress = false;
    while (!client.output.empty()) {
        const ssize_t n =
            ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) {
            Drop(id);
            return;
        }
        client.output.erase(0, static_cast<size_t>(n));
        progress = true;
    }
    const bool waiting = !client.output.empty();
    // stuckSince restarts when bytes went out or when output first begins to wait; a client that
    // takes nothing keeps its old time and reaches kSendLimit.
    if (waiting && (progress || !client.writing))
        client.stuckSince = Clock::now();
    // EPOLLOUT is asked for only while output waits, since an idle socket would otherwise be
    // reported writable on every pass.
    if (waiting != client.writing) {
        epoll_event event{};
        event.events = EPOLLIN | (waiting ? EPOLLOUT : 0u);
        event.data.u64 = Tag(ClientEvent, id);
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, client.fd, &event);
        client.writing = waiting;
    }
}

void SimServer::Drop(uint64_t id)
{
    const auto found = m_clients.find(id);
    if (found == m_clients.end())
        return;
    ::close(found->second.fd); // leaves the epoll set with its last reference
    // Keeps the station's client count to live clients, which Accept's cap relies on.
    --m_stations[found->second.station].clients;
    m_clients.erase(found);
}

} // namespace tallywick::tools
