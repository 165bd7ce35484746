// The alert command: a program the installation names (a machine setting), run for each alert with the
// printer, the kind and the text as its three arguments, never through a shell, so that a shop can send mail
// or a chat message. It runs on a thread of its own, one command at a time, each for at most a set time;
// what it writes and how it ended go to the diagnostic log. The worker only queues the alert.
#pragma once

#include "comm/Alert.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace tallywick::comm
{

class AlertCommand : public AlertSink
{
public:
    static constexpr int kDefaultTimeoutMs = 60000;
    // Alerts waiting beyond this many are dropped (and said so in the log): a command that hangs every time
    // must not make the queue grow without end.
    static constexpr size_t kMostWaiting = 100;
    // After the time is up the command is asked to end (SIGTERM), and after this much more it is killed.
    static constexpr int kKillGraceMs = 2000;
    static constexpr long kLogPosition = 351;

    // Where the command's output lines and its end are told; the diagnostic log by default.
    using Logger = std::function<void(const std::string& line)>;

    explicit AlertCommand(std::string program, int timeoutMs = kDefaultTimeoutMs);
    // Ends a command under way (SIGTERM, then SIGKILL after kKillGraceMs) and drops the alerts waiting.
    ~AlertCommand() override;
    AlertCommand(const AlertCommand&) = delete;
    AlertCommand& operator=(const AlertCommand&) = delete;

    const std::string& Program() const { return m_program; }
    void SetLogger(Logger logger);
    void Deliver(const Alert& alert) override;
    // Commands started and finished (ended, timed out or failed to start) so far; for tests.
    int Finished() const;
    // Waits until nothing is queued or running, at most timeoutMs; for tests and for an orderly end.
    bool WaitIdle(int timeoutMs);

private:
    void Run();
    void RunOne(const Alert& alert);
    void Log(const std::string& line);
    bool StopAsked() const;

    std::string m_program;
    int m_timeoutMs;
    Logger m_logger;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Alert> m_waiting;
    bool m_busy = false;
    bool m_stop = false;
    int m_finished = 0;
    // Written when the thread must stop waiting on the command at once.
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace tallywick::comm
