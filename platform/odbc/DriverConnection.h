// One connection of the driver: one SQLite database file, named by DBQ, opened without ever creating it.
#pragma once

#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/DriverHandle.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace tallywick::platform::odbc {

struct DriverStatement;

struct DriverConnection : DriverHandle {
    explicit DriverConnection(DriverEnvironment* e) : DriverHandle(HandleKind::Connection), environment(e) {}
    ~DriverConnection();

    // Opens the file that DBQ names (in the string, else in the data source's entry). Fails with 08001 when
    // there is no DBQ, the file is missing or is not a regular file, and with 08004 when SQLite cannot use it
    // (not a database, damaged). Never creates a file. Writes the completed connection string to completed.
    SQLRETURN Connect(const ConnectionString& settings, std::string* completed);
    void Disconnect();
    // Adds a diagnostic for an SQLite failure and returns SQL_ERROR.
    SQLRETURN SqliteError(DriverHandle* on, int code, bool whilePreparing) const;
    // Opens a transaction when auto-commit is off and none is open.
    bool BeginIfManual(DriverHandle* on);

    DriverEnvironment* environment;
    sqlite3* db = nullptr;
    std::string dataSource;
    std::string path;
    bool readOnly = false;
    bool autoCommit = true;
    int busyTimeoutMs = 2000;
    std::vector<DriverStatement*> statements;
};

// The SQLSTATE that a failed SQLite call is reported with: 23000 for a broken constraint; for a statement that
// cannot be prepared 42S02 (no such table), 42S22 (no such column), 42S01 (table exists), 42S11 and 42S12 (index
// exists, no such index), 42S21 (column exists), else 42000; HYT00 for a lock that did not come free in time,
// HY000 otherwise. message is SQLite's text of the error.
const char* StateForSqliteCode(int code, bool whilePreparing, const std::string& message);

} // namespace tallywick::platform::odbc
