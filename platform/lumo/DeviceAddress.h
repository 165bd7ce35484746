// A printer's address as the printer table's Device entry gives it: socket://HOST:PORT (TCP, the direct and
// command channels) or snmp://[COMMUNITY@]HOST:PORT (the SNMP agent over UDP).
#pragma once

#include <string>
#include <vector>

namespace tallywick::platform
{

class DeviceAddress
{
public:
    enum class Scheme { Socket, Snmp };

    Scheme scheme = Scheme::Socket;
    std::string host; // an IPv4 address; "localhost" is read as 127.0.0.1, names are not looked up
    int port = 0;
    std::string community = "mosaic"; // SNMP community for the library's own requests

    // False for another scheme, a host that is not an IPv4 address, or a port outside 1 to 65535.
    static bool Parse(const std::string& text, DeviceAddress* address);
    // The queue's devices that parse, in table order; empty for an unknown queue.
    static std::vector<DeviceAddress> ForPrinter(const std::string& printerName, bool* known);
};

} // namespace tallywick::platform
