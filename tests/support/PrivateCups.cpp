// Starting and stopping the test's own cupsd, and running CUPS clients against it.
#include "PrivateCups.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tallywick::test
{

namespace
{

namespace fs = std::filesystem;

constexpr const char* kCupsd = "/usr/sbin/cupsd";

// Writes the text as it is, then sets perms; by default only the owner may read and write the
// file.
void WriteText(const std::string& path, const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

// A backend that answers the scheduler's device query with nothing and swallows every job.
const char kStubBackend[] = "#!/bin/sh\n"
                            "# Test stub: nothing prints.\n"
                            "[ $# -eq 0 ] && exit 0\n"
                            "cat >/dev/null\n"
                            "exit 0\n";

// Connects and closes at once, so the result is true only once something accepts on that socket.
bool Answers(const std::string& socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The value-initialised address keeps the last byte of sun_path zero, so the copied path
    // always ends with a NUL.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The test process's own group becomes cupsd's SystemGroup; a gid without a group entry falls back
// to "nogroup".
std::string GroupName()
{
    const group* g = ::getgrgid(::getgid());
    return g ? g->gr_name : "nogroup";
}

} // namespace

PrivateCups::PrivateCups()
{
    // Each early return sets m_whyNot and leaves m_pid unset, so the destructor has nothing to
    // stop.
    if (::access(kCupsd, X_OK) != 0) {
        m_whyNot = std::string(kCupsd) + " is not installed (package cups-daemon)";
        return;
    }
    const std::string root = m_root.path().string();
    // A path filling sun_path would lose its last byte in Answers, so it must stay below the size
    // to leave room for the NUL.
    if (Server().size() >= sizeof(sockaddr_un::sun_path)) {
        m_whyNot = "the temporary folder's path is too long for a domain socket: " + Server();
        return;
    }
    // Every folder the two configuration files name is made before cupsd reads them.
    for (const char* folder : {"conf", "state", "cache", "spool", "log", "tmp", "bin/backend", "bin/filter"})
        fs::create_directories(m_root.path() / folder);
    // cupsd listens only on the domain socket, without browsing, web interface or authentication,
    // and allows every request. AccessLogLevel all puts each request into access_log, where
    // Requests counts them.
    WriteText(root + "/conf/cupsd.conf", "Listen " + Server() +
                                             "\n"
                                             "Browsing No\n"
                                             "WebInterface No\n"
                                             "DefaultAuthType None\n"
                                             "LogLevel warn\n"
                                             "AccessLogLevel all\n"
                                             "<Location />\n"
                                             "  Order allow,deny\n"
                                             "  Allow all\n"
                                             "</Location>\n");
    // cupsd's state, cache, spool, temporary files, backends and logs all lie under the temporary
    // root; only DataDir is the system's.
    WriteText(root + "/conf/cups-files.conf",
              "ServerRoot " + root + "/conf\nStateDir " + root + "/state\nCacheDir " + root +
                  "/cache\nRequestRoot " + root + "/spool\nTempDir " + root + "/tmp\nServerBin " + root +
                  "/bin\nDataDir /usr/share/cups\nAccessLog " + root + "/log/access_log\nErrorLog " + root +
                  "/log/error_log\nPageLog " + root + "/log/page_log\nPrintcap " + root +
                  "/state/printcap\nSystemGroup " + GroupName() + "\n");
    const fs::perms executable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
    // The socket and snmp schemes get the stub: it exits 0 when called without arguments, as in
    // the device query, and otherwise reads and discards the job.
    for (const char* scheme : {"socket", "snmp"})
        WriteText(root + "/bin/backend/" + scheme, kStubBackend, executable);

    const pid_t pid = ::fork();
    if (pid < 0) {
        m_whyNot = std::string("fork: ") + std::strerror(errno);
        return;
    }
    // With -f cupsd stays in the foreground, so this pid is cupsd itself and can be waited for and
    // killed.
    if (pid == 0) {
        ::setpgid(0, 0);
        const int log = ::open((root + "/log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        const std::string conf = root + "/conf/cupsd.conf";
        const std::string files = root + "/conf/cups-files.conf";
        ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    // Polls every 20 ms for up to 10 s. If cupsd exits early, its output and error log become the
    // reason. It counts as ready only when the socket accepts and lpstat -r succeeds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            std::ifstream out(root + "/log/cupsd.out");
            m_whyNot =
                "cupsd ended at start: " + std::string(std::istreambuf_iterator<char>(out), {}) + ErrorLog();
            return;
        }
        if (Answers(Server()) && Client({"lpstat", "-r"}) == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the server is killed and reaped, and m_pid goes back to -1 so that the destructor
    // does nothing.
    m_whyNot = "cupsd did not answer within 10 s: " + ErrorLog();
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

PrivateCups::~PrivateCups()
{
    if (m_pid <= 0)
        return;
    // Everything it holds lies in the temporary folder, so there is nothing to shut down cleanly.
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
}

// Runs a CUPS client pointed at this server through CUPS_SERVER. stdout and stderr share one pipe,
// which is read to its end before the wait, so a client that writes much cannot block on a full
// pipe.
int PrivateCups::Client(const std::vector<std::string>& arguments, std::string* output) const
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd client; the copies dup2 makes on 1 and 2 do
    // not carry the flag, so the client keeps those.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    const std::string server = Server();
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        ::setenv("CUPS_SERVER", server.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // A read interrupted by a signal is retried; end of file or any other error ends the loop.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = text;
    // A client ended by a signal gives -1; one whose exec failed gives 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateCups::AddQueue(const std::string& name, const std::string& ppd, const std::string& device,
                           std::string* output)
{
    std::string text;
    // Success needs lpadmin to exit with 0 and lpstat -v to list the queue; output receives both
    // commands' text.
    const int status = Client({"lpadmin", "-p", name, "-E", "-v", device, "-P", ppd}, &text);
    std::string listed;
    const bool exists =
        Client({"lpstat", "-v", name}, &listed) == 0 && listed.find(name) != std::string::npos;
    if (output)
        *output = text + listed;
    return status == 0 && exists;
}

bool PrivateCups::RemoveQueue(const std::string& name)
{
    return Client({"lpadmin", "-x", name}) == 0;
}

// Counts access_log lines that hold the operation between spaces, such as " CUPS-Get-Printers "; a
// line counts once, however often the word appears. A missing log gives 0.
int PrivateCups::Requests(const std::string& operation) const
{
    std::ifstream log(m_root.file("log/access_log"));
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find(" " + operation + " ") != std::string::npos;
    return count;
}

// Empty while the error log does not exist.
std::string PrivateCups::ErrorLog() const
{
    std::ifstream log(m_root.file("log/error_log"));
    return std::string(std::istreambuf_iterator<char>(log), {});
}

std::string PrivateCups::DriverPpd(const std::string& model)
{
    std::string name = "orvan-" + model;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return c == ' ' ? '-' : static_cast<char>(std::tolower(c)); });
    return std::string(TALLYWICK_BINARY_DIR) + "/driver/ppd/" + name + ".ppd";
}

} // namespace tallywick::test
