// Starts tallywick-printer-sim on a generated fleet and reports how long it takes until every printer is
// listening (all ready lines read), and what the one process then holds: resident memory, descriptors,
// threads.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/printer-sim/FleetMaker.h"

namespace
{

// Returns the number at the start of the "field:" line of /proc/<pid>/status (for "VmRSS:  5120
// kB" that is 5120), or -1 when no line matches.
long StatusField(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

// Counts the entries of /proc/<pid>/fd, that is, the descriptors the process holds open.
long Descriptors(pid_t pid)
{
    long count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

void BM_ServeFleet(benchmark::State& state)
{
    const int printers = static_cast<int>(state.range(0));
    tallywick::tools::FleetPlan plan;
    plan.printers = printers;
    plan.seed = 1;
    plan.firstPort = 0; // any free ports: the benchmark must not fail on a port another program holds
    plan.busyPercent = 20;
    plan.slowPercent = 5;
    plan.garbagePercent = 5;
    // The process id in the name keeps two benchmark runs at once from writing the same fleet
    // file.
    const std::filesystem::path fleet = std::filesystem::temp_directory_path() /
                                        ("tallywick-fleet-bench-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(fleet) << tallywick::tools::FleetMaker::FleetFile(plan);

    // Only the last iteration's figures are kept; they become counters once every iteration is
    // done.
    double rss = 0, fds = 0, threads = 0;
    for (auto _ : state) {
        int out[2];
        // With close-on-exec, the pipe's own descriptors close in the simulator, while its stdout,
        // made by dup2, stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(TALLYWICK_PRINTER_SIM, TALLYWICK_PRINTER_SIM, "--fleet", fleet.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its write end, so read returns 0 once the simulator exits, and the
        // loop ends.
        int lines = 0;
        char buffer[65536];
        // Each printer prints one ready line, so newlines are counted byte by byte: a read may
        // hold several lines or only part of one.
        while (lines < printers) {
            pollfd wait{out[0], POLLIN, 0};
            if (::poll(&wait, 1, 30000) <= 0)
                break;
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                lines += buffer[i] == '\n';
        }
        // The measured time includes fork and exec as well as the start of every printer.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (lines < printers)
            state.SkipWithError("the simulator did not list every printer");
        // Sampled before the kill below, while the simulator still serves its fleet.
        rss = static_cast<double>(StatusField(pid, "VmRSS"));
        fds = static_cast<double>(Descriptors(pid));
        threads = static_cast<double>(StatusField(pid, "Threads"));
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        ::close(out[0]);
    }
    std::filesystem::remove(fleet);
    state.counters["resident_kB"] = rss;
    state.counters["descriptors"] = fds;
    state.counters["threads"] = threads;
}

} // namespace

BENCHMARK(BM_ServeFleet)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
