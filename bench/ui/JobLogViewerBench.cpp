// The job log viewer on a Morvi job log of 100,000 rows, offscreen: the time until the first screen of rows
// is painted and until the last row is in, Save CSV of every row, the resident memory with the rows loaded
// against the same viewer on an empty log, and at the end the peak resident memory of the run. The baseline,
// measured in the same run, is the sqlite3 shell exporting the same list (the viewer's query) as CSV to a
// file.
//
// The live update: with the 100,000 rows loaded, sorted by the document name, a row selected and the list
// scrolled into its middle, one job at a time is stored in the log and the viewer adds it (what it does on
// the worker's notice) and paints. Its processor time per stored job is set against the processor time of a
// full reload of the same log, measured in the same run, and the ratio printed at the end.
//
// Runs in a private folder: the installation's settings, the settings hives, the ODBC registration and the
// job log are made there. The language is the built installation's.
//
// --show=SECONDS loads the log into a viewer and leaves it on screen that long instead of measuring (to look
// at it on a real display, QT_QPA_PLATFORM=xcb).
#include "app/CProfile.h"
#include "comm/PrinterEntry.h"
#include "platform/system/SystemInfo.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobLogQuery.h"
#include "store/JobLogViewSettings.h"
#include "ui/CJobLogDlg.h"
#include "ui/CTallywickUiApp.h"
#include "ui/FileDialog.h"
#include "ui/JobLogListModel.h"
#include "ui/MessageBox.h"
#include "ui/WindowMessages.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <time.h>

namespace fs = std::filesystem;
using namespace tallywick;

namespace
{

constexpr int kRows = 100000;
fs::path g_folder;
ui::CJobLogDlg* g_viewer = nullptr;

// Morvi's column list: 1 to 6, eleven inks, then 8 to 18.
extern "C" int MorviColumns(int* ids, int capacity, int* count)
{
    std::vector<int> list = {1, 2, 3, 4, 5, 6};
    list.insert(list.end(), 11, 7);
    list.insert(list.end(), {8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 15});
    for (size_t i = 0; i < list.size() && static_cast<int>(i) < capacity; ++i)
        ids[i] = list[i];
    *count = static_cast<int>(list.size());
    return 1;
}
extern "C" int MorviInkName(int ink, char* buffer, int size)
{
    return std::snprintf(buffer, static_cast<size_t>(size), "Ink %02d (ml)", ink) < size ? 1 : 0;
}

class MainWindowStandIn : public platform::MessageTarget
{
public:
    // As the program's main window answers a viewer: with a copy of the entry, written where the viewer asks.
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam, platform::LParam lParam) override
    {
        auto* copy = reinterpret_cast<comm::PrinterSnapshot*>(lParam);
        if (id != ui::WindowMessages::kGetPrinterEntry || !copy)
            return 0;
        *copy = comm::TakeSnapshot(entry);
        return 1;
    }
    comm::PrinterEntry entry;
};

// Fills the log straight through SQLite: every column a text of the length the printers give.
bool FillLog(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    sqlite3_stmt* columns = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM JobLog", -1, &columns, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < sqlite3_column_count(columns); ++i)
        names.emplace_back(sqlite3_column_name(columns, i));
    sqlite3_finalize(columns);
    std::string insert = "INSERT INTO JobLog VALUES (?";
    for (size_t i = 1; i < names.size(); ++i)
        insert += ",?";
    insert += ")";
    const std::string start = ui::CTallywickUiApp::Text(50017).toStdString();
    const std::string end = ui::CTallywickUiApp::Text(50018).toStdString();
    const std::string size = ui::CTallywickUiApp::Text(50024).toStdString();
    const std::string area = ui::CTallywickUiApp::Text(50025).toStdString();
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
    char value[64];
    for (int row = 0; row < kRows; ++row) {
        sqlite3_bind_text(st, 1, std::to_string(row % 65536).c_str(), -1, SQLITE_TRANSIENT);
        for (size_t c = 1; c < names.size(); ++c) {
            if (names[c] == start || names[c] == end)
                std::snprintf(value, sizeof value, "%02d/%02d/%02d %02d:%02d:%02d", 10 + row / 40000,
                              row / 3000 % 12 + 1, row / 100 % 28 + 1, row / 60 % 24, row % 60,
                              (row * 7) % 60);
            else if (names[c] == size)
                std::snprintf(value, sizeof value, "%d x %d mm", 210 + row % 400, 297 + row % 700);
            else if (names[c] == area)
                std::snprintf(value, sizeof value, "%d mm2", (210 + row % 400) * (297 + row % 700));
            else if (names[c].rfind("Ink ", 0) == 0)
                std::snprintf(value, sizeof value, "%d.%02d ml", (row + static_cast<int>(c)) % 40, row % 100);
            else
                std::snprintf(value, sizeof value, "Value %zu of job %d", c, row);
            sqlite3_bind_text(st, static_cast<int>(c) + 1, value, -1, SQLITE_TRANSIENT);
        }
        if (sqlite3_step(st) != SQLITE_DONE) // a repeated key: skip it
            std::fprintf(stderr, "row %d: %s\n", row, sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

// A figure of /proc/self/status in kB: "VmRSS:" now, "VmHWM:" the peak so far.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length, nullptr, 10);
    return 0;
}

long ResidentKb()
{
    return StatusKb("VmRSS:");
}

// Times one load: until the list's viewport is first painted with rows, and until the load has ended.
struct LoadTimes {
    double firstScreenMs = 0;
    double allRowsMs = 0;
};

// The first paint of the list after rows of this load came in (the rows of the previous load are dropped
// first).
class FirstPaint : public QObject
{
public:
    FirstPaint(const QElapsedTimer& clock, double& at) : m_clock(clock), m_at(at)
    {
        connect(g_viewer->GetModel(), &QAbstractItemModel::rowsInserted, this, [this] { m_rowsIn = true; });
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_rowsIn && m_at == 0)
            m_at = static_cast<double>(m_clock.nsecsElapsed()) / 1e6;
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    double& m_at;
    bool m_rowsIn = false;
};

LoadTimes TimeOneLoad()
{
    LoadTimes times;
    QElapsedTimer clock;
    FirstPaint filter(clock, times.firstScreenMs);
    g_viewer->GetList()->viewport()->installEventFilter(&filter);
    clock.start();
    g_viewer->RefreshView();
    times.allRowsMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    g_viewer->GetList()->viewport()->removeEventFilter(&filter);
    return times;
}

std::string ShellCommand()
{
    comm::PrinterEntry entry;
    entry.GetColumnArray = MorviColumns;
    entry.GetInkColumnString = MorviInkName;
    comm::RefreshColumnIds(entry);
    const store::JobLogPrinter printer = comm::ToJobLogPrinter(entry);
    const store::JobLogQuery query(printer, store::JobLogViewSettings::Columns(printer), 0);
    const std::string log = store::CMainMDBFileAccess("Morvi 44", "BENCH0001").GetFilePath();
    return "sqlite3 -readonly -csv -header '" + log + "' \"" + query.Sql() + "\" > '" +
           (g_folder / "shell.csv").string() + "'";
}

void BM_ViewerLoadsTheLog(benchmark::State& state)
{
    double first = 0;
    long rows = 0;
    for (auto _ : state) {
        const LoadTimes times = TimeOneLoad();
        state.SetIterationTime(times.allRowsMs / 1e3);
        first += times.firstScreenMs;
        rows = g_viewer->GetModel()->rowCount();
    }
    state.counters["first_screen_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
    if (first == 0)
        state.SkipWithError("the list was never painted with rows");
    state.counters["rows"] = static_cast<double>(rows);
    if (rows != kRows)
        state.SkipWithError("not every row was loaded");
}

double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double g_liveCpuMs = 0;
double g_reloadCpuMs = 0;
int g_storedJobs = 0;

// Stores one job in the log as a collection would: a new job number and start time, the other columns as
// FillLog writes them.
bool StoreOneJob()
{
    const std::string log = store::CMainMDBFileAccess("Morvi 44", "BENCH0001").GetFilePath();
    sqlite3* db = nullptr;
    if (sqlite3_open(log.c_str(), &db) != SQLITE_OK)
        return false;
    const int job = kRows + g_storedJobs++;
    char start[32];
    std::snprintf(start, sizeof start, "30/01/01 %02d:%02d:%02d", job / 3600 % 24, job / 60 % 60, job % 60);
    const std::string sql = "INSERT INTO JobLog ([" + ui::CTallywickUiApp::Text(100001).toStdString() +
                            "], [" + ui::CTallywickUiApp::Text(50017).toStdString() + "], [" +
                            ui::CTallywickUiApp::Text(50018).toStdString() + "], [" +
                            ui::CTallywickUiApp::Text(50009).toStdString() + "]) VALUES ('" +
                            std::to_string(job % 65536) + "', '" + start + "', '" + start +
                            "', 'Value 1 of job " + std::to_string(job) + "')";
    const bool stored = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return stored;
}

void BM_ViewerAddsAStoredJob(benchmark::State& state)
{
    QTableView* list = g_viewer->GetList();
    int nameColumn = 0;
    for (int c = 0; c < g_viewer->GetModel()->columnCount(); ++c)
        if (g_viewer->GetModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() ==
            ui::CTallywickUiApp::Text(50009))
            nameColumn = c;
    g_viewer->SortByColumn(nameColumn);
    list->selectRow(kRows / 2);
    list->scrollTo(g_viewer->GetModel()->index(kRows / 2, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    const int rowsBefore = g_viewer->GetModel()->rowCount();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!StoreOneJob()) {
            state.SkipWithError("the job could not be stored");
            return;
        }
        state.ResumeTiming();
        const double before = ProcessCpuMs();
        g_viewer->AddStoredJobs();
        QApplication::processEvents();
        const double used = ProcessCpuMs() - before;
        cpu += used;
        state.SetIterationTime(used / 1e3);
    }
    const int added = g_viewer->GetModel()->rowCount() - rowsBefore;
    g_liveCpuMs = cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["cpu_ms_per_job"] = g_liveCpuMs;
    state.counters["rows_added"] = added;
    if (added != static_cast<int>(state.iterations()))
        state.SkipWithError("not every stored job came into the list");
}

// The baseline: a full reload of the same log, in processor time.
void BM_ViewerReloadsTheLogCpu(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        g_viewer->RefreshView();
        QApplication::processEvents();
        const double used = ProcessCpuMs() - before;
        cpu += used;
        state.SetIterationTime(used / 1e3);
    }
    g_reloadCpuMs = cpu / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["cpu_ms"] = g_reloadCpuMs;
}

void BM_ViewerSavesCsv(benchmark::State& state)
{
    const QString path = QString::fromStdString((g_folder / "viewer.csv").string());
    for (auto _ : state) {
        ui::FileDialog::SetNextFileName(path);
        g_viewer->SaveCsv();
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path.toStdString()));
}

double ChildCpuMs()
{
    struct rusage usage {
    };
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The shell's processor time is its own, not ours: taken from the children's usage (shell_cpu_ms).
void BM_Sqlite3ShellExportsCsv(benchmark::State& state)
{
    const std::string command = ShellCommand();
    const double before = ChildCpuMs();
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the sqlite3 shell failed (is it installed?)");
            return;
        }
    state.counters["bytes"] = static_cast<double>(fs::file_size(g_folder / "shell.csv"));
    state.counters["shell_cpu_ms"] =
        benchmark::Counter(ChildCpuMs() - before, benchmark::Counter::kAvgIterations);
}

void SetUpFolder()
{
    char pattern[] = "/tmp/tallywick-viewer-bench-XXXXXX";
    if (!mkdtemp(pattern))
        std::exit(1);
    g_folder = pattern;
    const char* distOverride = std::getenv("TALLYWICK_DIST_DIR");
    const fs::path dist = distOverride ? distOverride : TALLYWICK_DIST_DIR_BUILT;
    fs::create_directories(g_folder / "install" / "Joblog");
    fs::copy(dist / "Settings", g_folder / "install" / "Settings", fs::copy_options::recursive);
    fs::copy_file(dist / "Joblog" / "BASE.mdb", g_folder / "install" / "Joblog" / "BASE.mdb");
    fs::copy_file(dist / "odbc" / "odbcinst.ini", g_folder / "odbcinst.ini");
    setenv("ODBCSYSINI", g_folder.c_str(), 1);
    setenv("ODBCINI", (g_folder / "odbc.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", g_folder.c_str(), 1);
    setenv("TALLYWICK_HKCU", (g_folder / "hkcu.ini").c_str(), 1);
    // The machine hive of the installation, which names its language.
    fs::copy_file(dist / "Settings" / "registry.ini", g_folder / "hklm.ini");
    setenv("TALLYWICK_HKLM", (g_folder / "hklm.ini").c_str(), 1);
    setenv("TALLYWICK_PRINTERS", (g_folder / "printers.ini").c_str(), 1);
    setenv("TMPDIR", g_folder.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::SystemInfo::SetInstallFolder((g_folder / "install").string());
}

// Loads the log into a viewer and keeps it on screen.
int Show(MainWindowStandIn& main, int seconds)
{
    comm::PrinterEntry entry = main.entry;
    comm::RefreshColumnIds(entry);
    store::CMainMDBFileAccess log("Morvi 44", "BENCH0001");
    if (log.CreateDatabase(comm::ToJobLogPrinter(entry)) != 1 || !FillLog(log.GetFilePath()))
        return 1;
    main.entry.entrySerial = "BENCH0001";
    // The columns a reader looks at first: start, end, name, size, area, then the inks and the rest.
    app::CProfile settings(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    const int order[] = {9, 10, 1, 16, 17, 7, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 15, 18};
    char key[32];
    for (int place = 0; place < 18; ++place) {
        std::snprintf(key, sizeof key, "Item%02dOrder", order[place]);
        settings.WriteInt("Joblog", key, place);
    }
    // Wide enough for a whole date and time.
    settings.WriteInt("Joblog", "Item09Width", 130);
    settings.WriteInt("Joblog", "Item10Width", 130);
    ui::CJobLogDlg viewer;
    g_viewer = &viewer;
    viewer.SetPrinterName(main.entry.printerName);
    viewer.resize(900, 420);
    viewer.Create();
    viewer.ShowDateBar();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < seconds * 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    g_viewer = nullptr;
    return 0;
}

} // namespace

BENCHMARK(BM_ViewerLoadsTheLog)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_ViewerSavesCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Sqlite3ShellExportsCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// After the others: it adds rows to the log.
BENCHMARK(BM_ViewerAddsAStoredJob)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_ViewerReloadsTheLogCpu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    int showSeconds = 0;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--show=", 7) == 0)
            showSeconds = std::atoi(argv[i] + 7);
    SetUpFolder();
    int qtArgc = 1;
    char name[] = "tallywick-viewer-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    int status = 1;
    {
        ui::CTallywickUiApp app;
        ui::MessageBox::SetDefaultAnswer(ui::MessageBox::kOk);
        MainWindowStandIn main;
        app.SetMainWindowTarget(main.Id());
        main.entry.printerName = "Bench Morvi";
        main.entry.driverName = "ORVAN Morvi 44";
        main.entry.entrySerial = "EMPTY0001"; // no log: the empty viewer
        main.entry.GetColumnArray = MorviColumns;
        main.entry.GetInkColumnString = MorviInkName;
        if (showSeconds > 0) {
            status = Show(main, showSeconds);
        } else {
            ui::CJobLogDlg viewer;
            g_viewer = &viewer;
            viewer.SetPrinterName(main.entry.printerName);
            viewer.resize(1200, 800);
            viewer.Create();
            viewer.RefreshView();
            malloc_trim(0);
            const long emptyKb = ResidentKb();

            comm::PrinterEntry entry = main.entry;
            comm::RefreshColumnIds(entry);
            store::CMainMDBFileAccess log("Morvi 44", "BENCH0001");
            if (log.CreateDatabase(comm::ToJobLogPrinter(entry)) == 1 && FillLog(log.GetFilePath())) {
                main.entry.entrySerial = "BENCH0001";
                viewer.RefreshView();
                const long fullRawKb = ResidentKb();
                malloc_trim(0);
                const long fullKb = ResidentKb();
                std::printf("job log: %s, %ld rows shown, %ju bytes\n", log.GetFilePath().c_str(),
                            static_cast<long>(viewer.GetModel()->rowCount()),
                            static_cast<uintmax_t>(fs::file_size(log.GetFilePath())));
                std::printf(
                    "resident memory: empty log %ld kB; %d rows %ld kB (%ld kB before returning freed "
                    "heap), %+ld kB for the rows\n",
                    emptyKb, kRows, fullKb, fullRawKb, fullKb - emptyKb);
                benchmark::Initialize(&argc, argv);
                benchmark::RunSpecifiedBenchmarks();
                benchmark::Shutdown();
                if (g_liveCpuMs > 0 && g_reloadCpuMs > 0)
                    std::printf("live update: %.3f ms of processor time per stored job, full reload %.1f ms: "
                                "%.5f of a reload (1 to %.0f)\n",
                                g_liveCpuMs, g_reloadCpuMs, g_liveCpuMs / g_reloadCpuMs,
                                g_reloadCpuMs / g_liveCpuMs);
                // The peak includes a load's old rows, which the viewer keeps until the new load has as many.
                std::printf("peak resident memory of the run: %ld kB\n", StatusKb("VmHWM:"));
                status = 0;
            } else {
                std::fprintf(stderr, "could not make the job log in %s\n", g_folder.c_str());
            }
            g_viewer = nullptr;
        }
    }
    fs::remove_all(g_folder);
    return status;
}
