// Talks to the simulator over loopback the way a library would, for tests: one framed TCP exchange or one UDP
// datagram and its answer, every wait bounded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::test
{

class LoopbackClient
{
public:
    // Connects to 127.0.0.1:port, sends the bytes, reads one reply frame (16-bit little-endian length,
    // reply). Empty optional when nothing whole arrives within timeoutMs or the connection fails.
    static std::optional<std::string> TcpExchange(int port, const std::string& bytes, int timeoutMs = 3000);
    // Connects, sends the bytes and closes at once without reading.
    static bool TcpSendAndClose(int port, const std::string& bytes);
    // An open connection to 127.0.0.1:port that sends nothing (the caller closes it); -1 on failure.
    static int TcpConnect(int port);
    // One datagram to 127.0.0.1:port and the first datagram back within timeoutMs.
    static std::optional<std::string> UdpExchange(int port, const std::string& datagram,
                                                  int timeoutMs = 1000);
};

} // namespace tallywick::test
