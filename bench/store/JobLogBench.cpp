// Reading a Morvi job log of 100,000 rows as the job log viewer does (count, then every cell by column name)
// through CMDBFileAccess, the driver manager and our driver, against the sqlite3 shell exporting the same query
// as CSV; and the time the worker takes to store one collection of ten records.
//
// Also the job log list's core as the viewer and the command line use it (load every column of the default
// layout, newest first, and export it as CSV) against the shell exporting the same query.
//
// Runs in a private folder: ODBCSYSINI and ODBCINI point into it, the job log is made there.
#include "store/CMDBFileAccess.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobLogExport.h"
#include "store/JobLogLayout.h"
#include "store/JobLogQuery.h"
#include "store/JobLogSetup.h"
#include "store/JobLogTable.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <sys/resource.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tallywick::store;

namespace {

constexpr int kRows = 100000;
constexpr int kMorviInks = 11;
const char* const kQuery = "SELECT * FROM JobLog ORDER BY [Heading 50017] DESC";

fs::path g_folder;
std::string g_log;
std::vector<std::string> g_columns;

// A Morvi column table: 1 to 6, eleven inks, then 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 15.
JobLogPrinter MorviPrinter()
{
    JobLogPrinter p;
    std::vector<int> ids = {1, 2, 3, 4, 5, 6};
    ids.insert(ids.end(), kMorviInks, 7);
    ids.insert(ids.end(), {8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 15});
    for (int id : ids)
        p.columnIds[p.columnCount++] = id;
    p.columnCount = static_cast<int>(ids.size()) + 1; // as the plug-in reports it: one more than it writes
    p.GetInkColumnString = [](int ink, char* buffer, int size) {
        return std::snprintf(buffer, static_cast<size_t>(size), "Ink %02d (ml)", ink) < size ? 1 : 0;
    };
    p.GetInkInfo = [](const char* record, int ink, char* buffer, int size) {
        return std::snprintf(buffer, static_cast<size_t>(size), "%d.%02dml", (record[0] + ink) % 90, ink) < size
                   ? 1
                   : 0;
    };
    p.GetColumnString = [](const char* record, int id, char* buffer, int size) {
        if (id == 9 || id == 10)
            return std::snprintf(buffer, static_cast<size_t>(size), "%s", record) < size ? 1 : 0;
        if (id == 16 || id == 17)
            return std::snprintf(buffer, static_cast<size_t>(size), "610 x 1000") < size ? 1 : 0;
        return std::snprintf(buffer, static_cast<size_t>(size), "Value %d of the job", id) < size ? 1 : 0;
    };
    return p;
}

std::string Text(int n)
{
    switch (n) {
    case 100001:
        return "Job No";
    case 100000:
        return "Media Code";
    case 30049:
        return "-";
    case 30050:
        return "mm";
    default:
        return "Heading " + std::to_string(n);
    }
}

// The job log with kRows rows, made as the worker makes it (CreateDatabase) and filled straight through SQLite.
bool MakeJobLog(const JobLogPrinter& printer)
{
    CMainMDBFileAccess log("Morvi 44", "BENCH0001");
    g_log = log.GetFilePath();
    if (log.CreateDatabase(printer) != 1)
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(g_log.c_str(), &db) != SQLITE_OK)
        return false;
    sqlite3_stmt* columns = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM JobLog", -1, &columns, nullptr);
    const int n = sqlite3_column_count(columns);
    for (int i = 0; i < n; ++i)
        g_columns.emplace_back(sqlite3_column_name(columns, i));
    sqlite3_finalize(columns);
    std::string insert = "INSERT INTO JobLog VALUES (?";
    for (int i = 1; i < n; ++i)
        insert += ",?";
    insert += ")";
    int startColumn = 0;
    for (int i = 0; i < n; ++i)
        if (g_columns[static_cast<size_t>(i)] == Text(50017))
            startColumn = i;
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
    char value[64];
    for (int row = 0; row < kRows; ++row) {
        sqlite3_bind_text(st, 1, std::to_string(row % 65536).c_str(), -1, SQLITE_TRANSIENT);
        for (int c = 1; c < n; ++c) {
            std::snprintf(value, sizeof value, "2026/%02d/%02d %02d:%02d:%02d c%d", row % 12 + 1, row % 28 + 1,
                          row % 24, row % 60, (row / 60) % 60, c);
            if (c == startColumn) // unique per row, so that the key holds
                std::snprintf(value, sizeof value, "2026/01/01 %09d", row);
            sqlite3_bind_text(st, c + 1, value, -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
            return false;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

void BM_ViewerReadsEveryCell(benchmark::State& state)
{
    long cells = 0;
    for (auto _ : state) {
        CMDBFileAccess access;
        access.SetDatabasePath(g_log);
        if (access.Open("Tallywick", "", true) != 1 || access.OpenRecordset(kQuery) != 1) {
            state.SkipWithError("cannot open the job log");
            return;
        }
        const int rows = access.GetRecordCount();
        size_t bytes = 0;
        for (int r = 0; r < rows; ++r) {
            for (const std::string& name : g_columns)
                bytes += access.GetFieldTextByName(name).size();
            access.MoveNext();
        }
        benchmark::DoNotOptimize(bytes);
        cells += static_cast<long>(rows) * static_cast<long>(g_columns.size());
    }
    state.counters["cells"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}

double ChildCpuMs()
{
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The list query of the default layout: every column the viewer shows on a first run.
JobLogQuery ListQuery()
{
    const JobLogPrinter printer = MorviPrinter();
    return JobLogQuery(printer, JobLogLayout::Columns(printer, [](int, int fallback) { return fallback; }), 0);
}

void BM_ListCoreExportsCsv(benchmark::State& state)
{
    const JobLogQuery query = ListQuery();
    const int out = ::open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        JobLogTable table;
        if (table.Load("Morvi 44", "BENCH0001", query, {}) != JobLogLoad::Loaded || table.RowCount() != kRows
            || JobLogExport::ToDescriptor(out, JobLogExportFormat::Csv, table, nullptr, {})
                   != JobLogExportResult::Written) {
            state.SkipWithError("cannot load or export the job log");
            break;
        }
    }
    ::close(out);
}

void BM_Sqlite3ShellExportsListCsv(benchmark::State& state)
{
    const std::string command =
        "sqlite3 -readonly -csv -header '" + g_log + "' '" + ListQuery().Sql() + "' > /dev/null";
    const double before = ChildCpuMs();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the sqlite3 shell failed (is it installed?)");
            return;
        }
    }
    state.counters["shell_cpu_ms"] = benchmark::Counter(ChildCpuMs() - before, benchmark::Counter::kAvgIterations);
}

void BM_Sqlite3ShellExportsCsv(benchmark::State& state)
{
    const std::string command = "sqlite3 -readonly -csv -header '" + g_log + "' '" + kQuery + "' > /dev/null";
    // The shell's processor time is its own, not ours: taken from the children's usage.
    auto childCpu = [] {
        struct rusage usage {};
        getrusage(RUSAGE_CHILDREN, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
               + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    const double before = childCpu();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the sqlite3 shell failed (is it installed?)");
            return;
        }
    }
    state.counters["shell_cpu_ms"] =
        benchmark::Counter(childCpu() - before, benchmark::Counter::kAvgIterations);
}

void BM_WorkerStoresOneCollectionOfTen(benchmark::State& state)
{
    const JobLogPrinter printer = MorviPrinter();
    int next = 0;
    for (auto _ : state) {
        // One worker visit: object, open, ten inserts, close.
        CMainMDBFileAccess log("Morvi 44", "BENCH0002");
        if (next == 0 && log.CreateDatabase(printer) != 1) {
            state.SkipWithError("cannot create the job log");
            return;
        }
        if (log.OpenDatabase(false) != 1) {
            state.SkipWithError("cannot open the job log");
            return;
        }
        for (int i = 0; i < 10; ++i, ++next) {
            char record[64];
            std::snprintf(record, sizeof record, "2026/02/01 %09d", next);
            if (log.InsertJob(printer, next % 65536, record) != 1) {
                state.SkipWithError("insert failed");
                return;
            }
        }
        log.CloseAll();
    }
}

} // namespace

BENCHMARK(BM_ViewerReadsEveryCell)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Sqlite3ShellExportsCsv)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_ListCoreExportsCsv)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Sqlite3ShellExportsListCsv)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_WorkerStoresOneCollectionOfTen)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    char pattern[] = "/tmp/tallywick-store-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    g_folder = pattern;
    fs::create_directories(g_folder / "Joblog");
    const char* distOverride = std::getenv("TALLYWICK_DIST_DIR");
    const fs::path dist = distOverride ? distOverride : TALLYWICK_DIST_DIR_BUILT;
    fs::copy_file(dist / "Joblog" / "BASE.mdb", g_folder / "Joblog" / "BASE.mdb");
    fs::copy_file(dist / "odbc" / "odbcinst.ini", g_folder / "odbcinst.ini");
    setenv("ODBCSYSINI", g_folder.c_str(), 1);
    setenv("ODBCINI", (g_folder / "odbc.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_folder.c_str(), 1);
    JobLogSetup::SetInstallationFolder(g_folder.string());
    JobLogSetup::SetTextLookup(Text);

    int status = 1;
    const JobLogPrinter printer = MorviPrinter();
    // One object lives through the run, so that the data source stays registered as it does in the program.
    {
        CMainMDBFileAccess keepRegistered("Morvi 44", "BENCH-KEEP");
        if (MakeJobLog(printer)) {
            std::printf("job log: %s, %d rows, %zu columns, %ju bytes\n", g_log.c_str(), kRows, g_columns.size(),
                        static_cast<uintmax_t>(fs::file_size(g_log)));
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        } else {
            std::fprintf(stderr, "could not make the job log in %s\n", g_folder.c_str());
        }
    }
    fs::remove_all(g_folder);
    return status;
}
