// Serves simulated printers on their sockets: a TCP listener for the direct and command channels and a UDP
// socket for the SNMP agent per printer, one thread per printer, until asked to stop.
#pragma once

#include <memory>
#include <string>
#include <vector>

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

    // Opens every printer's sockets (port 0 picks a free one). False with a reason when any cannot be opened;
    // the sockets opened so far are closed again.
    bool Bind(std::vector<std::unique_ptr<SimPrinter>> printers, std::string* error);

    // One line per printer, "ready SERIAL tcp=HOST:PORT snmp=HOST:PORT", a part it does not serve left out.
    std::vector<std::string> ReadyLines() const;

    // Serves until stopFd becomes readable (it is never read, so every printer's thread sees it).
    void Run(int stopFd);

    // Parses "HOST:PORT", ":PORT" or "PORT" (host 127.0.0.1) into an IPv4 address text and a port 0 to 65535.
    static bool ParseAddress(const std::string& text, std::string* host, int* port);

private:
    struct Station {
        std::unique_ptr<SimPrinter> printer;
        std::unique_ptr<SimClock> clock; // times the printer's new jobs
        int tcp = -1;
        int udp = -1;
        int tcpPort = 0;
        int udpPort = 0;
    };
    std::vector<Station> m_stations;

    static void Serve(Station& station, int stopFd);
    void CloseAll();
};

} // namespace tallywick::tools
