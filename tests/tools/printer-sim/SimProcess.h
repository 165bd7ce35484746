// Runs tallywick-printer-sim for a test: starts it, reads its ready lines within a bounded wait, and always
// stops it at the end (SIGTERM, then SIGKILL if it does not go).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tallywick::test
{

class SimProcess
{
public:
    struct Printer {
        std::string serial;
        int tcpPort = -1; // -1: not served
        int snmpPort = -1;
    };

    // Starts the simulator with the arguments and waits up to 10 s for one ready line per expected printer.
    explicit SimProcess(const std::vector<std::string>& arguments, size_t expectedPrinters = 1);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Ready() const { return m_ready; }
    const std::vector<Printer>& Printers() const { return m_printers; }
    const Printer& First() const { return m_printers.at(0); }
    const std::string& Output() const { return m_output; }
    pid_t Pid() const { return m_pid; } // -1 once it has ended

    // Sends SIGTERM and waits up to 5 s. The exit status as waitpid gives it, or -1 when it had to be killed.
    int Stop();
    // Kills at once (a printer that vanishes), without waiting for a clean end.
    void Kill();
    // Waits up to ms for the process to end by itself: its exit code, or -1 while it still runs.
    int WaitExit(int ms);

    // The simulator built in build/tools/.
    static std::string Path();

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    bool m_ready = false;
    std::vector<Printer> m_printers;
    std::string m_output;
    int m_status = -1;
};

} // namespace tallywick::test
