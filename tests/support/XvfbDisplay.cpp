// Starting Xvfb on a free display and asking xdotool about its windows.
#include "XvfbDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace tallywick::test
{

XvfbDisplay::XvfbDisplay(const std::string& defaultDisplays)
{
    if (!ChildProgram::OnPath("Xvfb") || !ChildProgram::OnPath("xdotool")) {
        m_whyNot = "Xvfb or xdotool is not installed (packages xvfb, xdotool)";
        return;
    }
    // Test programs running at once would otherwise race for the same display: two servers can each take a
    // lock the other found stale, and the one that then gives up takes the other's socket with it.
    const int serialised = ::open("/tmp/tallywick-test-xvfb.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (serialised >= 0)
        ::flock(serialised, LOCK_EX);
    const char* listed = std::getenv("TALLYWICK_TEST_DISPLAYS");
    std::istringstream displays(listed && *listed ? listed : defaultDisplays);
    std::string number;
    while (displays >> number) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            break;
        // The server names its display on this descriptor once it listens; it must survive the exec.
        const int inherited = ::fcntl(ready[1], F_DUPFD, 10);
        ::close(ready[1]);
        auto server = std::make_unique<ChildProgram>(
            std::vector<std::string>{"Xvfb", ":" + number, "-displayfd", std::to_string(inherited),
                                     "-nolisten", "tcp", "-screen", "0", "1280x800x24"},
            ChildProgram::Environment{});
        ::close(inherited);
        std::string answer;
        pollfd wait{ready[0], POLLIN, 0};
        char buffer[32];
        while (answer.find('\n') == std::string::npos && ::poll(&wait, 1, 20000) > 0) {
            const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
            if (got <= 0)
                break; // it gave up: the display is taken
            answer.append(buffer, static_cast<size_t>(got));
        }
        ::close(ready[0]);
        // A server that says it listens still has to take a client: someone else's server may answer there.
        if (answer.find('\n') != std::string::npos && server->Running() &&
            ChildProgram::Run({"xdotool", "getdisplaygeometry"}, {{"DISPLAY", ":" + number}}) == 0) {
            m_server = std::move(server);
            m_name = ":" + number;
            if (serialised >= 0)
                ::close(serialised);
            return;
        }
        Stop(*server);
        m_whyNot += (m_whyNot.empty() ? "" : ", ") + std::string(":") + number + " could not be started";
    }
    if (serialised >= 0)
        ::close(serialised);
    m_whyNot =
        "no free display for Xvfb (" + (m_whyNot.empty() ? std::string("none listed") : m_whyNot) + ")";
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_server)
        Stop(*m_server);
}

void XvfbDisplay::Stop(ChildProgram& server)
{
    // Asked to end, the server removes its lock and socket; killed, it leaves them for the next one to judge.
    if (server.Signal(SIGTERM))
        server.WaitExit(5000);
}

int XvfbDisplay::XDoTool(const std::vector<std::string>& arguments, std::string* output) const
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ChildProgram::Run(command, {{"DISPLAY", m_name}}, output);
}

std::vector<std::string> XvfbDisplay::VisibleWindows(const std::string& titlePattern) const
{
    std::string output;
    XDoTool({"search", "--onlyvisible", "--name", titlePattern}, &output);
    std::vector<std::string> windows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            windows.push_back(line);
    return windows;
}

} // namespace tallywick::test
