// tallyctl, run as a program the way a script runs it, against the sqlite3 shell doing the same work:
// - export of a Morvi job log of 100,000 rows as CSV (the viewer's default columns, newest first);
// - totals by month over 50 job logs of 20,000 rows each, against the shell running one GROUP BY query per
// log
//   (jobs, print time, every ink and the total, area per media) in one session;
// - the headless totals report (`tallyctl report`, PDF and CSV) of one month of the 50 logs (4,032 jobs
//   each), against `tallyctl totals` of the same month and grouping: what drawing the report costs on top.
// Both sides write to /dev/null; the processor time of each is taken from the children's usage.
//
// Runs on a copy of the installation in a private folder; the logs are made straight through SQLite (the 50
// logs are copies of one) so that making the data takes seconds.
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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace tallywick;

namespace
{

fs::path g_folder;
fs::path g_install;
fs::path g_exportLog;
fs::path g_exportInstall; // an installation of its own for the export log, so that totals see only the 50
std::string g_exportQuery;
std::string g_shellTotals; // the shell's script for the totals

double ChildCpuMs()
{
    struct rusage usage {
    };
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

std::string T(int n)
{
    return store::JobLogSetup::Text(n);
}

// A Morvi log of rows rows at path, made as the worker makes it and filled through SQLite.
bool MakeLog(const store::JobLogPrinter& printer, const std::string& serial, int rows, fs::path* path)
{
    store::CMainMDBFileAccess log("Morvi 44", serial);
    *path = log.GetFilePath();
    if (log.CreateDatabase(printer) != 1)
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(path->c_str(), &db) != SQLITE_OK)
        return false;
    std::vector<std::string> names = {T(100001), T(50009), T(50010), T(50017), T(50018), T(50019),
                                      T(50016),  T(50022), T(50024), T(50025), T(50026)};
    const int inks = store::JobLogLayout::InkCount(printer);
    for (int k = 0; k < inks; ++k)
        names.push_back(store::JobLogColumnText::GetInkColumnTitle(printer, k));
    std::string sql = "INSERT INTO JobLog(";
    for (size_t i = 0; i < names.size(); ++i)
        sql += (i ? ", [" : "[") + names[i] + "]";
    sql += ") VALUES (?";
    for (size_t i = 1; i < names.size(); ++i)
        sql += ", ?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    const char* media[] = {"Coated Paper", "Photo Glossy 200", "Canvas", "Backlit Film", "Plain Paper"};
    char text[64];
    const auto bind = [&](int column, const char* value) {
        sqlite3_bind_text(st, column, value, -1, SQLITE_TRANSIENT);
    };
    for (int r = 0; r < rows; ++r) {
        // Two years of jobs, about one every ten minutes, oldest first.
        const int day = r / 144, minute = (r % 144) * 10;
        std::snprintf(text, sizeof text, "%d", r % 65536);
        bind(1, text);
        std::snprintf(text, sizeof text, "Poster %d for the spring fair", r);
        bind(2, text);
        bind(3, "dara");
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:00", 24 + day / 336, 1 + day / 28 % 12,
                      1 + day % 28, minute / 60, minute % 60);
        bind(4, text);
        text[15] = '9';
        bind(5, text);
        std::snprintf(text, sizeof text, "00:%02d:%02d", r % 60, (r * 7) % 60);
        bind(6, text);
        std::snprintf(text, sizeof text, "%d.%02dml", r % 40, r % 100);
        bind(7, text);
        bind(8, media[r % 5]);
        std::snprintf(text, sizeof text, "%d x %d mm", 420 + r % 200, 594 + r % 300);
        bind(9, text);
        bind(10, "249480 mm2");
        bind(11, "A2 (420 x 594 mm)");
        for (int k = 0; k < inks; ++k) {
            std::snprintf(text, sizeof text, "%d.%02dml", (r + k) % 4, (r * k) % 100);
            bind(12 + k, text);
        }
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

// The shell's totals of one log: the same sums, one GROUP BY by month and media.
std::string ShellTotals(const store::JobLogPrinter& printer)
{
    const auto q = [](const std::string& name) { return "[" + name + "]"; };
    const std::string size = q(T(50024));
    std::string sql = "SELECT substr(" + q(T(50017)) + ", 1, 5) AS month, " + q(T(50022)) +
                      ", count(*), sum(" + "substr(" + q(T(50019)) + ", 1, 2) * 3600 + substr(" +
                      q(T(50019)) + ", 4, 2) * 60 + substr(" + q(T(50019)) + ", 7, 2)), sum(CAST(" +
                      q(T(50016)) + " AS REAL))";
    for (int k = 0; k < store::JobLogLayout::InkCount(printer); ++k)
        sql += ", sum(CAST(" + q(store::JobLogColumnText::GetInkColumnTitle(printer, k)) + " AS REAL))";
    sql += ", sum(CAST(" + size + " AS REAL) * CAST(substr(" + size + ", instr(" + size +
           ", ' x ') + 3) AS REAL))";
    sql += " FROM JobLog GROUP BY month, " + q(T(50022)) + ";\n";
    return sql;
}

void BM_TallyctlExportsCsv(benchmark::State& state)
{
    const std::string command = "'" + (g_install / "tallyctl").string() + "' --installation '" +
                                g_exportInstall.string() + "' export --file '" + g_exportLog.string() +
                                "' > /dev/null";
    const double before = ChildCpuMs();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tallyctl export failed");
            return;
        }
    state.counters["cpu_ms"] = benchmark::Counter(ChildCpuMs() - before, benchmark::Counter::kAvgIterations);
}

void BM_Sqlite3ShellExportsCsv(benchmark::State& state)
{
    const std::string command =
        "sqlite3 -readonly -csv -header '" + g_exportLog.string() + "' '" + g_exportQuery + "' > /dev/null";
    const double before = ChildCpuMs();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the sqlite3 shell failed (is it installed?)");
            return;
        }
    state.counters["cpu_ms"] = benchmark::Counter(ChildCpuMs() - before, benchmark::Counter::kAvgIterations);
}

void BM_TallyctlTotalsByMonth(benchmark::State& state)
{
    const std::string command = "'" + (g_install / "tallyctl").string() + "' --installation '" +
                                g_install.string() + "' totals --by month --format csv > /dev/null 2>&1";
    const double before = ChildCpuMs();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("tallyctl totals failed");
            return;
        }
    state.counters["cpu_ms"] = benchmark::Counter(ChildCpuMs() - before, benchmark::Counter::kAvgIterations);
}

void BM_Sqlite3ShellTotalsByMonth(benchmark::State& state)
{
    const std::string command = "sqlite3 -csv < '" + g_shellTotals + "' > /dev/null";
    const double before = ChildCpuMs();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the sqlite3 shell failed");
            return;
        }
    state.counters["cpu_ms"] = benchmark::Counter(ChildCpuMs() - before, benchmark::Counter::kAvgIterations);
}

void RunTimed(benchmark::State& state, const std::string& command, const char* what)
{
    const double before = ChildCpuMs();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(what);
            return;
        }
    state.counters["cpu_ms"] = benchmark::Counter(ChildCpuMs() - before, benchmark::Counter::kAvgIterations);
}

// February 2024 of the logs' made-up calendar: 28 days of 144 jobs in each of the 50 logs.
void BM_TallyctlTotalsOfAMonth(benchmark::State& state)
{
    RunTimed(state,
             "'" + (g_install / "tallyctl").string() + "' --installation '" + g_install.string() +
                 "' totals --from 2024-02-01 --to 2024-02-29 --group printer --format csv > /dev/null 2>&1",
             "tallyctl totals failed");
}

void BM_TallyctlReportOfAMonth(benchmark::State& state)
{
    if (!fs::exists(g_install / "tallywick-report")) {
        state.SkipWithError("tallywick-report is not built (no Qt Widgets)");
        return;
    }
    RunTimed(state,
             "'" + (g_install / "tallyctl").string() + "' --installation '" + g_install.string() +
                 "' report --period 2024-02 --group printer --folder '" + (g_folder / "reports").string() +
                 "' > /dev/null 2>&1",
             "tallyctl report failed");
}

} // namespace

BENCHMARK(BM_TallyctlExportsCsv)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Sqlite3ShellExportsCsv)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TallyctlTotalsByMonth)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Sqlite3ShellTotalsByMonth)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TallyctlTotalsOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_TallyctlReportOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char** argv)
{
    bench::PrivateInstallation installation;
    if (!bench::MakePrivateInstallation("tallywick-tallyctl-bench", TALLYWICK_DIST_DIR_BUILT, &installation))
        return 1;
    g_folder = installation.folder;
    g_install = installation.install;
    // The report's drawing program, beside tallyctl as in the installation.
    std::error_code ec;
    fs::copy_file(fs::path(std::getenv("TALLYWICK_DIST_DIR") ? std::getenv("TALLYWICK_DIST_DIR")
                                                             : TALLYWICK_DIST_DIR_BUILT) /
                      "tallywick-report",
                  g_install / "tallywick-report", ec);

    int status = 1;
    {
        app::CTallywickApp app;
        std::string error;
        const auto plugin = tools::ModelPlugin::Load("Morvi 44", &error);
        store::CMainMDBFileAccess keepRegistered("Morvi 44", "BENCH-KEEP");
        fs::path first;
        bool made = plugin && MakeLog(plugin->Printer(), "EXPORT", 100000, &g_exportLog) &&
                    MakeLog(plugin->Printer(), "T00", 20000, &first);
        // The 49 other logs for the totals are copies of the first: other serials, the same rows.
        for (int i = 1; made && i < 50; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Morvi 44_T%02d.mdb", i);
            made = fs::copy_file(first, g_install / "Joblog" / name);
        }
        if (made) {
            // The totals add up the 50 logs alone: the export log moves to an installation of its own, which
            // shares the installation's data through links.
            const fs::path exportInstall = g_exportInstall = g_folder / "ExportInstall";
            fs::create_directories(exportInstall / "Joblog");
            for (const char* part : {"DLL", "Settings", "odbc", "tallyctl"})
                fs::create_symlink(g_install / part, exportInstall / part);
            fs::rename(g_exportLog, exportInstall / "Joblog" / g_exportLog.filename());
            g_exportLog = exportInstall / "Joblog" / g_exportLog.filename();
            const store::JobLogPrinter& printer = plugin->Printer();
            g_exportQuery =
                store::JobLogQuery(printer,
                                   store::JobLogLayout::Columns(printer, [](int, int f) { return f; }), 0)
                    .Sql();
            std::string script;
            for (const auto& item : fs::directory_iterator(g_install / "Joblog"))
                if (item.path().filename() != "BASE.mdb")
                    script += ".open --readonly '" + item.path().string() + "'\n" + ShellTotals(printer);
            g_shellTotals = (g_folder / "totals.sql").string();
            FILE* f = std::fopen(g_shellTotals.c_str(), "w");
            std::fputs(script.c_str(), f);
            std::fclose(f);
            std::printf("export log: 100000 rows, %ju bytes; totals: 50 logs of 20000 rows, %ju bytes each\n",
                        static_cast<uintmax_t>(fs::file_size(g_exportLog)),
                        static_cast<uintmax_t>(fs::file_size(first)));
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        } else {
            std::fprintf(stderr, "could not make the job logs in %s: %s\n", g_folder.c_str(), error.c_str());
        }
    }
    bench::RemovePrivateInstallation(installation);
    return status;
}
