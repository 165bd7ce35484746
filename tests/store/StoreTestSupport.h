// What the store's tests share: a captured diagnostic log, a clean error state, the data source registration and
// a database file made from the template.
#pragma once

#include "OdbcSandbox.h"
#include "store/JobLogPrinter.h"
#include "TempDir.h"

#include <mutex>
#include <string>
#include <vector>

namespace tallywick::test {

struct LoggedLine {
    std::string unit;
    long position;
    std::string message;
};

class StoreTestBase {
public:
    StoreTestBase();
    ~StoreTestBase();

    // A copy of the built template at name inside the test's folder.
    std::string CopyTemplate(const std::string& name) const;
    // Registers "Tallywick" with a short lock wait (Timeout, in ms) so that lock tests end quickly.
    static void RegisterDataSource(int timeoutMs = 300);
    // Runs SQL straight through SQLite, to set up or inspect a file behind the driver's back.
    static bool Sqlite(const std::string& path, const std::string& sql);

    // Whether the tests run against the job store server (TALLYWICK_TEST_STORE=server): the base then gives
    // each test a fresh database on the test program's private PostgreSQL server and sets it as the store.
    static bool ServerStore();
    // The store's connection string of this test's database; empty for the files.
    const std::string& ServerConnection() const { return m_server; }
    // Copies a job log file made behind the store's back into the server when the tests run against it, so
    // that the readers find on the server what the file holds. True when done or not needed.
    bool Publish(const std::string& model, const std::string& serial, const store::JobLogPrinter& printer,
                 const std::string& path);

    TempDir dir;
    std::mutex loggedLock; // store objects on other threads log too
    std::vector<LoggedLine> logged;

private:
    std::string m_server;
};

} // namespace tallywick::test
