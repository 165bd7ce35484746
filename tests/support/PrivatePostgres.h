// A PostgreSQL server of the test program's own: made with initdb in a temporary folder, listening only on a
// Unix socket there (no TCP port, so parallel test programs never collide and the machine's own cluster is
// never touched), trust authentication for the role "tallywick", reached through the PostgreSQL ODBC driver
// (named by its library's path).
// One server serves a whole test program; each test takes a fresh database of its own from it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tallywick::test
{

class PrivatePostgres
{
public:
    // The program's server, started on first use (about a second) and stopped at the program's end, also when
    // the program is ended by a signal or killed: a watcher stops it once the program's process is gone.
    static PrivatePostgres& Shared();

    // Starts a server in a new temporary folder; Running() says whether it answered, WhyNot() why not.
    PrivatePostgres();
    // Stops the server (fast shutdown) and removes its folder.
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    bool Running() const { return m_running; }
    const std::string& WhyNot() const { return m_whyNot; }
    // The folder that holds the socket (what psqlODBC's Servername and psql's -h name).
    const std::string& SocketFolder() const { return m_folder; }

    // A new empty database; its name in name when given. The ODBC connection string for it, empty on failure.
    std::string NewDatabase(std::string* name = nullptr);
    // The ODBC connection string of a database of this server.
    std::string ConnectionString(const std::string& database) const;
    // Runs SQL with psql in a database; psql's exit code (0 on success), its output (unaligned, tuples only,
    // "|" between fields) in output.
    int Psql(const std::string& database, const std::string& sql, std::string* output = nullptr) const;

    // Stops the server (fast shutdown; connections are cut) and starts it again on the same data, for tests
    // of a server that goes away. True when it did what was asked.
    bool Stop();
    bool Start();

private:
    // Runs a server program (initdb, pg_ctl) as the unprivileged user when the tests run as root.
    int RunServerProgram(const std::vector<std::string>& arguments, std::string* output) const;

    std::string m_folder;
    std::string m_driver;
    bool m_running = false;
    bool m_made = false;
    std::string m_whyNot;
    int m_databases = 0;
    pid_t m_watcher = -1;
};

} // namespace tallywick::test
