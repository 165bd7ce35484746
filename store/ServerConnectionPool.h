// Idle connections to the job store server, kept between visits so that a round of printers does not connect
// once per printer (a connect costs a round trip to the server and its authentication, tens of milliseconds).
// A connection is taken by one log at a time, so two threads never use one at once, and given back clean (no
// transaction left open, autocommit on, no session view) or closed when it is not. Connections idle longer
// than kIdleLimitMs, and the oldest beyond kMostIdle, are closed; the rest are closed at the process's end.
#pragma once

#include <sql.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tallywick::store
{

class ServerConnectionPool
{
public:
    struct Handles {
        SQLHENV environment = SQL_NULL_HENV;
        SQLHDBC connection = SQL_NULL_HDBC;
        bool Empty() const { return connection == SQL_NULL_HDBC; }
    };
    // The most recently given idle connection of connectionString, or none (Empty).
    static Handles Take(const std::string& connectionString);
    // Keeps a connected, clean connection for a later Take of the same connection string (closed instead once
    // the process is ending).
    static void Give(const std::string& connectionString, Handles handles);
    // Closes every idle connection (a setting that changed, a user's retry, tests).
    static void CloseIdle();
    // The idle connections kept just now.
    static size_t IdleCount();
    // The clock of the idle times, in milliseconds (a steady clock by default); tests set their own.
    static void SetClock(std::function<int64_t()> clock);

    // As many idle connections as the default number of visit lanes: one per lane of a collector.
    static constexpr size_t kMostIdle = 32;
    // Longer than the collection interval, so that each lane keeps its connection from round to round.
    static constexpr int64_t kIdleLimitMs = 600000;
};

} // namespace tallywick::store
