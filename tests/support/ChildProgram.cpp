// Child processes for tests: fork and exec with a prepared environment, bounded waits, kill at the end.
#include "ChildProgram.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tallywick::test
{

namespace
{

// A variable is dropped when the text before its first '=' is a name in changes; then each change
// with a value is appended, so std::nullopt only removes. With PATH=/bin, HOME=/h and changes
// {HOME: "/x", LANG: nullopt}, the result is PATH=/bin, HOME=/x.
std::vector<std::string> MakeEnvironment(const ChildProgram::Environment& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (changes.find(name) == changes.end())
            result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value)
            result.push_back(name + "=" + *value);
    return result;
}

} // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& arguments, const Environment& environment,
                           const std::string& outputFile)
    : m_outputFile(outputFile)
{
    // With no arguments no process is made: m_pid stays -1, so Started() is false and every wait
    // gives nullopt.
    if (arguments.empty())
        return;
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> variables = MakeEnvironment(environment);
    // envp and argv point into variables and words, which must stay alive until the exec; the
    // child works on its own copy of them after the fork.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string output = outputFile.empty() ? "/dev/null" : outputFile;

    // The parent's pid is taken before the fork. A parent that died before prctl armed the death
    // signal would not trigger it, and getppid then no longer matches.
    const pid_t parent = ::getpid();
    // A failed fork returns -1 and leaves the object not started; only the child enters the branch
    // below.
    m_pid = ::fork();
    if (m_pid == 0) {
        // A test that dies (a crash, a CTest time-out) takes its children with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        // Output is appended, never truncated, so a file given by the caller keeps what it held
        // before.
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        if (in >= 0)
            ::dup2(in, STDIN_FILENO);
        // The signals a test runner may have set aside come back to their defaults.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

// A child already reaped by WaitExit has m_pid -1 and is left alone; any other is killed and
// reaped so that no zombie remains.
ChildProgram::~ChildProgram()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool ChildProgram::Running()
{
    // WaitExit(0) polls once. A child that never started has no result but m_pid -1, so it counts
    // as not running.
    return !WaitExit(0).has_value() && m_pid > 0;
}

bool ChildProgram::Signal(int signal) const
{
    return m_pid > 0 && ::kill(m_pid, signal) == 0;
}

std::optional<int> ChildProgram::WaitExit(int ms)
{
    // Once reaped, the pid can no longer be waited for, so the stored status is returned at once.
    if (m_ended)
        return m_status;
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_ended = true;
            // A normal exit gives its code; a child ended by a signal gives 128 plus its number,
            // so SIGKILL (9) gives 137.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChildProgram::Output() const
{
    return m_outputFile.empty() ? std::string() : readFile(m_outputFile);
}

int ChildProgram::Run(const std::vector<std::string>& arguments, const Environment& environment,
                      std::string* output, int timeoutMs)
{
    TempDir folder;
    // The child is destroyed before the folder, so a child still running at the timeout is killed
    // and reaped before its output file goes.
    ChildProgram child(arguments, environment, folder.file("output"));
    const std::optional<int> code = child.WaitExit(timeoutMs);
    if (output)
        *output = child.Output();
    // A child that was not started, or that still ran at the timeout, gives -1; one whose exec
    // failed gives 127.
    return code.value_or(-1);
}

bool ChildProgram::OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin:/bin is searched.
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // start may equal folders.size(), so that an empty last entry after a trailing ':' is visited
    // too. Empty entries are skipped by end > start: "/a::/b" tries /a, skips the empty entry,
    // then tries /b.
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace tallywick::test
