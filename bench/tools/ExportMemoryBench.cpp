// tallyctl export of 100,000 and 1,000,000 jobs against the sqlite3 shell's CSV of the same rows, in the same
// run: wall time, processor time and peak resident memory of each program, taken from its own usage (wait4),
// and at the end the ratios tallyctl / shell. tallyctl writes the viewer's default columns as CSV and the
// typed JSON lines; the shell writes the viewer's query (every list column, newest first) with -csv. All write
// to /dev/null.
//
// Runs on a copy of the installation in a private folder; the logs are made straight through SQLite with one
// generated INSERT, so that a million rows take seconds.
#include "app/CTallywickApp.h"
#include "bench/support/PrivateInstallation.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogLayout.h"
#include "store/JobLogQuery.h"
#include "store/JobLogSetup.h"
#include "tools/tallyctl/JobLogCatalog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tallywick;

namespace
{

enum Tool { kTallyctlCsv, kTallyctlJsonl, kShellCsv };
const char* const kToolNames[] = {"tallyctl csv", "tallyctl jsonl", "sqlite3 -csv"};

fs::path g_install;
std::map<long, fs::path> g_logs;
std::string g_query;
struct Measured {
    double seconds = 0;
    double cpuSeconds = 0; // user and system time: less swayed than the wall time by a busy machine
    long peakKb = 0;
    int runs = 0;
};
std::map<std::pair<int, long>, Measured> g_measured;

std::string T(int n)
{
    return store::JobLogSetup::Text(n);
}

// A Morvi log of rows jobs, made as the worker makes it and filled by one INSERT ... SELECT.
bool MakeLog(const store::JobLogPrinter& printer, long rows, fs::path* path)
{
    store::CMainMDBFileAccess log("Morvi 44", "R" + std::to_string(rows));
    *path = log.GetFilePath();
    if (log.CreateDatabase(printer) != 1)
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(path->c_str(), &db) != SQLITE_OK)
        return false;
    const auto q = [](const std::string& name) { return "[" + name + "]"; };
    std::string names = q(T(100001)) + "," + q(T(50009)) + "," + q(T(50010)) + "," + q(T(50017)) + "," +
                        q(T(50018)) + "," + q(T(50019)) + "," + q(T(50016)) + "," + q(T(50021)) + "," +
                        q(T(50022)) + "," + q(T(50024)) + "," + q(T(50025)) + "," + q(T(50026));
    // Jobs about ten minutes apart, oldest first; job numbers wrap at 65536 but the start times differ.
    const std::string stamp = "printf('%02d/%02d/%02d %02d:%02d:00', 20 + n / 50400, 1 + n / 4200 % 12, "
                              "1 + n / 144 % 28, n % 144 / 6, n % 6 * 10)";
    std::string values =
        "n % 65536, 'Poster ' || n || ' for the spring fair', 'dara', " + stamp + ", " + stamp +
        ", printf('00:%02d:%02d', n % 60, n * 7 % 60), printf('%d.%02dml', n % 40, n % 100), "
        "1 + n % 3, 'Coated Paper', printf('%d x %d mm', 420 + n % 200, 594 + n % 300), "
        "'249480 mm2', 'A2 (420 x 594 mm)'";
    for (int k = 0; k < store::JobLogLayout::InkCount(printer); ++k) {
        names += "," + q(store::JobLogColumnText::GetInkColumnTitle(printer, k));
        values +=
            ", printf('%d.%02dml', (n + " + std::to_string(k) + ") % 4, n * " + std::to_string(k) + " % 100)";
    }
    const std::string sql = "WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n + 1 < " +
                            std::to_string(rows) + ") INSERT INTO JobLog(" + names + ") SELECT " + values +
                            " FROM c";
    char* error = nullptr;
    const bool made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!made)
        std::fprintf(stderr, "%s\n", error ? error : "insert failed");
    sqlite3_free(error);
    sqlite3_close(db);
    return made;
}

// Runs command through the shell, which execs it: the usage is the program's own.
bool RunMeasured(const std::string& command, double* seconds, double* cpuSeconds, long* peakKb)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {
    };
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return false;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *peakKb = usage.ru_maxrss;
    *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_Export(benchmark::State& state)
{
    const int tool = static_cast<int>(state.range(0));
    const long rows = state.range(1);
    const std::string log = g_logs[rows].string();
    const std::string tallyctl = "'" + (g_install / "tallyctl").string() + "' --installation '" +
                                 g_install.string() + "' export --file '" + log + "'";
    const std::string command = tool == kTallyctlCsv     ? tallyctl + " > /dev/null"
                                : tool == kTallyctlJsonl ? tallyctl + " --format jsonl > /dev/null"
                                                         : "sqlite3 -readonly -csv -header '" + log + "' '" +
                                                               g_query + "' > /dev/null";
    Measured& m = g_measured[{tool, rows}];
    for (auto _ : state) {
        double seconds = 0;
        double cpuSeconds = 0;
        long peakKb = 0;
        if (!RunMeasured(command, &seconds, &cpuSeconds, &peakKb)) {
            state.SkipWithError((std::string(kToolNames[tool]) + " failed").c_str());
            return;
        }
        state.SetIterationTime(seconds);
        m.seconds += seconds;
        m.cpuSeconds += cpuSeconds;
        m.peakKb = std::max(m.peakKb, peakKb);
        ++m.runs;
    }
    state.counters["peak_rss_mb"] = static_cast<double>(m.peakKb) / 1024.0;
    state.counters["cpu_ms"] = m.cpuSeconds / m.runs * 1e3;
    state.SetLabel(kToolNames[tool]);
}

} // namespace

BENCHMARK(BM_Export)
    ->ArgsProduct({{kShellCsv, kTallyctlCsv, kTallyctlJsonl}, {100000}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_Export)
    ->ArgsProduct({{kShellCsv, kTallyctlCsv, kTallyctlJsonl}, {1000000}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char** argv)
{
    bench::PrivateInstallation installation;
    if (!bench::MakePrivateInstallation("tallywick-export-bench", TALLYWICK_DIST_DIR_BUILT, &installation))
        return 1;
    g_install = installation.install;
    int status = 1;
    {
        app::CTallywickApp app;
        std::string error;
        const auto plugin = tools::ModelPlugin::Load("Morvi 44", &error);
        bool made = plugin != nullptr;
        for (const long rows : {100000L, 1000000L})
            made = made && MakeLog(plugin->Printer(), rows, &g_logs[rows]);
        if (made) {
            const store::JobLogPrinter& printer = plugin->Printer();
            g_query = store::JobLogQuery(
                          printer, store::JobLogLayout::Columns(printer, [](int, int f) { return f; }), 0)
                          .Sql();
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            for (const long rows : {100000L, 1000000L}) {
                const Measured& shell = g_measured[{kShellCsv, rows}];
                for (const int tool : {kTallyctlCsv, kTallyctlJsonl}) {
                    const Measured& m = g_measured[{tool, rows}];
                    if (!m.runs || !shell.runs || !shell.peakKb)
                        continue;
                    std::printf("%7ld rows, %-14s / sqlite3 -csv: time %.2fx, processor time %.2fx, peak memory "
                                "%.2fx (%.1f MB / %.1f MB)\n",
                                rows, kToolNames[tool], (m.seconds / m.runs) / (shell.seconds / shell.runs),
                                shell.cpuSeconds > 0 ? (m.cpuSeconds / m.runs) / (shell.cpuSeconds / shell.runs) : 0.0,
                                static_cast<double>(m.peakKb) / static_cast<double>(shell.peakKb),
                                static_cast<double>(m.peakKb) / 1024.0,
                                static_cast<double>(shell.peakKb) / 1024.0);
                }
            }
            status = 0;
        } else {
            std::fprintf(stderr, "could not make the job logs in %s: %s\n", installation.folder.c_str(),
                         error.c_str());
        }
    }
    bench::RemovePrivateInstallation(installation);
    return status;
}
