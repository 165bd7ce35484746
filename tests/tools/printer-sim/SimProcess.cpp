// Simulator process control for tests: fork and exec, a pipe for its ready lines, bounded waits.
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "TestFiles.h"

// Declared here so execve can hand the simulator the test process's own environment unchanged.
extern char** environ;

namespace tallywick::test
{

namespace
{

using Clock = std::chrono::steady_clock;

int PortOf(const std::string& word)
{
    const size_t colon = word.rfind(':');
    return colon == std::string::npos ? -1 : std::stoi(word.substr(colon + 1));
}

} // namespace

// The name is joined onto binaryDir() with std::filesystem; argv[0] has to be a full path because
// execve does not search PATH.
std::string SimProcess::Path()
{
    return (binaryDir() / "tools" / "tallywick-printer-sim").string();
}

// If pipe2 fails, m_pid stays -1 and m_ready stays false, so Ready() reports the failure and the
// destructor has nothing to stop.
SimProcess::SimProcess(const std::vector<std::string>& arguments, size_t expectedPrinters)
{
    // With O_CLOEXEC neither end survives exec in the child; dup2 onto descriptor 1 does not copy
    // that flag, so stdout is the only pipe end the simulator keeps.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    // argv is built before fork so the child allocates nothing between fork and exec; its pointers
    // point into all, which lives until exec.
    std::vector<std::string> all = {Path()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Taken before fork so the child can tell whether its parent already died before
    // PR_SET_PDEATHSIG took effect.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls until exec. A test process that dies (a crash, a CTest timeout) takes
        // its simulator with it instead of leaving it serving.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A different parent means the test process exited between fork and prctl, so the death
        // signal would never arrive; the child gives up with 127.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end by now, so read returns 0 once the simulator exits. A
    // failed fork still keeps the read end here, and the destructor closes it.
    m_stdout = out[0];
    if (m_pid < 0)
        return;

    // One 10 s budget is shared by all reads, however many printers are expected.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string pending;
    while (m_printers.size() < expectedPrinters && Clock::now() < deadline) {
        pollfd wait{m_stdout, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The remaining milliseconds, clamped at 0, become the poll timeout; a timeout (0) or an
        // error (-1) ends the wait with whatever printers were seen.
        if (::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            break; // the simulator ended (a bad option, a port in use)
        // m_output keeps every byte for failure messages, while pending holds only the text after
        // the last complete line.
        m_output.append(buffer, static_cast<size_t>(n));
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        // Only complete lines are parsed; a line cut across two reads waits in pending for the
        // rest.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string word;
            line >> word;
            // Lines that do not start with "ready" are skipped here but stay in m_output.
            if (word != "ready")
                continue;
            Printer printer;
            // The second word is the serial, and later words set ports by prefix. For example
            // "ready MV1 tcp=h:9100 snmp=h:1161" gives ports 9100 and 1161, and any other word is
            // ignored.
            line >> printer.serial;
            while (line >> word) {
                if (word.rfind("tcp=", 0) == 0)
                    printer.tcpPort = PortOf(word);
                else if (word.rfind("snmp=", 0) == 0)
                    printer.snmpPort = PortOf(word);
            }
            m_printers.push_back(printer);
        }
    }
    // Readiness needs an exact count, so more ready lines than expected arriving in the same read
    // also leave it false.
    m_ready = m_printers.size() == expectedPrinters;
}

// Polls with WNOHANG every 10 ms. Once the child is reaped, m_pid becomes -1 and later calls
// return the cached status. With ms 0 it checks exactly once.
int SimProcess::WaitExit(int ms)
{
    if (m_pid <= 0)
        return m_status;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            // A death by signal is reported as 128 plus the signal number, so SIGTERM (15) gives
            // 143 and SIGKILL (9) gives 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        // On timeout m_pid is left as it was, so Stop or Kill can still act on the process.
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A process that has already been reaped just returns its cached status. If SIGTERM is not obeyed
// within 5 s, the result is -1 even though Kill stores 137.
int SimProcess::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        if (WaitExit(5000) < 0) {
            Kill();
            return -1;
        }
    }
    return m_status;
}

// SIGKILL cannot be caught, so this waitpid blocks without a timeout and reaps the child; the
// stored status is 137.
void SimProcess::Kill()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_status = 128 + SIGKILL;
    }
}

// Stopping first means the simulator never writes to a pipe whose read end is already closed while
// it shuts down.
SimProcess::~SimProcess()
{
    Stop();
    if (m_stdout >= 0)
        ::close(m_stdout);
}

} // namespace tallywick::test
