// The job store on a PostgreSQL server, shared by several collectors and desks: the machine-wide setting
// that names it (an ODBC connection string in the installation's "Setting.ini", section "Store", key
// "Server"; empty keeps the job log files), our own schema on it (made and upgraded on connect, one version
// after another in one transaction), the texts and values a job is stored with, and whether the server can
// be reached just now (after a failure the next tries wait longer and longer, and the failure and the
// recovery are each logged once).
#pragma once

#include "store/CMDBFileAccess.h"
#include "store/JobLogPrinter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallywick::store
{

class JobStoreServer
{
public:
    static constexpr const char* kSection = "Store";
    static constexpr const char* kServerKey = "Server";
    // The version of the schema this program makes and reads.
    static constexpr int kSchemaVersion = 1;

    // The connection string in force: the override when one is set, else the installation's setting; empty
    // for the job log files.
    static std::string ConnectionString();
    // The setting in the settings file at settingIniPath.
    static std::string ReadSetting(const std::string& settingIniPath);
    // Replaces the setting for this process (the command line's --store, tests); nullopt reads it again.
    static void SetOverride(std::optional<std::string> connectionString);
    // How long a collector's hold on a printer lasts without being renewed (key "LeaseSeconds" of the same
    // section, 10 to 86400; kDefaultLeaseSeconds otherwise): after that another collector takes the printer
    // over. Each visit renews it; it must outlast the longest time between two visits.
    static constexpr int kDefaultLeaseSeconds = 900;
    static int LeaseSeconds();
    static int ReadLeaseSeconds(const std::string& settingIniPath);
    // This process's name as a collector: "<host>:<process id>".
    static std::string CollectorName();
    // The connection string with the values of its password keys (PWD, Password) replaced by "***", for any
    // message that names the store.
    static std::string Masked(const std::string& connectionString);

    // The connection string for reading lists: psqlODBC holds a whole result in memory unless it fetches it
    // through a cursor, so "UseDeclareFetch=1" (and "Fetch=kReadingFetchRows" rows at a time) is added when
    // the string does not set UseDeclareFetch (or its short form B6) itself; a value the user set is kept.
    static std::string ReadingConnectionString(const std::string& connectionString);
    static constexpr int kReadingFetchRows = 10000;

    // Connects database to the server and makes or upgrades the schema (once per connection string and
    // process: a schema found current is not asked for again, so a visit costs no round trips for it). 0
    // (logged once while the server stays unreachable) when it cannot connect, during the wait after a
    // failure, or when the schema is of a newer program.
    // The connection is taken from the idle ones of this connection string (ServerConnectionPool) when one
    // still answers, and goes back there at database.CloseAll; one that no longer answers (the server was
    // restarted, or ended it) is closed and passed over without counting as a failure.
    static int Connect(CMDBFileAccess& database, const std::string& connectionString);
    // Makes or upgrades the schema on a connected database; false (logged) on failure.
    static bool EnsureSchema(CMDBFileAccess& database);

    // The server's state as this process sees it.
    static bool Reachable();
    // Notes a lost connection: the first one after the server was reachable is logged, with message.
    static void NoteLost(const std::string& message);
    // The clock of the waits between tries and of the idle connections' time, in milliseconds (a steady clock
    // by default); tests set their own.
    static void SetClock(std::function<int64_t()> clock);
    // The wait after the last failure; 0 while the server is reachable.
    static int64_t CurrentWaitMs();
    // Forgets failures and waits, and the schemas found current, and closes the idle connections (tests, and a
    // user's own retry).
    static void ResetLink();
    // The wait after the first failure, and the longest wait.
    static constexpr int64_t kFirstWaitMs = 1000;
    static constexpr int64_t kLongestWaitMs = 60000;

    // The timestamp text ("2024-03-05 10:20:30") of a stored time text ("24/03/05 10:20:30"); nullopt when
    // the text is no real time.
    static std::optional<std::string> TimestampOf(const std::string& stored);
    // The number a value text starts with ("12.5" of "12.5 ml"); nullopt when it starts with none.
    static std::optional<std::string> NumberOf(const std::string& text);
    // text as the server holds it: UTF-8, each byte that is not part of a well-formed character (a document
    // name in another code page) written as U+FFFD, as the JSON exports write it.
    static std::string Utf8(const std::string& text);
    // A PostgreSQL array literal of texts (NULL for nullopt), each made Utf8.
    static std::string ArrayLiteral(const std::vector<std::optional<std::string>>& elements);
    // An SQL identifier in double quotes.
    static std::string Identifier(const std::string& name);
};

} // namespace tallywick::store
