// Running the alert command.
#include "comm/AlertCommand.h"

#include "app/CLog.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The command inherits the collector's environment through this, passed as the last argument of
// posix_spawn.
extern char** environ;

namespace tallywick::comm
{

namespace
{

using Clock = std::chrono::steady_clock;

// Clamped at zero so that poll never receives a negative timeout, which it would take as waiting
// without end.
int MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Turns a waitpid status into words: the exit code for a normal end, the signal number for a
// killed one, plain "ended" otherwise.
std::string EndText(int status)
{
    if (WIFEXITED(status))
        return "ended with exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

} // namespace

AlertCommand::AlertCommand(std::string program, int timeoutMs)
    : m_program(std::move(program)), m_timeoutMs(timeoutMs)
{
    // Non-blocking so the destructor's single write can never hang; if the pipe cannot be made
    // both ends stay -1 and RunOne polls only the command's output, so a stop is then noticed only
    // after that output loop ends.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    // Started last, after the pipe and every member the thread reads have been set.
    m_thread = std::thread([this] { Run(); });
}

AlertCommand::~AlertCommand()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        // Under the lock, so Run takes no further alert after this and Deliver refuses new ones.
        m_waiting.clear();
    }
    m_changed.notify_all();
    // The byte is never read, so poll in a running RunOne sees the wake end readable at once.
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
    // Joined before the wake pipe is closed, because RunOne may still be polling m_wake[0].
    if (m_thread.joinable())
        m_thread.join();
    for (const int fd : m_wake)
        if (fd >= 0)
            ::close(fd);
}

void AlertCommand::SetLogger(Logger logger)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_logger = std::move(logger);
}

// The logger is copied under the lock and called outside it, so a slow logger never holds m_lock
// and SetLogger may replace it meanwhile.
void AlertCommand::Log(const std::string& line)
{
    Logger logger;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        logger = m_logger;
    }
    if (logger)
        logger(line);
    else if (app::CLog* log = app::CLog::Program())
        log->Write("Tallywick", kLogPosition, line, true);
}

void AlertCommand::Deliver(const Alert& alert)
{
    bool dropped = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // After the destructor began, alerts are dropped without a word.
        if (m_stop)
            return;
        // When the queue is full the newest alert is the one dropped; those already waiting keep
        // their order.
        if (m_waiting.size() >= kMostWaiting)
            dropped = true;
        else
            m_waiting.push_back(alert);
    }
    if (dropped)
        Log("alert command: " + std::to_string(kMostWaiting) + " alerts wait already; not run for \"" +
            alert.text + "\"");
    else
        m_changed.notify_all();
}

// Counts every alert Run took, whether its command exited, was killed or could not be started.
int AlertCommand::Finished() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_finished;
}

bool AlertCommand::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // Run notifies m_changed after clearing m_busy, which wakes this; false means work was still
    // queued or running at the timeout.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_waiting.empty() && !m_busy; });
}

bool AlertCommand::StopAsked() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stop;
}

void AlertCommand::Run()
{
    for (;;) {
        Alert alert;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_stop)
                return;
            alert = std::move(m_waiting.front());
            m_waiting.pop_front();
            // Set in the same locked step as the pop, so WaitIdle never sees an empty queue while
            // an alert is taken but not yet run.
            m_busy = true;
        }
        RunOne(alert);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_busy = false;
            ++m_finished;
        }
        m_changed.notify_all();
    }
}

void AlertCommand::RunOne(const Alert& alert)
{
    const std::string kind = AlertKindName(alert.kind, alert.ended);
    // Close-on-exec keeps the read end out of the child; the write end reaches it only through the
    // dup2 onto 1 and 2.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        Log("alert command " + m_program + ": no pipe: " + std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input from /dev/null, so the command cannot read the collector's own input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // Its own process group, so that the end reaches whatever the command started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets an empty signal mask and every signal at its default, so signals blocked or
    // ignored in the collector do not carry over and the SIGTERM below can take effect.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Passed as separate arguments with no shell; argv points into arguments, which must outlive
    // the posix_spawn call.
    std::vector<std::string> arguments = {m_program, alert.printer, kind, alert.text};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn does no PATH search, so m_program must be a path; it returns the error number
    // instead of setting errno.
    const int spawned = ::posix_spawn(&child, m_program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        Log("alert command " + m_program + " cannot be started: " + std::strerror(spawned));
        return;
    }

    // Its output, line by line, until it closes the pipe or the time is up; then its end.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeoutMs);
    std::string pending;
    bool open = true;
    bool stopped = false;
    while (open && !stopped && MsLeft(deadline) > 0) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, m_wake[0] >= 0 ? 2 : 1, MsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        // Checked before the output, so a stop wins even when output is also waiting.
        if (m_wake[0] >= 0 && (fds[1].revents & POLLIN)) {
            stopped = true;
            break;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[1024];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            // Zero is end of file; a read error is treated the same way, as a closed pipe.
            if (got <= 0) {
                open = false;
            } else {
                pending.append(buffer, static_cast<size_t>(got));
                // Each complete line is logged on its own: "a\nb" logs "a" and keeps "b" for the
                // next read.
                for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                    Log("alert command " + m_program + ": " + pending.substr(0, end));
                // A command that writes without line breaks still has its text logged, in pieces.
                if (pending.size() > 4096) {
                    Log("alert command " + m_program + ": " + pending);
                    pending.clear();
                }
            }
        }
    }
    ::close(out[0]);
    if (!pending.empty())
        Log("alert command " + m_program + ": " + pending);

    int status = 0;
    // Zero means still running: taken as such without asking when the loop ended with the pipe
    // open and no stop, otherwise one waitpid that does not block.
    pid_t done = open && !stopped ? 0 : ::waitpid(child, &status, WNOHANG);
    if (done == 0 && !stopped && !open) {
        // Output closed: wait for the end for what is left of the time.
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && MsLeft(deadline) > 0 && !StopAsked())
            ::usleep(10000);
        // A stop counts only if the command still runs; if time simply ran out, the message below
        // speaks of the timeout.
        stopped = done == 0 && StopAsked();
    }
    if (done == 0) {
        ::kill(-child, SIGTERM);
        const auto grace = Clock::now() + std::chrono::milliseconds(kKillGraceMs);
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && MsLeft(grace) > 0)
            ::usleep(10000);
        if (done == 0) {
            ::kill(-child, SIGKILL);
            // After SIGKILL a blocking wait reaps the child.
            done = ::waitpid(child, &status, 0);
        }
        Log("alert command " + m_program + " (" + kind + " " + alert.printer + ") " +
            (stopped ? "ended as the collector stops"
                     : "ran longer than " + std::to_string(m_timeoutMs) + " ms and was ended"));
        return;
    }
    if (done < 0) {
        Log("alert command " + m_program + ": its end cannot be known: " + std::strerror(errno));
        return;
    }
    // A signal or a non-zero exit code counts as failure.
    const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    Log("alert command " + m_program + " (" + kind + " " + alert.printer + ") " + EndText(status) +
        (failed ? ": failed" : ""));
}

} // namespace tallywick::comm
