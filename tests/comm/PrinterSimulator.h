// Runs the printer simulator on loopback for the communication tests and benchmarks: starts it, waits a
// bounded time for its ready line, and always stops it at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tallywick::test
{

class PrinterSimulator
{
public:
    // One simulated printer's ready line.
    struct Endpoint {
        std::string serial;
        int tcpPort = -1;  // -1 when not served
        int snmpPort = -1; // -1 when not served
    };

    // Starts program with the arguments and waits up to 10 s for "ready SERIAL tcp=HOST:PORT snmp=HOST:PORT",
    // one line for each of printers printers (a fleet prints one per section).
    PrinterSimulator(const std::string& program, const std::vector<std::string>& arguments,
                     size_t printers = 1);
    ~PrinterSimulator();
    PrinterSimulator(const PrinterSimulator&) = delete;
    PrinterSimulator& operator=(const PrinterSimulator&) = delete;

    bool Ready() const { return m_tcpPort > 0 || m_snmpPort > 0; }
    const std::string& Serial() const { return m_serial; }
    int TcpPort() const { return m_tcpPort; }   // -1 when not served
    int SnmpPort() const { return m_snmpPort; } // -1 when not served
    const std::string& Output() const { return m_output; }
    // Stops the process where it stands (SIGSTOP, returning once it has stopped) and lets it go on (SIGCONT):
    // a printer that hangs. Its sockets stay open, so connections are still accepted by the system and
    // nothing is answered.
    void Freeze() const;
    void Thaw() const;
    // Every ready line read, in the order printed.
    const std::vector<Endpoint>& Endpoints() const { return m_endpoints; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_serial;
    int m_tcpPort = -1;
    int m_snmpPort = -1;
    std::string m_output;
    std::vector<Endpoint> m_endpoints;
};

} // namespace tallywick::test
