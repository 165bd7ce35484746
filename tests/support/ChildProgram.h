// Runs a program of ours (or a tool such as xdotool) as a child of the test, with an environment of the
// test's choosing and its output in a file: signals, bounded waits for its end, and always gone at the end.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::test
{

class ChildProgram
{
public:
    // The test's own environment with these variables set (a value) or removed (std::nullopt).
    using Environment = std::map<std::string, std::optional<std::string>>;

    // Starts arguments[0] (searched on PATH when it has no "/"); stdout and stderr go to outputFile (or are
    // dropped when it is empty). Started() says whether the process could be made.
    ChildProgram(const std::vector<std::string>& arguments, const Environment& environment,
                 const std::string& outputFile = "");
    // Kills a child that still runs.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return m_pid > 0 || m_ended; }
    pid_t Pid() const { return m_pid; }
    bool Running();
    bool Signal(int signal) const;
    // Waits up to ms for the end: the exit code, 128 + the signal that ended it, or nullopt while it runs.
    std::optional<int> WaitExit(int ms);
    // What the child wrote so far (the output file).
    std::string Output() const;

    // Runs a short command to its end (at most timeoutMs; killed after that): its exit code (-1 when it could
    // not run or had to be killed), its output in output.
    static int Run(const std::vector<std::string>& arguments, const Environment& environment,
                   std::string* output = nullptr, int timeoutMs = 20000);
    // Whether a program is on PATH.
    static bool OnPath(const std::string& program);

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = -1;
    std::string m_outputFile;
};

} // namespace tallywick::test
