// Making, starting and stopping the test program's own PostgreSQL server.
#include "PrivatePostgres.h"

#include "ChildProgram.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace tallywick::test
{

namespace
{

namespace fs = std::filesystem;

// The newest installed server's programs (Debian keeps them off PATH, one folder per major version).
std::string ServerBin()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (fs::exists(entry.path() / "bin" / "initdb", ec))
            found.push_back((entry.path() / "bin").string());
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return std::atoi(fs::path(a).parent_path().filename().c_str()) <
               std::atoi(fs::path(b).parent_path().filename().c_str());
    });
    return found.empty() ? std::string() : found.back();
}

// The PostgreSQL ODBC driver's library, named by path in the connection strings: the tests point the driver
// manager at a registration of their own, which lists only our driver.
std::string DriverLibrary()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
        const fs::path library = entry.path() / "odbc" / "psqlodbcw.so";
        if (fs::exists(library, ec))
            return library.string();
    }
    return {};
}

// Stops the server once the test program's process has gone, however it ended; ended itself when the
// program stops the server on its own.
pid_t StartWatcher(const std::string& bin, const std::string& folder, bool asNobody)
{
    const std::string runAs = asNobody ? "runuser -u nobody -- " : "";
    const std::string script = "while kill -0 " + std::to_string(::getpid()) +
                               " 2>/dev/null; do sleep 1; done; cd /; " + runAs + "'" + bin +
                               "/pg_ctl' -D '" + folder +
                               "/data' stop -m immediate >/dev/null 2>&1; rm -rf '" + folder + "'";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        for (int fd = 0; fd < 1024; ++fd)
            ::close(fd);
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

} // namespace

PrivatePostgres& PrivatePostgres::Shared()
{
    static PrivatePostgres server;
    return server;
}

PrivatePostgres::PrivatePostgres()
{
    const std::string bin = ServerBin();
    if (bin.empty()) {
        m_whyNot = "no PostgreSQL server is installed (package postgresql)";
        return;
    }
    m_driver = DriverLibrary();
    if (m_driver.empty()) {
        m_whyNot = "the PostgreSQL ODBC driver is not installed (package odbc-postgresql)";
        return;
    }
    // In /tmp itself: the socket's path must stay short, and the server's user must reach the folder.
    char pattern[] = "/tmp/tallywick-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        m_whyNot = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    m_folder = pattern;
    m_made = true;
    ::chmod(m_folder.c_str(), 0777);
    std::string output;
    if (RunServerProgram({bin + "/initdb", "-D", m_folder + "/data", "-U", "tallywick", "--auth=trust",
                          "--no-sync", "-E", "UTF8", "--locale=C.UTF-8"},
                         &output) != 0) {
        m_whyNot = "initdb failed: " + output;
        return;
    }
    m_watcher = StartWatcher(bin, m_folder, ::geteuid() == 0);
    m_running = Start();
}

PrivatePostgres::~PrivatePostgres()
{
    if (m_running)
        Stop();
    if (m_watcher > 0) {
        ::kill(-m_watcher, SIGKILL);
        ::kill(m_watcher, SIGKILL);
        ::waitpid(m_watcher, nullptr, 0);
    }
    if (m_made) {
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
}

int PrivatePostgres::RunServerProgram(const std::vector<std::string>& arguments, std::string* output) const
{
    // From the server's folder: the unprivileged user may not be able to read the test's working folder.
    std::vector<std::string> command;
    if (::geteuid() == 0)
        command = {"runuser", "-u", "nobody", "--"};
    command.insert(command.end(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", m_folder});
    command.insert(command.end(), arguments.begin(), arguments.end());
    return ChildProgram::Run(command, {}, output, 60000);
}

bool PrivatePostgres::Start()
{
    const std::string bin = ServerBin();
    std::string output;
    // Durability is of no use to a throwaway server; without it a test's writes cost no disc flushes.
    const int rc = RunServerProgram({bin + "/pg_ctl", "-D", m_folder + "/data", "-w", "-t", "60", "-l",
                                     m_folder + "/server.log", "-o",
                                     "-k " + m_folder +
                                         " -c listen_addresses='' -c fsync=off -c full_page_writes=off"
                                         " -c synchronous_commit=off -c max_connections=200",
                                     "start"},
                                    &output);
    if (rc != 0) {
        m_whyNot = "pg_ctl start failed: " + output;
        m_running = false;
        return false;
    }
    m_running = true;
    return true;
}

bool PrivatePostgres::Stop()
{
    std::string output;
    const int rc = RunServerProgram(
        {ServerBin() + "/pg_ctl", "-D", m_folder + "/data", "-w", "stop", "-m", "fast"}, &output);
    if (rc == 0)
        m_running = false;
    return rc == 0;
}

std::string PrivatePostgres::ConnectionString(const std::string& database) const
{
    return "DRIVER={" + m_driver + "};Servername=" + m_folder + ";Database=" + database +
           ";Username=tallywick";
}

int PrivatePostgres::Psql(const std::string& database, const std::string& sql, std::string* output) const
{
    return ChildProgram::Run({ServerBin() + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h",
                              m_folder, "-U", "tallywick", "-d", database, "-c", sql},
                             {}, output, 600000);
}

std::string PrivatePostgres::NewDatabase(std::string* name)
{
    if (!m_running)
        return {};
    const std::string database = "test" + std::to_string(++m_databases);
    std::string output;
    if (Psql("postgres", "CREATE DATABASE " + database, &output) != 0) {
        m_whyNot = "CREATE DATABASE failed: " + output;
        return {};
    }
    if (name)
        *name = database;
    return ConnectionString(database);
}

} // namespace tallywick::test
