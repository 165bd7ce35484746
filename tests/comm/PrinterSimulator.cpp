// Starting and stopping the printer simulator: posix_spawn, a pipe for its ready line, bounded waits.
#include "PrinterSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

extern char** environ;

namespace tallywick::test
{

namespace
{

using Clock = std::chrono::steady_clock;

int portOf(const std::string& word)
{
    const size_t colon = word.rfind(':');
    return colon == std::string::npos ? -1 : std::atoi(word.c_str() + colon + 1);
}

} // namespace

PrinterSimulator::PrinterSimulator(const std::string& program, const std::vector<std::string>& arguments,
                                   size_t printers)
{
    int out[2];
    // O_CLOEXEC keeps both ends out of the child; the dup2 action gives the child a stdout copy of
    // the write end without that flag, so only stdout reaches the simulator.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    // argv holds pointers into all, so all must stay alive until posix_spawn returns; posix_spawn
    // does not search PATH, so program must be a path.
    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The read end is kept even when the spawn failed, so the destructor closes it.
    m_stdout = out[0];
    if (spawned != 0) {
        m_pid = -1;
        return;
    }

    // One deadline for the whole wait, not for each read.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // A ready line counts only once its newline has arrived; a read may end in the middle of a
    // line.
    const auto lines = [this] {
        return static_cast<size_t>(std::count(m_output.begin(), m_output.end(), '\n'));
    };
    while (lines() < printers && Clock::now() < deadline) {
        pollfd wait{m_stdout, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The poll timeout is the time left, clamped at 0; a timeout or an error ends the wait
        // with what was read so far.
        if (::poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n <= 0)
            break; // it ended: a bad option or a port in use
        m_output.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream text(m_output);
    std::string lineText;
    while (std::getline(text, lineText)) {
        std::istringstream line(lineText);
        std::string word;
        Endpoint endpoint;
        if (!(line >> word) || word != "ready" || !(line >> endpoint.serial))
            break;
        while (line >> word) {
            // rfind with position 0 is a starts-with test.
            if (word.rfind("tcp=", 0) == 0)
                endpoint.tcpPort = portOf(word);
            else if (word.rfind("snmp=", 0) == 0)
                endpoint.snmpPort = portOf(word);
        }
        m_endpoints.push_back(endpoint);
    }
    // With too few lines, the serial and ports keep their defaults, so Ready() is false, while
    // Endpoints() still holds the lines that were parsed.
    if (m_endpoints.size() < printers)
        return;
    // The first endpoint backs the single-printer accessors.
    m_serial = m_endpoints.front().serial;
    m_tcpPort = m_endpoints.front().tcpPort;
    m_snmpPort = m_endpoints.front().snmpPort;
}

void PrinterSimulator::Freeze() const
{
    // m_pid is -1 after a failed spawn. If kill fails, nothing is waited for, since waitpid with
    // WUNTRACED would block.
    if (m_pid <= 0 || ::kill(m_pid, SIGSTOP) != 0)
        return;
    // The signal takes effect some time after kill returns; until the child is reported stopped it may
    // still answer.
    int status = 0;
    ::waitpid(m_pid, &status, WUNTRACED);
}

void PrinterSimulator::Thaw() const
{
    if (m_pid > 0)
        ::kill(m_pid, SIGCONT);
}

PrinterSimulator::~PrinterSimulator()
{
    Thaw(); // a stopped process would not act on SIGTERM
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // Checks every 10 ms for up to 5 s; a non-zero waitpid result (reaped, or an error) ends
        // the loop. After SIGKILL, a blocking wait reaps the child.
        while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The read end is closed only after the child is gone or given up on.
    if (m_stdout >= 0)
        ::close(m_stdout);
}

} // namespace tallywick::test
