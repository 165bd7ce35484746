// Socket handling of the printer simulator. Every socket call is checked; a client that misbehaves is
// dropped, never the simulator.
#include "tools/printer-sim/SimServer.h"

#include "tools/printer-sim/JobSchedule.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace tallywick::tools
{

namespace
{

constexpr size_t kMaxClients = 32;
constexpr size_t kMaxDatagram = 1472; // larger datagrams are dropped unanswered

int OpenSocket(int type, const std::string& host, int port, int* boundPort, std::string* error)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        *error = host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *boundPort = ntohs(address.sin_port);
    return fd;
}

// Waits up to ms milliseconds; true when the stop descriptor became readable meanwhile.
bool WaitOrStop(int stopFd, int ms)
{
    pollfd stop{stopFd, POLLIN, 0};
    return ::poll(&stop, 1, ms) > 0;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

struct Client {
    int fd;
    std::string pending;
    std::chrono::steady_clock::time_point lastActive;
    bool evicted = false;
};

} // namespace

SimServer::~SimServer()
{
    CloseAll();
}

void SimServer::CloseAll()
{
    for (Station& station : m_stations) {
        if (station.tcp >= 0)
            ::close(station.tcp);
        if (station.udp >= 0)
            ::close(station.udp);
        station.tcp = station.udp = -1;
    }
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
    CloseAll();
    m_stations.clear();
    for (auto& printer : printers) {
        Station station;
        const PrinterConfig& config = printer->Config();
        station.printer = std::move(printer);
        station.clock = std::make_unique<SimClock>();
        if (!config.clockFile.empty() && !station.clock->Follow(config.clockFile, error)) {
            *error = config.name + ": clock " + *error;
            CloseAll();
            return false;
        }
        if (!config.tcpHost.empty()) {
            station.tcp = OpenSocket(SOCK_STREAM, config.tcpHost, config.tcpPort, &station.tcpPort, error);
            if (station.tcp < 0) {
                *error = config.name + ": tcp " + *error;
                CloseAll();
                return false;
            }
        }
        if (!config.snmpHost.empty()) {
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
        std::string line = "ready " + station.printer->CurrentSerial();
        if (station.tcp >= 0)
            line += " tcp=" + config.tcpHost + ":" + std::to_string(station.tcpPort);
        if (station.udp >= 0)
            line += " snmp=" + config.snmpHost + ":" + std::to_string(station.udpPort);
        lines.push_back(line);
    }
    return lines;
}

void SimServer::Run(int stopFd)
{
    std::vector<std::thread> threads;
    for (Station& station : m_stations)
        threads.emplace_back(Serve, std::ref(station), stopFd);
    for (std::thread& thread : threads)
        thread.join();
    CloseAll();
}

// One printer's loop: new connections, commands from connected clients, datagrams, and new jobs when due.
void SimServer::Serve(Station& station, int stopFd)
{
    SimPrinter& printer = *station.printer;
    const PrinterConfig& config = printer.Config();
    std::vector<Client> clients;
    using Clock = std::chrono::steady_clock;
    JobSchedule schedule(config);
    const std::time_t started = std::time(nullptr);
    // New jobs are printed before any command is answered, so a printer whose clock follows a file is up to
    // date with it whenever it is asked.
    auto printDueJobs = [&] {
        for (const uint64_t at : schedule.Due(station.clock->ElapsedMs()))
            printer.PrintNewJob(started + static_cast<std::time_t>(at / 1000));
    };
    std::vector<uint8_t> datagram(65536);

    auto reply = [&](int fd, const std::optional<std::string>& answer) {
        if (!answer)
            return true;
        if (config.delayMs > 0 && WaitOrStop(stopFd, config.delayMs))
            return false;
        const size_t size = std::min<size_t>(answer->size(), 0xFFFF);
        std::string frame;
        frame += static_cast<char>(size & 0xFF);
        frame += static_cast<char>(size >> 8);
        frame.append(*answer, 0, size);
        return SendAll(fd, frame);
    };

    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({stopFd, POLLIN, 0});
        fds.push_back({station.tcp, static_cast<short>(station.tcp >= 0 ? POLLIN : 0), 0});
        fds.push_back({station.udp, static_cast<short>(station.udp >= 0 ? POLLIN : 0), 0});
        for (const Client& client : clients)
            fds.push_back({client.fd, POLLIN, 0});

        int timeout = -1;
        const int64_t left = schedule.UntilNext(station.clock->ElapsedMs());
        if (left >= 0)
            timeout = station.clock->IsFollowing() ? 50 : static_cast<int>(std::min<int64_t>(left, 60000));
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        printDueJobs();
        if (ready <= 0)
            continue;

        const size_t polled = clients.size(); // a client accepted below has no poll result yet
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(station.tcp, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Connections that were left open and forgotten must not lock newer ones out: when all places
                // are taken, the one quiet for the longest goes. (Idle alone is no reason: Tallywick's status
                // channel stays quiet for minutes.)
                size_t live = 0;
                for (const Client& client : clients)
                    live += client.evicted ? 0 : 1;
                if (live >= kMaxClients) {
                    Client* oldest = nullptr;
                    for (Client& client : clients)
                        if (!client.evicted && (!oldest || client.lastActive < oldest->lastActive))
                            oldest = &client;
                    oldest->evicted = true;
                }
                timeval limit{2, 0}; // a client that stops reading cannot hold the printer for long
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                clients.push_back({fd, {}, Clock::now()});
            }
        }
        if (fds[2].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(station.udp, datagram.data(), datagram.size(), MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n > 0 && static_cast<size_t>(n) <= kMaxDatagram) {
                const std::vector<uint8_t> answer =
                    printer.AnswerDatagram(datagram.data(), static_cast<size_t>(n));
                if (!answer.empty()) {
                    if (config.delayMs > 0 && WaitOrStop(stopFd, config.delayMs))
                        break;
                    ::sendto(station.udp, answer.data(), answer.size(), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&from), fromLength);
                }
            }
        }

        // Clients, in the order polled; the vector is rebuilt so that dropped ones go.
        std::vector<Client> kept;
        bool stopping = false;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            const short events = i < polled ? fds[3 + i].revents : 0;
            bool alive = !client.evicted;
            if (alive && !stopping && (events & (POLLIN | POLLHUP | POLLERR))) {
                client.lastActive = Clock::now();
                char buffer[4096];
                const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    alive = false;
                } else {
                    client.pending.append(buffer, static_cast<size_t>(n));
                    while (alive && client.pending.size() >= 4) {
                        const size_t length =
                            static_cast<uint8_t>(client.pending[2]) |
                            (static_cast<size_t>(static_cast<uint8_t>(client.pending[3])) << 8);
                        if (4 + length > SimPrinter::kMaxCommand) {
                            alive = false; // oversized: no printer takes such a command
                            break;
                        }
                        if (client.pending.size() < 4 + length)
                            break;
                        const std::optional<std::string> answer = printer.Answer(
                            reinterpret_cast<const uint8_t*>(client.pending.data()), 4 + length);
                        client.pending.erase(0, 4 + length);
                        if (!reply(client.fd, answer)) {
                            alive = false;
                            stopping = WaitOrStop(stopFd, 0);
                        }
                    }
                }
            }
            if (alive)
                kept.push_back(std::move(client));
            else
                ::close(client.fd);
        }
        clients = std::move(kept);
        if (stopping)
            break;
    }
    for (Client& client : clients)
        ::close(client.fd);
}

} // namespace tallywick::tools
