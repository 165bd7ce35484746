// Serves simulated printers on their sockets: a TCP listener for the direct and command channels and a UDP
// socket for the SNMP agent per printer, all of them in one thread around one epoll set, until asked to stop.
// A fleet of a thousand printers is a few thousand descriptors and no threads of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <netinet/in.h>

#include "tools/printer-sim/JobSchedule.h"
#include "tools/printer-sim/SimClock.h"
#include "tools/printer-sim/SimPrinter.h"

namespace tallywick::tools
{

class SimServer
{
public:
    SimServer() = default;
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Opens every printer's sockets (port 0 picks a free one); a printer that is off opens none. Raises the
    // soft descriptor limit towards the hard one when the fleet needs more. False with a reason when any
    // socket cannot be opened or the limit cannot hold the fleet; the sockets opened so far are closed again.
    bool Bind(std::vector<std::unique_ptr<SimPrinter>> printers, std::string* error);

    // One line per printer, "ready SERIAL tcp=HOST:PORT snmp=HOST:PORT", a part it does not serve left out;
    // a printer that is off has "off SERIAL ..." with the addresses nobody listens on.
    std::vector<std::string> ReadyLines() const;

    // Serves until stopFd becomes readable.
    void Run(int stopFd);

    // Parses "HOST:PORT", ":PORT" or "PORT" (host 127.0.0.1) into an IPv4 address text and a port 0 to 65535.
    static bool ParseAddress(const std::string& text, std::string* host, int* port);

private:
    using Clock = std::chrono::steady_clock;

    // One command or datagram waiting for its printer, which answers one at a time as a real one does.
    struct Work {
        uint64_t client = 0; // 0: a datagram
        std::string bytes;
        sockaddr_in from{};
        socklen_t fromLength = 0;
    };
    struct Station {
        std::unique_ptr<SimPrinter> printer;
        std::unique_ptr<SimClock> clock; // times the printer's new jobs
        std::unique_ptr<JobSchedule> schedule;
        std::time_t started = 0;
        int tcp = -1;
        int udp = -1;
        int tcpPort = 0;
        int udpPort = 0;
        std::deque<Work> queue;
        // The answer a slow printer holds back until answerAt.
        std::optional<Work> holding;
        std::string held;
        Clock::time_point answerAt;
        size_t clients = 0;
    };
    struct Client {
        int fd = -1;
        size_t station = 0;
        std::string input;  // bytes of a command not yet whole
        std::string output; // answer bytes the client has not taken yet
        Clock::time_point lastActive;
        Clock::time_point stuckSince; // when output last began to wait
        bool writing = false;         // EPOLLOUT is asked for
    };

    std::vector<Station> m_stations;
    std::unordered_map<uint64_t, Client> m_clients;
    uint64_t m_nextClient = 1;
    int m_epoll = -1;
    int m_spare = -1; // given up when descriptors run out, so that a connection can be taken and refused
    bool m_toldOutOfDescriptors = false;

    void Accept(size_t index);
    void ReadClient(uint64_t id);
    void ReadDatagram(size_t index);
    void AnswerQueued(size_t index);
    void Deliver(Station& station, const Work& work, const std::string& answer);
    void Flush(uint64_t id);
    void Drop(uint64_t id);
    void PrintDueJobs(Station& station);
    int NextTimeoutMs();
    void CloseAll();
};

} // namespace tallywick::tools
