// What the store's tests share: a captured diagnostic log, a clean error state, the data source registration and
// a database file made from the template.
#pragma once

#include "OdbcSandbox.h"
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

    TempDir dir;
    std::mutex loggedLock; // store objects on other threads log too
    std::vector<LoggedLine> logged;
};

} // namespace tallywick::test
