// The totals window on three job logs of 20,000 jobs together (six months, four inks, three media, account
// rules, a few missed and not-costed jobs), offscreen: the time from opening the window until its first chart
// is painted with figures. The baseline, measured in the same run, is the accounting core adding up the same
// logs alone (no window); the difference is what the window costs on top.
//
// Runs in a private folder: the installation's settings, the settings hives, the ODBC registration, the price
// list, the account rules and the job logs are made there.
//
// --show=SECONDS opens the totals window (with --prices the price list window too) on those logs and leaves
// it on screen that long instead of measuring (to look at it on a real display, QT_QPA_PLATFORM=xcb);
// --pdf=PATH saves the window's PDF report there (to look at it) instead of measuring.
// --language=Japanese or English names the language, --catalogue=PATH the Localize.ini to use (for Japanese,
// install/ja/Localize.ini of the source).
#include "accounting/AccountRules.h"
#include "accounting/PriceList.h"
#include "app/CProfile.h"
#include "costview/TotalsSources.h"
#include "platform/registry/Registry.h"
#include "platform/system/SystemInfo.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "ui/CPriceListDlg.h"
#include "ui/CTallywickUiApp.h"
#include "ui/CTotalsDlg.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace tallywick;

namespace
{

// These three counts add up to 20,000, and one log of each size is made, in the order of kPrinters
// and kSerials.
constexpr int kJobs[] = {8000, 7000, 5000}; // 20,000 in all
const char* const kPrinters[] = {"Morvi in the print room", "Morvi by the door", "Morvi upstairs"};
const char* const kSerials[] = {"TOT0001", "TOT0002", "TOT0003"};
const char* const kInks[] = {"Cyan", "Magenta", "Yellow", "Black"};
const char* const kMedia[] = {"Glossy Photo", "Matte Paper", "Canvas"};
// Each %d is filled with the job's index in its log.
const char* const kDocuments[] = {"acme-poster-%d.pdf", "bolt-banner-%d.pdf", "city-map-%d.tif",
                                  "proof-%d.pdf"};
const char* const kUsers[] = {"ann", "bob", "carl", "dora"};
fs::path g_folder;

// These fifteen ids are copied in order into the columnIds of every JobLogPrinter that Printer
// builds.
const int kColumns[] = {1, 2, 3, 7, 7, 7, 7, 8, 9, 10, 11, 13, 14, 16, 17};

// Returns 1 only for an ink from 0 to 3 whose name fits into buffer with its terminator
// (snprintf's result is below size); it returns 0 for any other ink or a buffer too small.
extern "C" int InkName(int ink, char* buffer, int size)
{
    return ink >= 0 && ink < 4 && std::snprintf(buffer, static_cast<size_t>(size), "%s", kInks[ink]) < size
               ? 1
               : 0;
}

// Each call builds a fresh printer description, so every source and every log gets its own copy.
store::JobLogPrinter Printer()
{
    store::JobLogPrinter printer;
    printer.GetInkColumnString = InkName;
    for (int id : kColumns)
        printer.columnIds[printer.columnCount++] = id;
    return printer;
}

// The catalogue lookup means the log's column names follow the catalogue and language that were
// chosen, so CTallywickUiApp has to exist before this is called.
std::string Text(int number)
{
    return ui::CTallywickUiApp::Text(number).toStdString();
}

// The jobs straight through SQLite, with the texts a printer gives; job numbers skip now and then (missed
// jobs), and one job in 400 has an ink amount the printer could not tell.
bool FillLog(const std::string& path, int jobs, int seed)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    // Eleven catalogue columns plus the four ink columns make fifteen, matching the fifteen
    // placeholders and the fifteen text slots bound below.
    std::string sql = "INSERT INTO JobLog ([" + Text(100001) + "], [" + Text(50017) + "], [" + Text(50018) +
                      "], [" + Text(50009) + "], [" + Text(50010) + "], [" + Text(50011) + "], [" +
                      Text(50021) + "], [" + Text(50022) + "], [" + Text(50024) + "], [" + Text(50019) +
                      "], [" + Text(50016) + "]";
    for (const char* ink : kInks)
        sql += std::string(", [") + ink + "]";
    sql += ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    // All inserts go into one transaction, committed after the loop.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    int number = 1;
    char text[15][64];
    for (int i = 0; i < jobs; ++i) {
        // The seeds given by MakeLogs are 0, 13 and 26, so each log gets different figures for the
        // same index.
        const int r = i * 7 + seed;
        // Job numbers usually go up by one but jump by three once every 997 jobs: the first job is
        // 2, i = 995 gives 997, and i = 996 gives 1000, skipping 998 and 999.
        number += (i % 997 == 996) ? 3 : 1;
        // Six months from January 2026, evenly.
        const long second = static_cast<long>(i) * (181L * 86400 / jobs);
        const int dayOfYear = static_cast<int>(second / 86400);
        // These are cumulative day counts at the start of each of the six months plus the end; the
        // loop finds the month, so day 59 gives the third month, day 1.
        static const int monthStarts[] = {0, 31, 59, 90, 120, 151, 181};
        int month = 0;
        while (dayOfYear >= monthStarts[month + 1])
            ++month;
        const int day = dayOfYear - monthStarts[month] + 1;
        const int hour = static_cast<int>(second / 3600 % 24), minute = static_cast<int>(second / 60 % 60);
        const int minutes = 3 + r % 40;
        std::snprintf(text[0], 64, "%d", number % 65536);
        std::snprintf(text[1], 64, "26/%02d/%02d %02d:%02d:00", month + 1, day, hour, minute);
        // The end: the print time later (within the same day for these figures).
        const int endMinute = hour * 60 + minute + minutes;
        // The end time is clamped to the same day: 23:50 plus 42 minutes gives minute 1,432,
        // written as 23:52, while 23:58 plus 42 reaches 1,480, which is 24 * 60 or more, and is
        // written as 23:59.
        std::snprintf(text[2], 64, "26/%02d/%02d %02d:%02d:00", month + 1, day, std::min(endMinute / 60, 23),
                      endMinute >= 24 * 60 ? 59 : endMinute % 60);
        std::snprintf(text[3], 64, kDocuments[r % 4], i);
        std::snprintf(text[4], 64, "%s", kUsers[(r / 4) % 4]);
        std::snprintf(text[5], 64, "PC-%02d", r % 9);
        std::snprintf(text[6], 64, "%d", 1 + r % 3);
        std::snprintf(text[7], 64, "%s", kMedia[(r / 3) % 3]);
        std::snprintf(text[8], 64, "%d x %d mm", 300 + r % 900, 420 + r % 600);
        std::snprintf(text[9], 64, "00:%02d:00", minutes);
        int total = 0;
        for (int k = 0; k < 4; ++k) {
            // Each ink amount is between 50 and 2,549 hundredths and is written as
            // whole.hundredths; for example 1,234 becomes 12.34ml.
            const int hundredths = 50 + (r * (k + 3)) % 2500;
            total += hundredths;
            // For one job in 400, the third ink is written as four asterisks, but its amount still
            // counts in the total column.
            if (i % 400 == 399 && k == 2)
                std::snprintf(text[11 + k], 64, "****");
            else
                std::snprintf(text[11 + k], 64, "%d.%02dml", hundredths / 100, hundredths % 100);
        }
        std::snprintf(text[10], 64, "%d.%02dml", total / 100, total % 100);
        // SQLITE_TRANSIENT makes SQLite copy each text, because the buffers are overwritten for
        // the next job.
        for (int c = 0; c < 15; ++c)
            sqlite3_bind_text(st, c + 1, text[c], -1, SQLITE_TRANSIENT);
        // A failed insert is only reported, and the loop goes on, so FillLog still returns true.
        if (sqlite3_step(st) != SQLITE_DONE)
            std::fprintf(stderr, "job %d: %s\n", i, sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

bool WritePrices()
{
    accounting::PriceList prices;
    prices.currency = {"EUR", 2};
    using accounting::PriceKind;
    // Prices are kept in millionths of the major unit, rounded to nearest: price(4.20) gives
    // 4,200,000.
    const auto price = [](double major) { return static_cast<accounting::Price>(major * 1000000 + 0.5); };
    for (const char* ink : kInks) {
        // Each ink has two entries with different start strings, so jobs on either side of the
        // second start get different ink prices.
        prices.entries.push_back({PriceKind::Ink, "Morvi 44", ink, accounting::MediaUnit::SquareMetre,
                                  price(0.085), "2026-01-01"});
        prices.entries.push_back({PriceKind::Ink, "Morvi 44", ink, accounting::MediaUnit::SquareMetre,
                                  price(0.095), "2026-04-01"});
    }
    prices.entries.push_back({PriceKind::Media, "", "Glossy Photo", accounting::MediaUnit::SquareMetre,
                              price(4.20), "2026-01-01"});
    prices.entries.push_back(
        {PriceKind::Media, "", "Matte Paper", accounting::MediaUnit::SquareMetre, price(2.10), "2026-01-01"});
    prices.entries.push_back(
        {PriceKind::Media, "", "Canvas", accounting::MediaUnit::LinearMetre, price(9.50), "2026-01-01"});
    prices.entries.push_back(
        {PriceKind::JobFee, "", "", accounting::MediaUnit::SquareMetre, price(0.50), "2026-01-01"});
    prices.entries.push_back(
        {PriceKind::Hour, "", "", accounting::MediaUnit::SquareMetre, price(6), "2026-01-01"});
    prices.entries.push_back(
        {PriceKind::Waste, "", "", accounting::MediaUnit::SquareMetre, price(5), "2026-01-01"});
    accounting::AccountRules rules;
    // Two rules match on document name patterns and one on the user name.
    rules.rules = {{accounting::JobField::Document, "acme-*", "Acme Signs"},
                   {accounting::JobField::Document, "bolt-*", "Bolt Events"},
                   {accounting::JobField::User, "carl", "City Planning"}};
    const std::string install = (g_folder / "install").string();
    std::string error;
    // Through short-circuiting, the account rules are not written if saving the prices fails, and
    // the error from whichever failed is printed.
    if (!prices.Save(accounting::PriceList::PathIn(install), &error) ||
        !rules.Save(accounting::AccountRules::PathIn(install), &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

std::vector<costview::TotalsSource> Sources()
{
    std::vector<costview::TotalsSource> sources;
    for (int p = 0; p < 3; ++p)
        sources.push_back({kPrinters[p], "Morvi 44", kSerials[p], Printer()});
    return sources;
}

// For each printer, the empty log is made and closed, and then filled through SQLite, before the
// prices and rules are written; the first failure stops the whole run with false.
bool MakeLogs()
{
    for (int p = 0; p < 3; ++p) {
        store::CMainMDBFileAccess log("Morvi 44", kSerials[p]);
        if (log.CreateDatabase(Printer()) != 1)
            return false;
        // The log is closed here before FillLog opens the same file on its own.
        log.CloseAll();
        if (!FillLog(log.GetFilePath(), kJobs[p], p * 13))
            return false;
    }
    return WritePrices();
}

// Open to the first chart painted with figures.
void BM_TotalsWindowToFirstChart(benchmark::State& state)
{
    long rows = 0;
    for (auto _ : state) {
        // Each iteration builds a fresh window, so every measured time includes opening it.
        ui::CTotalsDlg window;
        window.SetSources(Sources());
        window.resize(1100, 760);
        window.Open();
        QElapsedTimer waited;
        waited.start();
        // Events are pumped in slices of up to 5 ms until the window reports a paint time of zero
        // or more, or until 120 s have passed; a negative value means no chart has been painted
        // yet.
        while (window.FirstChartPaintedMs() < 0 && waited.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (window.FirstChartPaintedMs() < 0) {
            state.SkipWithError("no chart was painted");
            return;
        }
        // Under UseManualTime, the figure recorded is the window's own paint time in milliseconds,
        // converted to seconds, not the time the loop took.
        state.SetIterationTime(static_cast<double>(window.FirstChartPaintedMs()) / 1e3);
        rows = window.Table().Total().jobs;
        window.reject();
    }
    state.counters["jobs"] = static_cast<double>(rows);
}

// The same logs added up by the accounting core alone.
void BM_CoreAddsUpAlone(benchmark::State& state)
{
    // Same totals as the window, without any widget: the totals are built from the install folder,
    // every source is added, and the table is grouped by printer only to read the overall job
    // count.
    long jobs = 0;
    for (auto _ : state) {
        std::vector<std::string> errors;
        accounting::CostTotals totals =
            costview::TotalsSources::MakeTotals((g_folder / "install").string(), &errors);
        costview::TotalsSources::AddAll(totals, Sources(), {}, &errors);
        jobs = costview::TotalsTable(totals, costview::TotalsGroup::Printer).Total().jobs;
    }
    state.counters["jobs"] = static_cast<double>(jobs);
}

// Unlike the list benchmark, this also copies the base log, optionally replaces Localize.ini,
// points ODBC and TMPDIR into the folder, and sets XDG_RUNTIME_DIR only when the caller has not
// set it.
void SetUpFolder(const char* language, const char* catalogue)
{
    char pattern[] = "/tmp/tallywick-totals-bench-XXXXXX";
    if (!mkdtemp(pattern))
        std::exit(1);
    g_folder = pattern;
    const char* distOverride = std::getenv("TALLYWICK_DIST_DIR");
    const fs::path dist = distOverride ? distOverride : TALLYWICK_DIST_DIR_BUILT;
    fs::create_directories(g_folder / "install" / "Joblog");
    fs::copy(dist / "Settings", g_folder / "install" / "Settings", fs::copy_options::recursive);
    fs::copy_file(dist / "Joblog" / "BASE.mdb", g_folder / "install" / "Joblog" / "BASE.mdb");
    if (catalogue)
        fs::copy_file(catalogue, g_folder / "install" / "Settings" / "Localize.ini",
                      fs::copy_options::overwrite_existing);
    fs::copy_file(dist / "odbc" / "odbcinst.ini", g_folder / "odbcinst.ini");
    setenv("ODBCSYSINI", g_folder.c_str(), 1);
    setenv("ODBCINI", (g_folder / "odbc.ini").c_str(), 1);
    if (!std::getenv("XDG_RUNTIME_DIR"))
        setenv("XDG_RUNTIME_DIR", g_folder.c_str(), 1);
    setenv("TALLYWICK_HKCU", (g_folder / "hkcu.ini").c_str(), 1);
    fs::copy_file(dist / "Settings" / "registry.ini", g_folder / "hklm.ini");
    setenv("TALLYWICK_HKLM", (g_folder / "hklm.ini").c_str(), 1);
    setenv("TALLYWICK_PRINTERS", (g_folder / "printers.ini").c_str(), 1);
    setenv("TMPDIR", g_folder.c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::SystemInfo::SetInstallFolder((g_folder / "install").string());
    // The language is written into the LocalMachine hive only after TALLYWICK_HKLM has been
    // pointed at the copied hive file.
    if (language)
        platform::Registry::SetString(platform::Registry::Hive::LocalMachine, app::CProfile::kProgramKey,
                                      "Language", language);
}

// Waits with no time limit until the window stops computing, presets the file dialog's answer to
// path, and returns 0 if the report was saved and 1 otherwise.
int SavePdf(const char* path)
{
    ui::CTotalsDlg window;
    window.SetSources(Sources());
    window.resize(1100, 760);
    window.Open();
    while (window.IsComputing())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ui::FileDialog::SetNextFileName(QString::fromLocal8Bit(path));
    return window.SavePdf() ? 0 : 1;
}

// Opens the window, and the price list window too if asked, then only pumps events for the given
// number of seconds; it always returns 0.
int Show(int seconds, bool prices)
{
    ui::CTotalsDlg window;
    window.SetSources(Sources());
    window.resize(1100, 760);
    window.Open();
    std::unique_ptr<ui::CPriceListDlg> list;
    if (prices) {
        list = std::make_unique<ui::CPriceListDlg>();
        list->resize(820, 520);
        list->Open();
    }
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < seconds * 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return 0;
}

} // namespace

// Each of the two benchmarks runs exactly five iterations; the window benchmark is timed by its
// own paint figure, while the core benchmark uses wall-clock time.
BENCHMARK(BM_TotalsWindowToFirstChart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CoreAddsUpAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv)
{
    int showSeconds = 0;
    bool prices = false;
    const char* language = nullptr;
    const char* catalogue = nullptr;
    const char* pdf = nullptr;
    // Unknown arguments are skipped here and are passed as they are to benchmark::Initialize.
    for (int i = 1; i < argc; ++i) {
        // atoi gives 0 for text that is not a number, which leaves the program measuring.
        if (std::strncmp(argv[i], "--show=", 7) == 0)
            showSeconds = std::atoi(argv[i] + 7);
        else if (std::strcmp(argv[i], "--prices") == 0)
            prices = true;
        else if (std::strncmp(argv[i], "--language=", 11) == 0)
            language = argv[i] + 11;
        else if (std::strncmp(argv[i], "--pdf=", 6) == 0)
            pdf = argv[i] + 6;
        else if (std::strncmp(argv[i], "--catalogue=", 12) == 0)
            catalogue = argv[i] + 12;
    }
    SetUpFolder(language, catalogue);
    int qtArgc = 1;
    char name[] = "tallywick-totals-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    // Stays 1 when the logs could not be made.
    int status = 1;
    {
        ui::CTallywickUiApp app;
        // Any message box gets this answer straight away, so no run waits for a user.
        ui::MessageBox::SetDefaultAnswer(ui::MessageBox::kOk);
        store::DatabaseErrors::Reset();
        // The PDF report takes precedence over --show, and measuring happens only when neither is
        // given.
        if (!MakeLogs()) {
            std::fprintf(stderr, "could not make the job logs in %s\n", g_folder.c_str());
        } else if (pdf) {
            status = SavePdf(pdf);
        } else if (showSeconds > 0) {
            status = Show(showSeconds, prices);
        } else {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            status = 0;
        }
    }
    // This runs after the inner block has destroyed the app and any windows.
    fs::remove_all(g_folder);
    return status;
}
