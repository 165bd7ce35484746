// `tallyctl collect`: the monitor worker for the watched printers of the installation's settings, without
// windows. It refuses to start while another collector (the program or another `tallyctl collect`) works the
// same job logs, prints status notices and database errors as lines, stores serial numbers as the program
// does, keeps the printers' status in the installation's state file for `tallyctl printers`, runs the alerts
// and the alert command as the program does, picks up changed watch settings, and stops cleanly on SIGTERM or
// SIGINT once the visit under way has stored what it fetched.
#pragma once

#include "comm/MonitorClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace tallywick::tools
{

class Collector
{
public:
    // The description written into the collector lock.
    static constexpr const char* kLockDescription = "tallyctl collect";

    // Status lines go to err; with printJobs each newly stored job is printed as one line on out.
    Collector(std::string installationFolder, std::ostream& out, std::ostream& err, bool printJobs);

    // Test seams: the worker's clock and reply timeout; how often the watch settings and new jobs are looked
    // at (milliseconds of real time).
    void SetClock(std::shared_ptr<comm::MonitorClock> clock) { m_clock = std::move(clock); }
    void SetReplyTimeout(int milliseconds) { m_replyTimeoutMs = milliseconds; }
    void SetPollInterval(int milliseconds) { m_pollMs = milliseconds; }
    // The clock (seconds since the epoch) of the status records and the alerts' rate limit.
    void SetWallClock(std::function<std::int64_t()> clock) { m_wallClock = std::move(clock); }

    // Collects until SIGTERM or SIGINT (or RequestStop). 0 after a clean stop; 1 when another collector runs
    // or the printers cannot be read.
    int Run();
    // Async-signal-safe: asks the running collector to stop.
    static void RequestStop();

private:
    std::string m_folder;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_printJobs;
    std::shared_ptr<comm::MonitorClock> m_clock;
    int m_replyTimeoutMs = 0;
    int m_pollMs = 1000;
    std::function<std::int64_t()> m_wallClock;
};

} // namespace tallywick::tools
