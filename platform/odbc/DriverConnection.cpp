// Opening and closing the database file of a connection.
#include "platform/odbc/DriverConnection.h"

#include "platform/odbc/DriverStatement.h"

#include <odbcinst.h>
#include <sys/stat.h>

#include <cstdlib>

namespace tallywick::platform::odbc {

namespace {

const char* const kPrefix = "[Tallywick][SQLite]";

// A value of the data source's entry in odbc.ini; empty when the entry or key is missing.
std::string DataSourceValue(const std::string& dataSource, const char* key)
{
    if (dataSource.empty())
        return {};
    char buffer[4096] = {};
    const int n = SQLGetPrivateProfileString(dataSource.c_str(), key, "", buffer, sizeof buffer, "odbc.ini");
    return n > 0 ? std::string(buffer) : std::string();
}

// Waits for a busy file in short steps up to the connection's timeout. SQLite's own timeout sleeps up to 100 ms
// between tries, which lets a connection that writes again and again keep a reader out for the whole wait.
int WaitWhileBusy(void* context, int tries)
{
    const auto* connection = static_cast<const DriverConnection*>(context);
    constexpr int kStepMicroseconds = 2000;
    if (static_cast<long long>(tries) * kStepMicroseconds >= connection->busyTimeoutMs * 1000LL)
        return 0;
    sqlite3_sleep(kStepMicroseconds / 1000);
    return 1;
}

} // namespace

const char* StateForSqliteCode(int code, bool whilePreparing, const std::string& message)
{
    // SQLite tells a missing or doubled table, index or column only by its message.
    static const std::pair<const char*, const char*> kPreparing[] = {
        {"no such table", "42S02"},   {"no such column", "42S22"},       {"no such index", "42S12"},
        {"no such view", "42S02"},    {"duplicate column name", "42S21"},
    };
    if (whilePreparing && (code & 0xff) == SQLITE_ERROR) {
        for (const auto& [start, state] : kPreparing) {
            if (message.rfind(start, 0) == 0)
                return state;
        }
        if (message.find(" has no column named ") != std::string::npos)
            return "42S22";
        const bool exists = message.find("already exists") != std::string::npos;
        if (exists && message.rfind("index ", 0) == 0)
            return "42S11";
        if (exists || message.rfind("there is already another table", 0) == 0)
            return "42S01";
    }
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
        return "23000";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "HYT00";
    case SQLITE_ERROR:
        return whilePreparing ? "42000" : "HY000";
    default:
        return "HY000";
    }
}

DriverConnection::~DriverConnection() { Disconnect(); }

SQLRETURN DriverConnection::SqliteError(DriverHandle* on, int code, bool whilePreparing) const
{
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const int native = db ? sqlite3_extended_errcode(db) : code;
    on->diagnostics.Add(StateForSqliteCode(native ? native : code, whilePreparing, text), native ? native : code,
                        std::string(kPrefix) + text);
    return SQL_ERROR;
}

SQLRETURN DriverConnection::Connect(const ConnectionString& settings, std::string* completed)
{
    if (db) {
        diagnostics.Add("08002", 0, "[Tallywick][ODBC]Connection already open");
        return SQL_ERROR;
    }
    dataSource = settings.Get("DSN");
    bool found = false;
    path = settings.Get("DBQ", &found);
    if (!found || path.empty())
        path = DataSourceValue(dataSource, "DBQ");
    std::string timeout = settings.Get("Timeout", &found);
    if (!found)
        timeout = DataSourceValue(dataSource, "Timeout");
    if (!timeout.empty())
        busyTimeoutMs = std::atoi(timeout.c_str());

    if (path.empty()) {
        diagnostics.Add("08001", 0, "[Tallywick][ODBC]No database file: the connection string has no DBQ");
        return SQL_ERROR;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        diagnostics.Add("08001", 0, "[Tallywick][ODBC]Database file not found: " + path);
        return SQL_ERROR;
    }
    if (!S_ISREG(info.st_mode)) {
        diagnostics.Add("08001", 0, "[Tallywick][ODBC]Not a database file: " + path);
        return SQL_ERROR;
    }

    // Never SQLITE_OPEN_CREATE: a connection must not make a file that nobody asked for.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(db, WaitWhileBusy, this);
        // SQLite reads the header only on first use: make it do so now, so that a file that is not a database
        // is refused here and not at the first statement.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        std::string why;
        if ((rc & 0xff) == SQLITE_NOTADB)
            why = "File is not an SQLite database: " + path;
        else if ((rc & 0xff) == SQLITE_CORRUPT)
            why = "Database file is damaged: " + path;
        else
            why = std::string(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ": " + path;
        diagnostics.Add((rc & 0xff) == SQLITE_BUSY ? "HYT00" : "08004", rc, std::string(kPrefix) + why);
        sqlite3_close_v2(db);
        db = nullptr;
        return SQL_ERROR;
    }
    if (completed) {
        *completed = dataSource.empty() ? "" : "DSN=" + dataSource + ";";
        *completed += "DBQ={" + path + "};";
    }
    return SQL_SUCCESS;
}

void DriverConnection::Disconnect()
{
    // Every prepared statement ends before the file is closed.
    for (DriverStatement* s : statements)
        s->Unprepare();
    if (db) {
        // Anything left open without a commit is undone, as a closing connection does.
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

bool DriverConnection::BeginIfManual(DriverHandle* on)
{
    if (autoCommit || !db || !sqlite3_get_autocommit(db))
        return true;
    const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        SqliteError(on, rc, false);
        return false;
    }
    return true;
}

} // namespace tallywick::platform::odbc
