// A server that takes connections on 127.0.0.1 and never says a word: what a hung scheduler looks like.
#pragma once

#include <string>

namespace tallywick::test
{

class SilentServer
{
public:
    SilentServer(); // listens on a free port; connections wait in the backlog and are never answered
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool Listening() const { return m_port > 0; }
    // host:port for CUPS_SERVER.
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // A listening TCP socket on a free port of 127.0.0.1: its descriptor (-1 on failure, port untouched) and
    // the port in *port.
    static int ListenOnLoopback(int* port);
    // A port of 127.0.0.1 that nothing listens on (one just given back), as a printer that is switched off:
    // a connection is refused. -1 on failure.
    static int ClosedLoopbackPort();

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace tallywick::test
