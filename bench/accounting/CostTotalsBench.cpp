// Totals with costs by month (grouped by account and media) over 50 Morvi job logs of 20,000 rows each:
// - CostTotals in this process, through the driver manager and our driver, as the totals window runs it;
// - `tallyctl totals --group account,media` as a program, as a script runs it;
// - the sqlite3 shell doing the same sums with one GROUP BY query per log in one session: jobs, print
//   seconds, every ink, paper area times copies, the account by the same rules (LIKE), and the cost of each
//   job (dated ink price, media per m2 or metre, time, fee, waste) rounded to the cent and summed, in binary
//   floating point.
// Prints the time of each, and each side's ratio to the shell, measured in the same run.
#include "accounting/CostTotals.h"
#include "app/CTallywickApp.h"
#include "bench/support/PrivateInstallation.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogLayout.h"
#include "store/JobLogSetup.h"
#include "tools/tallyctl/JobLogCatalog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace tallywick;

namespace
{

fs::path g_folder;
fs::path g_install;
std::string g_shellScript;
const store::JobLogPrinter* g_printer = nullptr;
// Milliseconds per run by side, for the ratios: wall clock and processor time (of this process for the side
// in process, of the children for the programs).
std::map<std::string, std::pair<double, double>> g_msPerRun;

const char* const kMedia[] = {"Coated Paper", "Photo Glossy 200", "Canvas Matte", "Backlit Film",
                              "Banner Polyester"};
const char* const kMediaPrice[] = {"1.60", "4.20", "9.80", "7.50", "3.90"}; // the last per metre
const char* const kUsers[] = {"aline", "bruno", "chen", "dara"};
const char* const kHosts[] = {"STUDIO-01", "CAD-03", "SIGNSHOP", "PREPRESS"};

// The column name for catalogue text number n as the job log setup gives it. The same name is used
// in the INSERT of MakeLog and in the shell query, so both address the same columns.
std::string T(int n)
{
    return store::JobLogSetup::Text(n);
}

// SQLite accepts a name in square brackets as an identifier, so every column name is quoted this
// way, whatever characters it holds.
std::string Q(const std::string& name)
{
    return "[" + name + "]";
}

// The price of ink k: one ink's price changes in July 2024.
std::string InkPrice(int k, bool fromJuly)
{
    char text[16];
    // The price is 0.080 plus 0.003 per ink index, and ink 0 gains 0.007 from July. For example, k
    // = 0 gives "0.080", or "0.087" from July, and k = 2 gives "0.086".
    std::snprintf(text, sizeof text, "0.%03d", 80 + k * 3 + (k == 0 && fromJuly ? 7 : 0));
    return text;
}

// The price list as text, one "kind = pattern | … | date" line each, which main parses with
// PriceList::FromText and saves into the installation.
std::string PriceListText(const store::JobLogPrinter& printer)
{
    std::string text = "currency = EUR | 2\n";
    for (int k = 0; k < store::JobLogLayout::InkCount(printer); ++k) {
        const std::string ink = store::JobLogColumnText::GetInkColumnTitle(printer, k);
        // Every ink is priced from 2024-01-01. Ink 0 has a second line from 2024-07-01, and the
        // CASE in ShellTotals switches on that same date.
        text += "ink = * | " + ink + " | " + InkPrice(k, false) + " | 2024-01-01\n";
        if (k == 0)
            text += "ink = * | " + ink + " | " + InkPrice(k, true) + " | 2024-07-01\n";
    }
    // Media 0 to 3 are priced per m2 and media 4 per metre. ShellTotals repeats this choice, using
    // the area for the first four and the length for the last.
    for (int m = 0; m < 5; ++m)
        text += std::string("media = * | ") + kMedia[m] + (m == 4 ? " | m | " : " | m2 | ") + kMediaPrice[m] +
                " | 2024-01-01\n";
    // The shell query uses these as 0.50 per job, 2.40 per hour of print time and 0.03 times the
    // ink and media cost.
    return text + "fee = * | 0.50 | 2024-01-01\nhour = * | 2.40 | 2024-01-01\nwaste = * | 3 | 2024-01-01\n";
}

// The shell's account CASE tests these rules in the same order, and the first match wins. There
// "*" becomes "%" and "?" becomes "_" for LIKE, so a "Gallery" job printed by chen is counted to
// Gallery Aurelia.
const char* const kRules = "document = *Gallery* | Gallery Aurelia\n"
                           "user = chen | Architecture Studio\n"
                           "computer = SIGNSHOP | Sign Shop\n"
                           "computer = STUDIO-0? | Studio\n";

// A Morvi log of rows rows, made as the worker makes it and filled through SQLite.
bool MakeLog(const store::JobLogPrinter& printer, const std::string& serial, int rows, fs::path* path)
{
    store::CMainMDBFileAccess log("Morvi 44", serial);
    *path = log.GetFilePath();
    // CreateDatabase makes the empty log at the path read above, and anything but 1 counts as
    // failure. The rows are then added straight through SQLite into its JobLog table.
    if (log.CreateDatabase(printer) != 1)
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(path->c_str(), &db) != SQLITE_OK)
        return false;
    // The order of these names fixes the bind positions: 1 to 11 for these columns, then 12
    // onwards for the inks in plug-in order.
    std::vector<std::string> names = {T(100001), T(50009), T(50010), T(50011), T(50017), T(50018),
                                      T(50019),  T(50021), T(50016), T(50022), T(50024)};
    const int inks = store::JobLogLayout::InkCount(printer);
    for (int k = 0; k < inks; ++k)
        names.push_back(store::JobLogColumnText::GetInkColumnTitle(printer, k));
    std::string sql = "INSERT INTO JobLog(";
    for (size_t i = 0; i < names.size(); ++i)
        sql += (i ? ", " : "") + Q(names[i]);
    sql += ") VALUES (?";
    for (size_t i = 1; i < names.size(); ++i)
        sql += ", ?";
    sql += ")";
    sqlite3_stmt* st = nullptr;
    // All 20,000 inserts go into one transaction, committed once at the end.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    char text[96];
    // SQLITE_TRANSIENT makes SQLite copy each value, which is needed because one text buffer is
    // reused for every column.
    const auto bind = [&](int column, const char* value) {
        sqlite3_bind_text(st, column, value, -1, SQLITE_TRANSIENT);
    };
    static const char* const subjects[] = {"Gallery Night poster", "Harbour Walk banner", "Site plan",
                                           "Proof"};
    for (int r = 0; r < rows; ++r) {
        // Two years of jobs from January 2024, about one every hour, oldest first.
        const int day = r / 24, hour = r % 24, seconds = 120 + (r * 37) % 3000;
        // The job number wraps at 65536, which 20,000 rows never reach.
        std::snprintf(text, sizeof text, "%d", r % 65536);
        bind(1, text);
        bind(2, subjects[r % 4]);
        // Row r goes to chen when r % 4 == 1, otherwise to kUsers[(r / 4) % 4]. For example, r = 5
        // is chen and r = 6 is bruno.
        bind(3, kUsers[r % 4 == 1 ? 2 : (r / 4) % 4]);
        bind(4, kHosts[(r / 3) % 4]);
        // The date is "yy/mm/dd" with 28-day months and 336-day years. For example, r = 20000
        // gives day 833, year 26, month 1 + 29 % 12 = 6, day 22 and hour 8, so "26/06/22
        // 08:00:00".
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:00:00", 24 + day / 336, 1 + day / 28 % 12,
                      1 + day % 28, hour);
        bind(5, text);
        // The end adds the seconds as minutes and seconds within the same hour. Seconds never
        // exceed 3119 (51:59), so the text stays a valid time.
        std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", 24 + day / 336, 1 + day / 28 % 12,
                      1 + day % 28, hour, seconds / 60, seconds % 60);
        bind(6, text);
        // The duration is "00:mm:ss", which the shell's seconds expression reads back by substr.
        std::snprintf(text, sizeof text, "00:%02d:%02d", seconds / 60, seconds % 60);
        bind(7, text);
        std::snprintf(text, sizeof text, "%d", 1 + r % 3);
        bind(8, text);
        int total = 0;
        for (int k = 0; k < inks; ++k) {
            // Amounts are in hundredths of a millilitre. For example, r = 5 and k = 2 give 3 * 100
            // + 10 = 310, written "3.10ml".
            const int amount = ((r + k) % 4) * 100 + (r * k) % 100;
            total += amount;
            std::snprintf(text, sizeof text, "%d.%02dml", amount / 100, amount % 100);
            bind(12 + k, text);
        }
        // Column 9 holds the sum of the ink amounts just written.
        std::snprintf(text, sizeof text, "%d.%02dml", total / 100, total % 100);
        bind(9, text);
        bind(10, kMedia[r % 5]);
        // The size is "W x H mm", with W from 420 to 2419 and H from 610 to 1109. The shell reads
        // W from the leading digits and H from after " x ".
        std::snprintf(text, sizeof text, "%d x %d mm", 420 + r % 2000, 610 + r % 500);
        bind(11, text);
        if (sqlite3_step(st) != SQLITE_DONE)
            return false;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

// The shell's query for one log: the same sums by month, account and media.
std::string ShellTotals(const store::JobLogPrinter& printer)
{
    const std::string size = Q(T(50024)), time = Q(T(50019)), start = Q(T(50017));
    // SQLite's CAST reads only the leading number of a text, so the area is W * H / 1e6 m2 times
    // the copies. For example, "420 x 610 mm" with 1 copy is 0.2562 m2.
    const std::string area = "(CAST(" + size + " AS REAL) * CAST(substr(" + size + ", instr(" + size +
                             ", ' x ') + 3) AS REAL) / 1e6 * CAST(" + Q(T(50021)) + " AS INTEGER))";
    // The per-metre media is charged by width in metres times copies. For example, 420 mm with 2
    // copies is 0.84.
    const std::string metres = "(CAST(" + size + " AS REAL) / 1e3 * CAST(" + Q(T(50021)) + " AS INTEGER))";
    // For example, "00:02:00" gives 0 * 3600 + 2 * 60 + 0 = 120 seconds, since SQLite turns the
    // substr texts into numbers for the arithmetic.
    const std::string seconds =
        "(substr(" + time + ", 1, 2) * 3600 + substr(" + time + ", 4, 2) * 60 + substr(" + time + ", 7, 2))";
    std::string ink = "(0";
    std::string inkSums;
    for (int k = 0; k < store::JobLogLayout::InkCount(printer); ++k) {
        const std::string column = Q(store::JobLogColumnText::GetInkColumnTitle(printer, k));
        // Only ink 0 has a dated price. The text comparison orders the dates correctly because the
        // start is zero-padded "yy/mm/dd".
        const std::string price = k == 0 ? "(CASE WHEN " + start + " >= '24/07/01' THEN " +
                                               InkPrice(k, true) + " ELSE " + InkPrice(k, false) + " END)"
                                         : InkPrice(k, false);
        ink += " + CAST(" + column + " AS REAL) * " + price;
        // Each ink's millilitres are summed. CAST drops the "ml", so "3.10ml" counts as 3.1.
        inkSums += ", sum(CAST(" + column + " AS REAL))";
    }
    ink += ")";
    std::string media = "(CASE " + Q(T(50022));
    // Every row's media is one of kMedia, so the CASE finds a price for each row.
    for (int m = 0; m < 4; ++m)
        media += std::string(" WHEN '") + kMedia[m] + "' THEN " + area + " * " + kMediaPrice[m];
    media += std::string(" WHEN '") + kMedia[4] + "' THEN " + metres + " * " + kMediaPrice[4] + " END)";
    const std::string account = "(CASE WHEN " + Q(T(50009)) +
                                " LIKE '%Gallery%' THEN 'Gallery Aurelia' WHEN " + Q(T(50010)) +
                                " LIKE 'chen' THEN 'Architecture Studio' WHEN " + Q(T(50011)) +
                                " LIKE 'SIGNSHOP' THEN 'Sign Shop' WHEN " + Q(T(50011)) +
                                " LIKE 'STUDIO-0_' THEN 'Studio' ELSE '' END)";
    // Rows are grouped by "yy/mm", the account and the media. Each job's cost is rounded to the
    // cent before summing, matching the per-job rounding described at the top of the file.
    return "SELECT substr(" + start + ", 1, 5) AS month, " + account + " AS account, " + Q(T(50022)) +
           " AS media, count(*), sum(" + seconds + ")" + inkSums + ", sum(" + area + "), sum(round(" + ink +
           " + " + media + " + " + seconds + " / 3600.0 * 2.40 + 0.50 + (" + ink + " + " + media +
           ") * 0.03, 2)) FROM JobLog GROUP BY month, account, media;\n";
}

// Returns the user plus system processor time in milliseconds, for this process (RUSAGE_SELF) or
// for the children already waited for (RUSAGE_CHILDREN).
double CpuMs(int who)
{
    struct rusage usage {
    };
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Divides the totals by the iterations and keeps them by side name, so main can print ratios to
// the shell after all benchmarks have run.
void Record(benchmark::State& state, const char* name, std::chrono::steady_clock::duration spent,
            double cpuMs)
{
    const double runs = static_cast<double>(state.iterations());
    g_msPerRun[name] = {std::chrono::duration<double, std::milli>(spent).count() / runs, cpuMs / runs};
    state.counters["cpu_ms"] = cpuMs / runs;
}

// Loads the price list and rules main saved into the installation, then sums all 50 logs per
// iteration as the totals window does.
void BM_CostTotalsInProcess(benchmark::State& state)
{
    accounting::PriceList prices;
    accounting::AccountRules rules;
    std::string error;
    if (!prices.Load(accounting::PriceList::PathIn(g_install.string()), &error) ||
        !rules.Load(accounting::AccountRules::PathIn(g_install.string()), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The serials T00 to T49 match MakeLog's log and the copies made in main.
    std::vector<std::pair<std::string, std::string>> logs; // (serial, label)
    for (int i = 0; i < 50; ++i) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "T%02d", i);
        logs.emplace_back(serial, std::string("Morvi 44 ") + serial);
    }
    store::CMainMDBFileAccess keepRegistered("Morvi 44", "BENCH-KEEP");
    // The clock and processor time cover all iterations, and Record divides them by the iteration
    // count.
    const auto begin = std::chrono::steady_clock::now();
    const double cpu = CpuMs(RUSAGE_SELF);
    size_t rows = 0;
    for (auto _ : state) {
        // A new CostTotals each iteration keeps rows from piling up across runs.
        accounting::CostTotals totals(prices, rules);
        for (const auto& [serial, label] : logs) {
            store::CMainMDBFileAccess log("Morvi 44", serial);
            if (log.OpenDatabase(true) != 1 || !totals.Add(log, *g_printer, "Morvi 44", label,
                                                           accounting::TotalsPeriod::Month, std::nullopt)) {
                state.SkipWithError("a log cannot be read");
                return;
            }
        }
        // The number of grouped rows from the last iteration, reported as the "rows" counter.
        rows = totals.Rows().size();
        benchmark::DoNotOptimize(rows);
    }
    Record(state, "in process", std::chrono::steady_clock::now() - begin, CpuMs(RUSAGE_SELF) - cpu);
    state.counters["rows"] = static_cast<double>(rows);
}

// std::system waits for the child, so its processor time shows in RUSAGE_CHILDREN. A non-zero
// status skips the benchmark with the command's text.
void RunCommand(benchmark::State& state, const char* name, const std::string& command)
{
    const auto begin = std::chrono::steady_clock::now();
    const double cpu = CpuMs(RUSAGE_CHILDREN);
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError((command + " failed").c_str());
            return;
        }
    Record(state, name, std::chrono::steady_clock::now() - begin, CpuMs(RUSAGE_CHILDREN) - cpu);
}

void BM_TallyctlTotalsWithCosts(benchmark::State& state)
{
    // The paths are quoted, and the CSV output and messages are discarded, so only the run time
    // counts.
    RunCommand(state, "tallyctl",
               "'" + (g_install / "tallyctl").string() + "' --installation '" + g_install.string() +
                   "' totals --by month --group account,media --format csv > /dev/null 2>&1");
}

void BM_Sqlite3ShellGroupBy(benchmark::State& state)
{
    // The shell reads the whole script of one .open and one query per log from its standard input.
    RunCommand(state, "sqlite3 shell", "sqlite3 -csv < '" + g_shellScript + "' > /dev/null");
}

} // namespace

// Each side runs three times in real time, since the programs' work happens in child processes.
BENCHMARK(BM_CostTotalsInProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TallyctlTotalsWithCosts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sqlite3ShellGroupBy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv)
{
    bench::PrivateInstallation installation;
    if (!bench::MakePrivateInstallation("tallywick-accounting-bench", TALLYWICK_DIST_DIR_BUILT,
                                        &installation))
        return 1;
    g_folder = installation.folder;
    g_install = installation.install;

    // status stays 1 unless the logs are made and the benchmarks run.
    int status = 1;
    {
        // The application and plug-in live in this block, so they are gone before the private
        // installation is removed.
        app::CTallywickApp app;
        std::string error;
        const auto plugin = tools::ModelPlugin::Load("Morvi 44", &error);
        fs::path first;
        bool made = plugin && MakeLog(plugin->Printer(), "T00", 20000, &first);
        // The 49 other logs are copies of the first: other serials, the same rows.
        for (int i = 1; made && i < 50; ++i) {
            char name[64];
            // Each copy is named for its own serial, the name that CMainMDBFileAccess("Morvi 44",
            // "Txx") opens in the in-process benchmark.
            std::snprintf(name, sizeof name, "Morvi 44_T%02d.mdb", i);
            made = fs::copy_file(first, g_install / "Joblog" / name);
        }
        if (made) {
            g_printer = &plugin->Printer();
            accounting::PriceList prices;
            accounting::AccountRules rules;
            // The price list and rules are parsed from text first, so a malformed text stops the
            // run before anything is saved.
            made = prices.FromText(PriceListText(*g_printer), &error) && rules.FromText(kRules, &error) &&
                   prices.Save(accounting::PriceList::PathIn(g_install.string()), &error) &&
                   rules.Save(accounting::AccountRules::PathIn(g_install.string()), &error);
        }
        if (made) {
            std::string script;
            // Every log in Joblog except BASE.mdb gets an .open --readonly followed by its query.
            for (const auto& item : fs::directory_iterator(g_install / "Joblog"))
                if (item.path().extension() == ".mdb" && item.path().filename() != "BASE.mdb")
                    script += ".open --readonly '" + item.path().string() + "'\n" + ShellTotals(*g_printer);
            g_shellScript = (g_folder / "totals.sql").string();
            FILE* f = std::fopen(g_shellScript.c_str(), "w");
            std::fputs(script.c_str(), f);
            std::fclose(f);
            std::printf("50 logs of 20000 rows, %ju bytes each\n",
                        static_cast<uintmax_t>(fs::file_size(first)));
            // Benchmark flags are parsed only after setup has succeeded, and the run reports
            // nothing if setup fails.
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            const auto shell = g_msPerRun.find("sqlite3 shell");
            for (const auto& [name, ms] : g_msPerRun) {
                std::printf("%-14s %9.1f ms per run over the 50 logs, %9.1f ms processor time", name.c_str(),
                            ms.first, ms.second);
                // The shell itself is printed without a ratio. The other sides are divided by its
                // wall clock and processor times.
                if (shell != g_msPerRun.end() && name != shell->first)
                    std::printf("; %.2f x the shell's time, %.2f x its processor time",
                                ms.first / shell->second.first, ms.second / shell->second.second);
                std::printf("\n");
            }
            status = 0;
        } else {
            std::fprintf(stderr, "could not make the job logs in %s: %s\n", g_folder.c_str(), error.c_str());
        }
    }
    // The installation is removed whether or not the run succeeded.
    bench::RemovePrivateInstallation(installation);
    return status;
}
