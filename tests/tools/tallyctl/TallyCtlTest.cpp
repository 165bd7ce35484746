// tallyctl on a copy of the installation with the real plug-ins, store and driver: export equal to the viewer
// core's export (with default and with stored view settings) and readable by a standard CSV reader, typed
// JSON lines read back by Python's json module, totals against sums worked out here from the stored rows and
// beside a log that cannot be read, missed jobs across the 16-bit wrap, bad arguments, the collector lock,
// collecting two printers of the simulator with a stop by SIGTERM in the middle of a collection, log names of
// serials with "_", a copy of tallyctl outside the installation, connects beside a running collector, and a
// collector stopped while a scheduler trickles its answer. With TALLYWICK_TEST_STORE=server the tests that do
// not look into the files read and collect through the job store server.
#include "MonitorFixture.h"

#include "accounting/AccountRules.h"
#include "accounting/CostTotals.h"
#include "accounting/PriceList.h"
#include "app/CollectorLock.h"
#include "app/CProfile.h"
#include "ChildProgram.h"
#include "comm/MissedJobs.h"
#include "comm/PrinterStatusBoard.h"
#include "costview/JobLogCostColumns.h"
#include "CsvReadBack.h"
#include "platform/ini/ProfileFile.h"
#include "platform/spooler/Spooler.h"
#include "PrivatePostgres.h"
#include "ScopedEnv.h"
#include "store/CMainMDBFileAccess.h"
#include "store/CMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogExport.h"
#include "store/JobLogLayout.h"
#include "store/JobLogQuery.h"
#include "store/JobLogSetup.h"
#include "store/JobLogTable.h"
#include "store/JobLogViewSettings.h"
#include "store/JobStoreServer.h"
#include "store/StoreLog.h"
#include "StoredOnServer.h"
#include "TestFiles.h"
#include "tools/tallyctl/Collector.h"
#include "tools/tallyctl/JobLogCatalog.h"
#include "tools/tallyctl/TallyCtl.h"
#include "TricklingServer.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using namespace tallywick;
using namespace tallywick::test;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Lines of CSV output whose fields hold no commas or quotes, split into fields; the first line is the
// headings.
std::vector<std::vector<std::string>> ReadCsvLines(const std::string& text)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> cells;
        std::stringstream cs(line);
        for (std::string c; std::getline(cs, c, ',');)
            cells.push_back(c);
        lines.push_back(cells);
    }
    return lines;
}

class TallyCtlTest : public MonitorTest
{
protected:
    TallyCtlTest()
    {
        WritePrinterTable({{"Morvi 44", "Morvi 44", "socket://127.0.0.1:9"}});
        WriteSetting("Settings/RegSetting.ini",
                     "[Setting]\nSetup=1\n\n[Morvi 44]\nWatchSetting=1\nSerialNo=MV1\n");
        std::string error;
        plugin = tools::ModelPlugin::Load("Morvi 44", &error);
        EXPECT_TRUE(plugin) << error;
        store::JobStoreServer::ResetLink();
        // A command run leaves its installation folder to the store; this test's is another.
        store::JobLogSetup::SetInstallationFolder(install.string());
        const char* store = std::getenv("TALLYWICK_TEST_STORE");
        if (store && std::string(store) == "server") {
            server = test::PrivatePostgres::Shared().NewDatabase();
            EXPECT_FALSE(server.empty()) << test::PrivatePostgres::Shared().WhyNot();
            // In the installation's setting, so that a collector run as a program of its own uses it too.
            EXPECT_TRUE(platform::ProfileFile::WriteString((install / "Settings" / "Setting.ini").string(),
                                                           "Store", "Server", server));
            // The setting must name the server for the commands, or these tests would read the files.
            store::JobLogSetup::SetInstallationFolder(install.string());
            EXPECT_TRUE(store::CMainMDBFileAccess("Morvi 44", "MV1").UsesServer());
        }
    }
    ~TallyCtlTest() override { store::JobStoreServer::ResetLink(); }

    Result Run(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--installation", install.string()});
        std::ostringstream out, err;
        tools::TallyCtl command(out, err);
        const int status = command.Run(arguments);
        return {status, out.str(), err.str()};
    }

    std::string Text(int n) { return store::JobLogSetup::Text(n); }

    // The job numbers stored for the printer, in the order they were stored: from its log file, or on the
    // job store server when the test runs against one (read straight from the table, as no collector does).
    std::vector<int> StoredJobs(const std::string& model, const std::string& serial) const
    {
        if (server.empty())
            return MonitorTest::StoredJobs(model, serial);
        std::vector<int> jobs;
        for (const auto& row : StoredOnServer(server, serial))
            jobs.push_back(row.first);
        return jobs;
    }
    // A job log of the Morvi printer made as the worker makes it, with rows put in straight through SQLite:
    // each row maps column names (catalogue texts, ink names) to the stored text.
    std::string MakeLog(const std::vector<std::map<std::string, std::string>>& rows,
                        const std::string& serial = "MV1")
    {
        store::CMainMDBFileAccess log("Morvi 44", serial, "");
        EXPECT_EQ(log.CreateDatabase(plugin->Printer()), 1);
        const std::string path = log.GetFilePath();
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (const auto& row : rows) {
            std::string names, values;
            for (const auto& [name, value] : row) {
                names += (names.empty() ? "[" : ", [") + name + "]";
                char* quoted = sqlite3_mprintf("%Q", value.c_str());
                values += (values.empty() ? "" : ", ") + std::string(quoted);
                sqlite3_free(quoted);
            }
            const std::string sql = "INSERT INTO JobLog(" + names + ") VALUES (" + values + ")";
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (!server.empty()) {
            // Against the job store server the rows go there, as a migration copies them.
            store::CMainMDBFileAccess onServer("Morvi 44", serial, server);
            store::CMainMDBFileAccess::CopyCounts counts;
            std::string error;
            EXPECT_EQ(onServer.CopyFromFile(path, plugin->Printer(), &counts, &error), 1) << error;
            EXPECT_EQ(counts.serverJobs, static_cast<long>(rows.size()));
        }
        return path;
    }
    std::map<std::string, std::string> Job(int number, const std::string& start,
                                           const std::string& name = "job")
    {
        return {{Text(100001), std::to_string(number)},
                {Text(50017), start},
                {Text(50018), start},
                {Text(50009), name}};
    }

    // What the viewer's core exports of the Morvi log MV1 as CSV, with the layout, unit and date order of
    // the user's settings (and the account and cost columns when withCost): the reference for tallyctl.
    std::string ViewerCoreCsv(bool withCost)
    {
        const store::JobLogPrinter& printer = plugin->Printer();
        store::JobLogQuery query(printer, store::JobLogViewSettings::Columns(printer),
                                 store::JobLogViewSettings::Unit());
        if (withCost)
            query.SetComputedColumns(
                costview::JobLogCostColumns::FromInstallation(install.string(), "Morvi 44", printer));
        store::JobLogTable table;
        store::JobLogTable::Options options;
        options.englishDates = store::JobLogViewSettings::EnglishDates();
        EXPECT_EQ(table.Load("Morvi 44", "MV1", query, options), store::JobLogLoad::Loaded);
        const std::string viewer = dir.file("viewer.csv");
        EXPECT_EQ(store::JobLogExport::ToFile(viewer, store::JobLogExportFormat::Csv, table, nullptr, {}),
                  store::JobLogExportResult::Written);
        return readFile(viewer);
    }

    std::unique_ptr<tools::ModelPlugin> plugin;
    // The connection string of this test's database on the job store server; empty for the files.
    std::string server;
};

TEST_F(TallyCtlTest, ExportWritesWhatTheViewerCoreExports)
{
    const std::string path =
        MakeLog({Job(1, "24/03/01 05:00:00", "Spring, \"big\"\nposter"), Job(2, "24/03/02 10:00:00", "plain"),
                 Job(3, "24/03/04 09:00:00", "late")});
    const auto before = fs::last_write_time(path);
    const std::string cli = dir.file("cli.csv");
    const Result r = Run({"export", "--printer", "Morvi 44", "--output", cli});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The viewer's export of the same log: its layout and unit from the same settings, the same core.
    EXPECT_EQ(readFile(cli), ViewerCoreCsv(false));

    const store::JobLogPrinter& printer = plugin->Printer();
    const store::JobLogQuery query(printer, store::JobLogViewSettings::Columns(printer),
                                   store::JobLogViewSettings::Unit());
    const bool englishDates = store::JobLogViewSettings::EnglishDates();
    const auto rows = ReadCsvWithPython(cli);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], query.Headings());
    EXPECT_EQ(rows[3][0], "Spring, \"big\"\nposter"); // newest first: job 1 comes last
    // Within the date range, with chosen columns in inches, to standard output.
    const Result ranged = Run({"export", "--file", path, "--from", "2024-03-01", "--to", "2024-03-02",
                               "--columns", "Start Time, 1", "--unit", "in"});
    ASSERT_EQ(ranged.status, 0) << ranged.err;
    const auto shown = [&](const std::string& date) {
        return englishDates ? store::JobLogTable::ReorderDateForEnglish(date) : date;
    };
    EXPECT_EQ(ranged.out, Text(50017) + "," + Text(50009) + "\r\n" + shown("24/03/02 10:00:00") +
                              ",plain\r\n" + shown("24/03/01 05:00:00") +
                              ",\"Spring, \"\"big\"\"\nposter\"\r\n");
    EXPECT_EQ(fs::last_write_time(path), before); // reading never writes the log
}

// The viewer's stored layout and unit, with the cost column shown first, are what export writes by default:
// the same bytes as the viewer core's export of the same log with the same settings.
TEST_F(TallyCtlTest, ExportFollowsTheViewersStoredLayoutUnitAndCostColumn)
{
    ScopedEnv userSettings("TALLYWICK_HKCU", dir.file("user.ini"));
    app::CProfile user(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    user.WriteInt("Joblog", "Unit", 1);
    user.WriteInt("Joblog", "Item21Order", 0);
    user.WriteInt("Joblog", "Item02Order", -1); // the user hidden, the kinds after it shown again
    user.WriteInt("Joblog", "Item03Order", 1);
    std::vector<std::map<std::string, std::string>> jobs = {Job(1, "24/03/01 05:00:00", "poster"),
                                                            Job(2, "24/03/02 10:00:00", "banner")};
    for (auto& job : jobs) {
        job[Text(50021)] = "1";
        job[Text(50022)] = "Glossy";
        job[Text(50024)] = "1000 x 500 mm";
    }
    MakeLog(jobs);
    const std::string cli = dir.file("cli.csv");
    const Result r = Run({"export", "--printer", "Morvi 44", "--output", cli});
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(readFile(cli), ViewerCoreCsv(true));

    // The settings were in force: the cost first, no user column, sizes in inches.
    const auto rows = ReadCsvWithPython(cli);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].front(), "Cost");
    EXPECT_THAT(rows[0], testing::Not(testing::Contains(Text(50010))));
    const size_t size =
        static_cast<size_t>(std::find(rows[0].begin(), rows[0].end(), Text(50024)) - rows[0].begin());
    ASSERT_LT(size, rows[0].size());
    EXPECT_THAT(rows[1][size], HasSubstr(Text(30051))) << rows[1][size];
}

// Document names a spreadsheet would run are marked in CSV and kept as they are with --raw-csv and in JSON
// lines; JSON is valid whatever bytes a name holds, and a field keeps its type: a serial "-.5" is a string.
TEST_F(TallyCtlTest, CsvShowsFormulasAsTextsAndJsonIsValidWithOneTypePerField)
{
    MakeLog({Job(1, "24/03/01 05:00:00", "=HYPERLINK(\"http://x.test\",\"y\")"),
             Job(2, "24/03/02 05:00:00", "-2+3"), Job(3, "24/03/03 05:00:00", "@SUM(1)"),
             Job(4, "24/03/04 05:00:00", "\x83\x65\x83\x58\x83\x67")});
    const Result marked = Run({"export", "--printer", "Morvi 44", "--columns", "1"});
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(marked.out, Text(50009) + "\r\n\x83\x65\x83\x58\x83\x67\r\n'@SUM(1)\r\n'-2+3\r\n"
                                        "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\"\r\n");
    const Result raw = Run({"export", "--printer", "Morvi 44", "--columns", "1", "--raw-csv"});
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out, Text(50009) + "\r\n\x83\x65\x83\x58\x83\x67\r\n@SUM(1)\r\n-2+3\r\n"
                                     "\"=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\"\r\n");
    const Result json = Run({"export", "--printer", "Morvi 44", "--columns", "1", "--format", "jsonl-text"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.substr(0, json.out.find('\n')),
              "{\"" + Text(50009) + "\":\"\xEF\xBF\xBD" "e\xEF\xBF\xBDX\xEF\xBF\xBDg\"}");

    // A second log whose serial number reads like a number, but not one JSON allows.
    store::CMainMDBFileAccess other("Morvi 44", "-.5");
    ASSERT_EQ(other.CreateDatabase(plugin->Printer()), 1);
    const Result logs = Run({"logs", "--format", "json"});
    ASSERT_EQ(logs.status, 0) << logs.err;
    EXPECT_THAT(logs.out, HasSubstr("\"serial\":\"-.5\",")) << logs.out;
    EXPECT_THAT(logs.out, HasSubstr("\"serial\":\"MV1\",")) << logs.out;
    EXPECT_THAT(logs.out, HasSubstr("\"jobs\":4,")) << logs.out;
    EXPECT_THAT(logs.out, HasSubstr("\"jobs\":0,")) << logs.out;
    const Result csv = Run({"logs", "--format", "csv"});
    EXPECT_THAT(csv.out, HasSubstr(",'-.5,")) << csv.out;
}

// Typed JSON lines read back by Python's json module: every key in every line with its one type, numbers for
// amounts, copies, sizes and seconds, ISO 8601 times with the zone's offset of each reading (winter and
// summer), a flagged ink as null with its flag, a field whose text holds no value as null.
TEST_F(TallyCtlTest, TypedJsonLinesCarryNumbersAndIsoTimes)
{
    ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3"); // a zone's rules written out
    const store::JobLogPrinter& printer = plugin->Printer();
    const int inks = store::JobLogLayout::InkCount(printer);
    std::vector<std::map<std::string, std::string>> jobs = {Job(7, "24/03/01 05:00:00", "=1+1"),
                                                            Job(8, "24/07/01 23:59:30", "summer")};
    jobs[0][Text(50018)] = "24/03/01 05:10:05";
    jobs[0][Text(50019)] = "00:10:05";
    jobs[0][Text(50021)] = "2";
    jobs[0][Text(50024)] = "1000 x 610 mm";
    jobs[0][Text(50016)] = "3.43ml";
    jobs[1][Text(50018)] = "24/07/02 00:01:00";
    jobs[1][Text(50019)] = "--:--:--";
    jobs[1][Text(50021)] = "1";
    jobs[1][Text(50024)] = "unreadable";
    for (int k = 0; k < inks; ++k) {
        const std::string ink = store::JobLogColumnText::GetInkColumnTitle(printer, k);
        jobs[0][ink] = k == 0 ? "1.93ml" : k == 1 ? "****" : "0.00ml";
        jobs[1][ink] = "0.05ml";
    }
    MakeLog(jobs);
    const std::string out = dir.file("jobs.jsonl");
    const Result r = Run({"export", "--printer", "Morvi 44", "--format", "jsonl", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string script = dir.file("check.py");
    writeFile(script, R"PY(import json, re, sys
types = {'printer': str, 'model': str, 'serial': str, 'job': int, 'document': str, 'user': str,
         'computer': str, 'result': str, 'job_state': str, 'print_mode': str, 'ink_ml': dict,
         'ink_flagged': dict, 'total_ink_ml': float, 'start': str, 'end': str, 'print_seconds': int,
         'copies': int, 'paper_form': str, 'media': str, 'paper_source': str, 'paper_length_mm': int,
         'paper_width_mm': int, 'paper_area_mm2': int, 'paper_size_name': str, 'media_code': str}
iso = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$')
for line in open(sys.argv[1], encoding='utf-8'):
    try:
        job = json.loads(line)
    except ValueError:
        sys.exit('not JSON: ' + line)
    assert list(job) == list(types), list(job)
    for key, kind in types.items():
        assert job[key] is None or isinstance(job[key], kind), (key, job[key])
    assert job['start'] is None or iso.match(job['start']), job['start']
    assert all(v is None or isinstance(v, (int, float)) for v in job['ink_ml'].values())
    assert all(isinstance(v, bool) for v in job['ink_flagged'].values())
    assert list(job['ink_ml']) == list(job['ink_flagged'])
    amounts = list(job['ink_ml'].values())[:2]
    flags = list(job['ink_flagged'].values())[:2]
    print(job['job'], job['document'], job['start'], job['end'], job['print_seconds'], job['copies'],
          job['paper_length_mm'], job['paper_width_mm'], job['paper_area_mm2'], job['total_ink_ml'],
          amounts, flags, job['serial'], job['printer'])
)PY");
    FILE* pipe = ::popen(("python3 '" + script + "' '" + out + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string read;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        read.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << read;
    // Newest first; the summer job ends after midnight and its printer gave no print time.
    EXPECT_EQ(read, "8 summer 2024-07-01T23:59:30+02:00 2024-07-02T00:01:00+02:00 90 1 None None None None "
                    "[0.05, 0.05] [False, False] MV1 Morvi 44\n"
                    "7 =1+1 2024-03-01T05:00:00+01:00 2024-03-01T05:10:05+01:00 605 2 1000 610 610000 3.43 "
                    "[1.93, None] [False, True] MV1 Morvi 44\n");

    // ISO times in CSV too, and the job number among the chosen columns.
    const Result csv = Run(
        {"export", "--printer", "Morvi 44", "--columns", Text(100001) + "," + Text(50017), "--iso-dates"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.out, Text(100001) + "," + Text(50017) +
                           "\r\n8,2024-07-01T23:59:30+02:00\r\n7,2024-03-01T05:00:00+01:00\r\n");
    const Result mixed = Run({"export", "--printer", "Morvi 44", "--format", "jsonl", "--unit", "in"});
    EXPECT_EQ(mixed.status, tools::TallyCtl::kBadArguments);
}

// --cost adds the account and cost columns the viewer shows, worked out from the stored row: the same in
// inches, and a job whose media has no price says why it is not costed.
TEST_F(TallyCtlTest, ExportAddsTheCostColumns)
{
    accounting::PriceList prices;
    prices.currency = {"EUR", 2};
    const std::string firstInk = store::JobLogColumnText::GetInkColumnTitle(plugin->Printer(), 0);
    prices.entries = {
        {accounting::PriceKind::Ink, "Morvi 44", firstInk, accounting::MediaUnit::SquareMetre, 100000,
         "2024-01-01"},
        {accounting::PriceKind::Media, "", "Glossy", accounting::MediaUnit::SquareMetre, 2000000,
         "2024-01-01"},
        {accounting::PriceKind::JobFee, "", "", accounting::MediaUnit::SquareMetre, 500000, "2024-01-01"}};
    accounting::AccountRules rules;
    rules.rules = {{accounting::JobField::Document, "poster*", "Acme"}};
    std::string error;
    ASSERT_TRUE(prices.Save(accounting::PriceList::PathIn(install.string()), &error)) << error;
    ASSERT_TRUE(rules.Save(accounting::AccountRules::PathIn(install.string()), &error)) << error;
    std::vector<std::map<std::string, std::string>> jobs = {Job(1, "24/03/01 05:00:00", "poster"),
                                                            Job(2, "24/03/02 10:00:00", "banner")};
    for (auto& job : jobs) {
        job[Text(50021)] = "1";
        job[Text(50024)] = "1000 x 500 mm";
        for (int k = 0; k < store::JobLogLayout::InkCount(plugin->Printer()); ++k)
            job[store::JobLogColumnText::GetInkColumnTitle(plugin->Printer(), k)] =
                k == 0 ? "2.00ml" : "0.00ml";
    }
    jobs[0][Text(50022)] = "Glossy";
    jobs[1][Text(50022)] = "Canvas";
    MakeLog(jobs);
    // 2 ml at 0.10, 0.5 m2 at 2.00 and the fee of 0.50.
    const std::string expected = Text(50009) + ",Account,Cost\r\nbanner," + Text(71000) + "," + Text(71003) +
                                 "\r\nposter,Acme,1.70\r\n";
    for (const char* unit : {"mm", "in"}) {
        const Result r = Run({"export", "--printer", "Morvi 44", "--columns", "1", "--unit", unit, "--cost"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected) << unit;
    }
}

TEST_F(TallyCtlTest, TotalsAgreeWithSumsOfTheStoredRows)
{
    const std::string ink0 = store::JobLogColumnText::GetInkColumnTitle(plugin->Printer(), 0);
    const std::string ink1 = store::JobLogColumnText::GetInkColumnTitle(plugin->Printer(), 1);
    std::vector<std::map<std::string, std::string>> rows;
    const char* media[] = {"Coated Paper", "Photo Glossy 200", "Canvas"};
    for (int i = 0; i < 60; ++i) {
        char start[32], time[16], a[16], b[16], total[16], size[32];
        std::snprintf(start, sizeof start, "24/%02d/%02d %02d:00:00", 1 + i % 3, 1 + i % 28, i % 24);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", i % 3, i % 60, (i * 7) % 60);
        std::snprintf(a, sizeof a, "%d.%02dml", i % 5, i % 100);
        std::snprintf(b, sizeof b, i % 7 == 0 ? "****" : "0.%02dml", i);
        std::snprintf(total, sizeof total, "%d.%02dml", i, (i * 3) % 100);
        std::snprintf(size, sizeof size, "%d x %d mm", 100 + i, 200 + 2 * i);
        auto row = Job(i, start);
        row[Text(50019)] = i == 5 ? "--:--:--" : time;
        row[ink0] = a;
        row[ink1] = b;
        row[Text(50016)] = total;
        row[Text(50024)] = size;
        row[Text(50022)] = media[i % 3];
        rows.push_back(row);
    }
    const std::string path = MakeLog(rows);
    const Result r = Run({"totals", "--by", "month", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Without a price list nothing is costed, and the note says why.
    EXPECT_THAT(r.err, HasSubstr("note: the price list " + (install / "Settings/PriceList.txt").string() +
                                 " holds no prices: no job is costed"));

    // The same sums worked out here, straight from the file through SQLite.
    struct Sum {
        long jobs = 0;
        long long seconds = 0;
        double total = 0, a = 0, b = 0;
        std::map<std::string, double> area;
    };
    std::map<std::string, Sum> expected;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT [" + Text(50017) + "], [" + Text(50019) + "], [" + ink0 + "], [" + ink1 +
                            "], [" + Text(50016) + "], [" + Text(50024) + "], [" + Text(50022) +
                            "] FROM JobLog";
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto text = [&](int c) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
        };
        Sum& s = expected["20" + text(0).substr(0, 2) + "-" + text(0).substr(3, 2)];
        ++s.jobs;
        int h, m, sec;
        if (std::sscanf(text(1).c_str(), "%d:%d:%d", &h, &m, &sec) == 3)
            s.seconds += h * 3600 + m * 60 + sec;
        s.a += std::atof(text(2).c_str());
        s.b += std::atof(text(3).c_str());
        s.total += std::atof(text(4).c_str());
        int w, l;
        ASSERT_EQ(std::sscanf(text(5).c_str(), "%d x %d", &w, &l), 2);
        s.area[text(6)] += w * l / 1e6;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);

    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> headings;
    std::stringstream hs(line.substr(0, line.size() - 1));
    for (std::string h; std::getline(hs, h, ',');)
        headings.push_back(h);
    const auto column = [&](const std::string& name) {
        return static_cast<size_t>(std::find(headings.begin(), headings.end(), name) - headings.begin());
    };
    ASSERT_LT(column("area Canvas (m2)"), headings.size()) << line;
    ASSERT_LT(column(ink1), headings.size()) << line;
    size_t seen = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::stringstream cs(line.substr(0, line.size() - 1));
        for (std::string c; std::getline(cs, c, ',');)
            cells.push_back(c);
        cells.resize(headings.size());
        ASSERT_EQ(cells[0], "Morvi 44");
        const Sum& s = expected.at(cells[1]);
        EXPECT_EQ(std::stol(cells[column("jobs")]), s.jobs);
        EXPECT_EQ(std::stoll(cells[column("print seconds")]), s.seconds);
        EXPECT_NEAR(std::stod(cells[column("ink total (ml)")]), s.total, 0.005);
        EXPECT_NEAR(std::stod(cells[column(ink0)]), s.a, 0.005);
        EXPECT_NEAR(std::stod(cells[column(ink1)]), s.b, 0.005);
        for (const auto& [name, area] : s.area)
            EXPECT_NEAR(std::stod(cells[column("area " + name + " (m2)")]), area, 0.00005) << name;
        ++seen;
    }
    EXPECT_EQ(seen, expected.size());
    EXPECT_EQ(seen, 3u);

    // Periods: ISO weeks belong to the year of their Thursday.
    EXPECT_EQ(accounting::CostTotals::PeriodOf("21/01/03 10:00:00", accounting::TotalsPeriod::Week),
              "2020-W53");
    EXPECT_EQ(accounting::CostTotals::PeriodOf("24/12/30 10:00:00", accounting::TotalsPeriod::Week),
              "2025-W01");
    EXPECT_EQ(accounting::CostTotals::PeriodOf("24/03/05 10:00:00", accounting::TotalsPeriod::Day),
              "2024-03-05");
}

TEST_F(TallyCtlTest, TotalsCostTheJobsByAccountAndMedia)
{
    // Three jobs in March: two costed by hand below, one on a media without a price; jobs 2 and 3 missed.
    std::vector<std::map<std::string, std::string>> rows;
    const auto job = [&](int number, const std::string& start, const std::string& end,
                         const std::string& document, const std::string& user, const std::string& magenta,
                         const std::string& size, const std::string& copies, const std::string& media) {
        auto row = Job(number, start, document);
        row[Text(50018)] = end;
        row[Text(50010)] = user;
        row[Text(50011)] = "PC-1";
        for (int k = 0; k < 11; ++k)
            row[store::JobLogColumnText::GetInkColumnTitle(plugin->Printer(), k)] =
                k == 0 ? magenta : "0.00ml";
        row[Text(50016)] = magenta;
        row[Text(50024)] = size;
        row[Text(50021)] = copies;
        row[Text(50022)] = media;
        rows.push_back(row);
    };
    job(1, "24/03/01 10:00:00", "24/03/01 10:30:00", "Poster A", "anna", "2.00ml", "1000 x 610 mm", "2",
        "Coated Paper");
    job(4, "24/03/02 09:00:00", "24/03/02 09:05:00", "Invoice 7", "bob", "0.05ml", "500 x 500 mm", "1",
        "Coated Paper");
    job(5, "24/03/03 09:00:00", "24/03/03 09:05:00", "Plan", "bob", "0.05ml", "500 x 500 mm", "1", "Canvas");
    MakeLog(rows);
    const std::string magenta = store::JobLogColumnText::GetInkColumnTitle(plugin->Printer(), 0);
    writeFile(dir.file("prices.txt"), "currency = EUR | 2\n"
                                      "ink = Morvi 44 | " +
                                          magenta +
                                          " | 0.10 | 2024-01-01\n"
                                          "media = * | Coated Paper | m2 | 2.00 | 2024-01-01\n"
                                          "fee = * | 1.00 | 2024-01-01\n");
    writeFile(dir.file("accounts.txt"), "user = anna | Studio A\ndocument = Invoice* | Finance\n");

    const Result r = Run({"totals", "--group", "account,media", "--prices", dir.file("prices.txt"),
                          "--accounts", dir.file("accounts.txt"), "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = ReadCsvLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    const std::vector<std::string>& headings = lines[0];
    const auto cell = [&](size_t line, const std::string& heading) {
        const size_t column =
            static_cast<size_t>(std::find(headings.begin(), headings.end(), heading) - headings.begin());
        return column < lines[line].size() ? lines[line][column] : std::string("(no column ") + heading + ")";
    };
    const auto head = [&](size_t line) {
        return std::vector<std::string>(lines[line].begin(),
                                        lines[line].begin() + std::min<size_t>(5, lines[line].size()));
    };
    EXPECT_EQ(headings[0], "account");
    EXPECT_EQ(headings[1], "media");
    EXPECT_EQ(headings.back(), "cost (EUR)");
    // 0.05 ml at 0.10 (0.005), 0.25 m2 at 2.00 (0.50) and the fee (1.00): 1.505, so 1.51.
    EXPECT_EQ(head(1), (std::vector<std::string>{"Finance", "Coated Paper", "2024-03", "1", "0"}));
    EXPECT_EQ(cell(1, "cost (EUR)"), "1.51");
    EXPECT_EQ(cell(1, "area (m2)"), "0.250000");
    // 2 ml at 0.10 (0.20), two copies of 0.61 m2 at 2.00 (2.44) and the fee: 3.64.
    EXPECT_EQ(head(2), (std::vector<std::string>{"Studio A", "Coated Paper", "2024-03", "1", "0"}));
    EXPECT_EQ(cell(2, "cost (EUR)"), "3.64");
    EXPECT_EQ(cell(2, "area (m2)"), "1.220000");
    EXPECT_EQ(cell(2, "print seconds"), "1800");
    EXPECT_EQ(cell(2, magenta), "2.00");
    // The job on canvas is not costed and adds nothing to the cost; no rule gives it an account.
    EXPECT_EQ(head(3), (std::vector<std::string>{Text(71000), "Canvas", "2024-03", "1", "1"}));
    EXPECT_EQ(cell(3, "cost (EUR)"), "0.00");
    EXPECT_THAT(r.err, HasSubstr("warning: Morvi 44: 2 jobs in 2024-03 were printed but never collected"));
    EXPECT_THAT(r.err, HasSubstr("note: 1 job is not costed: 1 the media has no price"));

    // By default the installation's own files: the same price list there gives the same total cost.
    fs::copy_file(dir.file("prices.txt"), install / "Settings/PriceList.txt");
    const Result byPrinter = Run({"totals", "--format", "csv"});
    ASSERT_EQ(byPrinter.status, 0) << byPrinter.err;
    EXPECT_THAT(byPrinter.out, HasSubstr(",5.15\r\n"));

    // A price list with a fault is refused with its line, and no totals are printed.
    writeFile(dir.file("bad.txt"), "currency = EUR | 2\n\nfee = * | 1,00 | 2024-01-01\n");
    const Result bad = Run({"totals", "--prices", dir.file("bad.txt")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "tallyctl: " + dir.file("bad.txt") +
                           ": line 3: price \"1,00\" is not a number with at most 6 decimals\n");
}

// A log that cannot be read is named and makes the exit status say so; the readable logs still count. A
// printer asked for by name whose log does not exist is a failure too.
TEST_F(TallyCtlTest, TotalsCountTheReadableLogsWhenOneCannotBeRead)
{
    const Result none = Run({"totals", "--printer", "Morvi 44", "--format", "csv"});
    EXPECT_EQ(none.status, tools::TallyCtl::kFailed);
    EXPECT_THAT(none.err,
                HasSubstr("tallyctl: the job log " + JobLogPath("Morvi 44", "MV1") + " does not exist\n"));

    MakeLog({Job(1, "24/03/01 05:00:00"), Job(2, "24/03/02 05:00:00")});
    writeFile(JobLogPath("Morvi 44", "MV2"), "no database at all\n");
    const Result r = Run({"totals", "--format", "csv"});
    EXPECT_EQ(r.status, tools::TallyCtl::kFailed);
    // The log no queue owns is labelled by its model and serial number.
    EXPECT_THAT(r.err, HasSubstr("tallyctl: Morvi 44 MV2: ")) << r.err;
    const auto lines = ReadCsvLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const auto jobs = std::find(lines[0].begin(), lines[0].end(), "jobs") - lines[0].begin();
    ASSERT_LT(static_cast<size_t>(jobs), lines[0].size());
    EXPECT_EQ(lines[1][0], "Morvi 44");
    EXPECT_EQ(lines[1][static_cast<size_t>(jobs)], "2");

    const Result good = Run({"totals", "--printer", "Morvi 44", "--format", "csv"});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, r.out);
}

TEST_F(TallyCtlTest, GapsAreCountedAcrossTheWrapOfJobNumbers)
{
    MakeLog({Job(65533, "24/05/01 08:00:00"), Job(65534, "24/05/01 09:00:00"), Job(1, "24/05/01 10:00:00"),
             Job(2, "24/05/01 11:00:00"), Job(5, "24/05/01 12:00:00"), Job(5, "24/05/01 12:30:00")});
    const Result gaps = Run({"gaps", "--printer", "Morvi 44", "--format", "csv"});
    ASSERT_EQ(gaps.status, 0) << gaps.err;
    EXPECT_EQ(gaps.out, "missed,after job,it ended,before job,it started\r\n"
                        "1,65534,24/05/01 09:00:00,1,24/05/01 10:00:00\r\n"
                        "2,2,24/05/01 11:00:00,5,24/05/01 12:00:00\r\n");
    const Result logs = Run({"logs", "--format", "csv"});
    ASSERT_EQ(logs.status, 0) << logs.err;
    EXPECT_THAT(logs.out, HasSubstr("Morvi 44,Morvi 44,MV1,"));
    EXPECT_THAT(logs.out, HasSubstr(",6,24/05/01 08:00:00,24/05/01 12:30:00,3\r\n"));

    // What a whole collection brings to light: after the newest stored job and between the collected ones
    // (given oldest first here; the printer answers newest first), across the wrap to 1.
    struct Case {
        int newest;
        std::vector<int> collected;
        int missed;
    } cases[] = {
        {-1, {10, 11, 14}, 2}, {9, {10, 11, 12}, 0},    {5, {3, 4, 5, 6}, 0},
        {65534, {2, 3}, 2},    {100, {95, 96, 110}, 9}, {20, {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comm::MissedJobs::CountNew(c.newest, {c.collected.rbegin(), c.collected.rend()}, true),
                  c.missed)
            << c.newest;
}

#ifdef TALLYWICK_SERVER_TESTS
// migrate copies every job log file into a job store server, keeps the files, compares the counts, copies
// nothing twice when run again, goes on where an interrupted run stopped, and the server then exports what
// the file exported.
TEST_F(TallyCtlTest, MigrateCopiesEveryJobOnceAndTheServerExportsWhatTheFileDid)
{
    if (!server.empty())
        GTEST_SKIP() << "needs the files as the installation's store";
    PrivatePostgres& postgres = PrivatePostgres::Shared();
    ASSERT_TRUE(postgres.Running()) << postgres.WhyNot();
    std::string database;
    const std::string target = postgres.NewDatabase(&database);
    ASSERT_FALSE(target.empty()) << postgres.WhyNot();
    const std::string path =
        MakeLog({Job(1, "24/05/01 08:00:00", "a"), Job(2, "24/05/01 09:00:00", "b,\"q\""),
                 Job(3, "24/05/02 10:00:00", "=SUM(1)")});
    const Result fromFile = Run({"export", "--printer", "Morvi 44"});
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;

    const std::string heading = "file,model,serial,jobs in file,copied now,jobs on server,result\r\n";
    const std::string name = fs::path(path).filename().string();
    Result first = Run({"migrate", "--to", target, "--format", "csv"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, heading + name + ",Morvi 44,MV1,3,3,3,copied\r\n");
    EXPECT_TRUE(fs::is_regular_file(path)) << "the file is kept";
    Result again = Run({"migrate", "--to", target, "--format", "csv"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, heading + name + ",Morvi 44,MV1,3,0,3,copied before\r\n");

    // An interrupted run: one job and the record of the finished copy are missing on the server.
    std::string output;
    ASSERT_EQ(postgres.Psql(database,
                            "DELETE FROM tallywick.jobs WHERE job_number = 2; DELETE FROM tallywick.migrated",
                            &output),
              0)
        << output;
    Result resumed = Run({"migrate", "--to", target, "--format", "csv"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out, heading + name + ",Morvi 44,MV1,3,1,3,copied\r\n");

    // The installation switched to the server shows the same list.
    ASSERT_TRUE(platform::ProfileFile::WriteString((install / "Settings" / "Setting.ini").string(), "Store",
                                                   "Server", target));
    const Result fromServer = Run({"export", "--printer", "Morvi 44"});
    ASSERT_EQ(fromServer.status, 0) << fromServer.err;
    EXPECT_EQ(fromServer.out, fromFile.out);
    const Result printers = Run({"printers", "--format", "csv"});
    ASSERT_EQ(printers.status, 0) << printers.err;
    EXPECT_THAT(printers.out, HasSubstr(",collector\r\n"));

    // A store that cannot be reached: a failure that names it without its password.
    const Result unreachable =
        Run({"migrate", "--to", "DRIVER={/nonexistent/psqlodbcw.so};Servername=/nowhere;PWD=s3cret"});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_THAT(unreachable.err, HasSubstr("PWD=***"));
    EXPECT_EQ(unreachable.err.find("s3cret"), std::string::npos);
}
#endif

TEST_F(TallyCtlTest, BadArgumentsGiveOneLineAndAnExitStatus)
{
    const std::string path = MakeLog({Job(1, "24/01/01 00:00:00")});
    const auto before = fs::last_write_time(path);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"export"},
        {"export", "--printer", "Morvi 44", "--file", path},
        {"export", "--printer", "Morvi 44", "--from", "2024-02-30x"},
        {"export", "--printer", "Morvi 44", "--from", "1999-12-31"},
        {"export", "--printer", "Morvi 44", "--from", "2024-03-02", "--to", "2024-03-01"},
        {"export", "--printer", "Morvi 44", "--unit", "cm"},
        {"export", "--printer", "Morvi 44", "--columns", "Start Time,Colour of the sky"},
        {"export", "--printer", "Morvi 44", "--format", "xml"},
        {"export", "--printer"},
        {"totals", "--by", "year"},
        {"totals", "--group", "printer,printer"},
        {"totals", "--group", "colour"},
        {"gaps", "--printer", "Morvi 44", "--verbose"},
        {"logs", "stray"},
    };
    for (const auto& arguments : cases) {
        const Result r = Run(arguments);
        EXPECT_EQ(r.status, tools::TallyCtl::kBadArguments) << testing::PrintToString(arguments);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("tallyctl: ", 0), 0u) << r.err;
    }
    // Failures that are not the arguments' fault: status 1.
    EXPECT_EQ(Run({"export", "--printer", "Nobody"}).status, tools::TallyCtl::kFailed);
    EXPECT_EQ(Run({"gaps", "--file", dir.file("elsewhere.mdb")}).status, tools::TallyCtl::kFailed);
    const Result noInstall = [&] {
        std::ostringstream out, err;
        const int status = tools::TallyCtl(out, err).Run({"--installation", dir.file("none"), "logs"});
        return Result{status, out.str(), err.str()};
    }();
    EXPECT_EQ(noInstall.status, tools::TallyCtl::kFailed);
    EXPECT_THAT(noInstall.err, HasSubstr("no Tallywick installation"));
    EXPECT_EQ(fs::last_write_time(path), before);
}

TEST_F(TallyCtlTest, ASecondCollectorIsRefused)
{
    EXPECT_FALSE(app::CollectorLock::IsCollectorRunning(install.string()));
    {
        // The program collecting.
        app::CollectorLock program(install.string());
        ASSERT_TRUE(program.TryAcquire("Tallywick"));
        std::string holder;
        EXPECT_TRUE(app::CollectorLock::IsCollectorRunning(install.string(), &holder));
        EXPECT_THAT(holder, HasSubstr("Tallywick (process " + std::to_string(::getpid()) + ")"));

        const Result r = Run({"collect"});
        EXPECT_EQ(r.status, tools::TallyCtl::kFailed);
        EXPECT_THAT(r.err, HasSubstr("collected already by Tallywick (process"));
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

        // The built tool in another process is refused the same way.
        const std::string command = "TALLYWICK_PRINTERS='" + dir.file("printers.ini") + "' '" +
                                    (builtInstallation() / "tallyctl").string() + "' --installation '" +
                                    install.string() + "' collect 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        char buffer[512] = {};
        const size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
        const int status = ::pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_THAT(std::string(buffer, n), HasSubstr("collected already by Tallywick"));
    }
    // Released with its holder: the next one may collect.
    EXPECT_FALSE(app::CollectorLock::IsCollectorRunning(install.string()));
    app::CollectorLock next(install.string());
    EXPECT_TRUE(next.TryAcquire("tallyctl collect"));
}

// A queue's driver may be named with or without the maker's prefix, and a supported model in Setting.ini
// may carry it too: tallyctl lists each such queue with the same model name, and leaves out the others.
TEST_F(TallyCtlTest, PrintersListsDriversWithAndWithoutTheMakersPrefixAsOneModel)
{
    const std::string driver = TALLYWICK_DRIVER_DIR;
    std::string table;
    for (const auto& [queue, driverName] : std::vector<std::pair<std::string, std::string>>{
             {"Plain", "Morvi 44"}, {"Banner", "ORVAN Morvi 44"}, {"Twice", "ORVAN ORVAN Lusen 24"},
             {"Lower", "orvan Morvi 44"}, {"Other", "Other 9"}})
        table += "[" + queue + "]\nDriver=" + driverName + "\nDriverPath=" + driver + "/orvan-lf.drv\nDataFile=" +
                 driver + "/orvan-lf.ini\nDevice=socket://127.0.0.1:9\n";
    writeFile(dir.file("printers.ini"), table);
    const Result r = Run({"printers", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = ReadCsvLines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    std::map<std::string, std::string> models;
    for (size_t i = 1; i < lines.size(); ++i)
        models[lines[i].at(0)] = lines[i].at(1);
    EXPECT_EQ(models, (std::map<std::string, std::string>{
                          {"Plain", "Morvi 44"}, {"Banner", "Morvi 44"}, {"Twice", "Lusen 24"}}));
}

// The worker's clock for the collect test: pauses pass at once; at the end of the first visit the test's
// step runs once, and SIGTERM is raised at a chosen record pause.
class StepClock : public TestClock
{
public:
    StepClock() : TestClock(100000) {}
    void Sleep(int milliseconds) override
    {
        if (milliseconds == comm::CMonitorThread::kRecordPauseMs) {
            const int n = ++recordPauses;
            if (n == stopAtPause)
                ::kill(::getpid(), SIGTERM);
        }
        TestClock::Sleep(milliseconds);
    }
    bool WaitForStop(comm::ManualResetEvent& stop, int milliseconds) override
    {
        if (recordPauses >= stepAtPause && !stepped.exchange(true))
            step();
        return TestClock::WaitForStop(stop, milliseconds);
    }
    std::atomic<int> recordPauses{0};
    int stepAtPause = 0;
    int stopAtPause = 0;
    std::function<void()> step;
    std::atomic<bool> stepped{false};
};

TEST_F(TallyCtlTest, CollectsTwoPrintersAndStopsCleanlyOnSigterm)
{
    // Record 0 is a printer's newest job. A printed job 4 between two collections: it is gone.
    auto printerA = StartPrinter("Morvi", "Morvi 44", "MVA", {{6, 0}, {5, 0}, {3, 0}, {2, 0}, {1, 0}});
    auto printerB = StartPrinter("Lusen", "Lusen 24", "LSB", {{24, 0}, {23, 0}, {22, 0}, {21, 0}, {20, 0}});
    WritePrinterTable({{"A", "Morvi 44", "socket://127.0.0.1:" + std::to_string(printerA->TcpPort())},
                       {"B", "Lusen 24", "socket://127.0.0.1:" + std::to_string(printerB->TcpPort())}});
    // At first only A is watched; once A's first visit is done the user adds B.
    WriteSetting("Settings/RegSetting.ini",
                 "[Setting]\nSetup=1\n\n[A]\nWatchSetting=1\n\n[B]\nWatchSetting=0\n");
    auto stepClock = std::make_shared<StepClock>();
    stepClock->stepAtPause = 5;
    stepClock->step = [this] {
        const fs::path settings = install / "Settings" / "RegSetting.ini";
        writeFile(
            settings.string() + ".new",
            readFile(settings).replace(readFile(settings).rfind("WatchSetting=0"), 14, "WatchSetting=1"));
        fs::rename(settings.string() + ".new", settings);
    };
    // After the restart A is visited again (pauses 6 to 10); SIGTERM comes at B's second record.
    stepClock->stopAtPause = 12;

    std::ostringstream out, err;
    tools::Collector collector(install.string(), out, err, false);
    collector.SetClock(stepClock);
    collector.SetReplyTimeout(300);
    collector.SetPollInterval(20);
    // The SIGTERM comes from the worker's clock: a collector whose worker never gets that far is stopped
    // after a bound instead of running until the test program is killed, and fails below.
    std::mutex doneLock;
    std::condition_variable doneChanged;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(doneLock);
        if (!doneChanged.wait_for(lock, std::chrono::seconds(60), [&] { return done; }))
            tools::Collector::RequestStop();
    });
    const int runStatus = collector.Run();
    {
        const std::lock_guard<std::mutex> lock(doneLock);
        done = true;
    }
    doneChanged.notify_all();
    watchdog.join();
    ASSERT_EQ(runStatus, 0) << err.str();

    // SIGTERM came after B's second record; the worker stops at the next record boundary it reaches, which
    // depends on when the main loop passes the stop on. Whatever it fetched is stored, newest first from 24,
    // and nothing twice: one pause follows each record, and A took pauses 1 to 10.
    const int pauses = stepClock->recordPauses;
    ASSERT_GE(pauses, 12);
    ASSERT_LE(pauses, 15);
    std::vector<int> fetched;
    for (int job = 24 - (pauses - 10) + 1; job <= 24; ++job)
        fetched.push_back(job);
    EXPECT_THAT(StoredJobs("Morvi 44", "MVA"), ElementsAre(1, 2, 3, 5, 6));
    EXPECT_EQ(StoredJobs("Lusen 24", "LSB"), fetched);
    const std::string lines = err.str();
    EXPECT_THAT(lines, HasSubstr("collecting A ("));
    EXPECT_THAT(lines, HasSubstr("watch settings changed: collecting A, B"));
    EXPECT_THAT(lines, HasSubstr("status B: serial LSB, status code 0"));
    EXPECT_THAT(lines, HasSubstr("stopping"));
    // The missed job is told once, by the first collection that found it.
    const std::string missed = "missed A: 1 job missed (printed faster than they were collected) up to job 6";
    EXPECT_THAT(lines, HasSubstr(missed));
    EXPECT_EQ(lines.find(missed), lines.rfind(missed));
    EXPECT_EQ(lines.find("database error"), std::string::npos) << lines;
    // The serial numbers are stored as the program stores them, and the lock is free again.
    EXPECT_THAT(readFile(install / "Settings" / "RegSetting.ini"), HasSubstr("SerialNo=LSB"));
    EXPECT_FALSE(app::CollectorLock::IsCollectorRunning(install.string()));
    // The printers' status is kept in the state file for `tallyctl printers`, readable by whoever can reach
    // the folder: each printer's state, and the jobs stored and missed today by new job number.
    const std::string status = (install / "Joblog" / comm::PrinterStatusBoard::kFileName).string();
    std::vector<comm::PrinterStatus> statuses;
    std::string why;
    ASSERT_TRUE(comm::PrinterStatusBoard::ReadFile(status, &statuses, &why)) << why;
    std::map<std::string, comm::PrinterStatus> byName;
    for (const comm::PrinterStatus& s : statuses)
        byName[s.printer] = s;
    ASSERT_EQ(byName.count("A"), 1u);
    ASSERT_EQ(byName.count("B"), 1u);
    EXPECT_EQ(byName["B"].state, comm::PrinterStatus::State::Idle);
    EXPECT_EQ(byName["B"].statusCode, 0);
    EXPECT_GT(byName["B"].lastCollection, 0);
    EXPECT_EQ(byName["B"].jobsToday, static_cast<int>(fetched.size()));
    EXPECT_EQ(byName["A"].jobsToday, 5);
    EXPECT_EQ(byName["A"].missedToday, 1);
    struct stat st {};
    ASSERT_EQ(::lstat(status.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// A scheduler that trickles its answer a byte at a time, asked with a deadline far away: SIGTERM still ends
// the collector within moments, while it is listing the queues.
TEST_F(TallyCtlTest, SigtermEndsCollectWhileATricklingSchedulerAnswers)
{
    TricklingServer trickling;
    ASSERT_TRUE(trickling.Listening());
    ScopedEnv noTable("TALLYWICK_PRINTERS", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    ScopedEnv server("CUPS_SERVER", trickling.Address());
    platform::Spooler::SetSchedulerDeadline(std::chrono::seconds(60));

    std::ostringstream out, err;
    tools::Collector collector(install.string(), out, err, false);
    int status = -1;
    auto returnedAt = std::chrono::steady_clock::now();
    std::thread collecting([&] {
        status = collector.Run();
        returnedAt = std::chrono::steady_clock::now();
    });
    const bool trickled = trickling.WaitForBytesSent(3, std::chrono::seconds(20));
    const auto signalledAt = std::chrono::steady_clock::now();
    if (trickled) // the collector's handler is in place once it lists the queues
        ::kill(::getpid(), SIGTERM);
    else
        tools::Collector::RequestStop();
    collecting.join();
    platform::Spooler::SetSchedulerDeadline(platform::Spooler::kDefaultSchedulerDeadline);

    ASSERT_TRUE(trickled) << "the listing was under way when SIGTERM came";
    EXPECT_LT(returnedAt - signalledAt, std::chrono::seconds(2)) << err.str();
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_THAT(err.str(), HasSubstr("stopped"));
    EXPECT_FALSE(app::CollectorLock::IsCollectorRunning(install.string()));
}

// A serial number with "_": the log's name reads back to the printer's model and serial, and every command
// finds the log; a log under the name such a serial was given before is read the same way.
TEST_F(TallyCtlTest, ASerialNumberWithAnUnderscoreNamesItsLogReadably)
{
    WritePrinterTable(
        {{"Morvi 44", "Morvi 44", "socket://127.0.0.1:9"}, {"Second", "Morvi 44", "socket://127.0.0.1:9"}});
    WriteSetting("Settings/RegSetting.ini",
                 "[Setting]\nSetup=1\n\n[Morvi 44]\nWatchSetting=1\nSerialNo=AB_12\n\n"
                 "[Second]\nWatchSetting=1\nSerialNo=CD_34\n");
    const std::string path = MakeLog({Job(1, "24/01/01 10:00:00"), Job(2, "24/01/02 10:00:00")}, "AB_12");
    EXPECT_EQ(fs::path(path).filename(), "Morvi 44_AB%5F12.mdb");
    // The second printer's log was made under the older name.
    const std::string made = MakeLog({Job(5, "24/02/01 10:00:00")}, "CD_35");
    const fs::path older = install / "Joblog" / "Morvi 44_CD_34.mdb";
    fs::rename(made, older);

    const Result logs = Run({"logs", "--format", "csv"});
    ASSERT_EQ(logs.status, 0) << logs.err;
    const auto lines = ReadCsvLines(logs.out);
    ASSERT_EQ(lines.size(), 3u) << logs.out;
    ASSERT_GE(lines[1].size(), 5u);
    ASSERT_GE(lines[2].size(), 5u);
    std::map<std::string, std::vector<std::string>> bySerial;
    for (size_t i = 1; i < lines.size(); ++i)
        bySerial[lines[i][2]] = lines[i];
    ASSERT_EQ(bySerial.count("AB_12"), 1u) << logs.out;
    ASSERT_EQ(bySerial.count("CD_34"), 1u) << logs.out;
    EXPECT_THAT(bySerial["AB_12"], testing::ElementsAre("Morvi 44", "Morvi 44", "AB_12", path, "2",
                                                        testing::_, testing::_, testing::_));
    EXPECT_EQ(bySerial["CD_34"][0], "Second");
    EXPECT_EQ(bySerial["CD_34"][1], "Morvi 44");
    EXPECT_EQ(bySerial["CD_34"][4], "1");

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"totals", "--file", path, "--format", "csv"},
          std::vector<std::string>{"totals", "--printer", "Morvi 44", "--format", "csv"},
          std::vector<std::string>{"totals", "--printer", "Second", "--format", "csv"},
          std::vector<std::string>{"totals", "--file", older.string(), "--format", "csv"}}) {
        const Result totals = Run(arguments);
        EXPECT_EQ(totals.status, 0) << arguments[2] << ": " << totals.err;
    }
}

// tallyctl run from a copy outside its installation: the states that count as stored come from the
// installation, so a second visit that finds 5 stored and 5 new jobs stores the new ones.
TEST_F(TallyCtlTest, ACopyOutsideTheInstallationStoresTheNewJobsOfASecondVisit)
{
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(builtInstallation() / "tallyctl", elsewhere / "tallyctl");
    fs::permissions(elsewhere / "tallyctl", fs::perms::owner_all);
    WriteSetting("Settings/RegSetting.ini", "[Setting]\nSetup=1\n\n[A]\nWatchSetting=1\n");
    const ChildProgram::Environment environment = {{"TALLYWICK_INSTALL_DIR", std::nullopt}};
    const auto visit = [&](int jobs) {
        std::vector<std::pair<int, int>> held;
        for (int job = 0x40 + jobs; job > 0x40; --job)
            held.push_back({job, 0});
        auto printer = StartPrinter("Lusen", "Lusen 24", "LS_5", held);
        WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:" + std::to_string(printer->TcpPort())}});
        ChildProgram collector(
            {(elsewhere / "tallyctl").string(), "--installation", install.string(), "collect"}, environment,
            dir.file("collect.out"));
        EXPECT_TRUE(collector.Started());
        PumpUntil([&] {
            return StoredJobs("Lusen 24", "LS_5").size() == static_cast<size_t>(jobs) ||
                   collector.Output().find("database error") != std::string::npos || !collector.Running();
        });
        collector.Signal(SIGTERM);
        EXPECT_EQ(collector.WaitExit(20000), 0) << collector.Output();
        EXPECT_EQ(collector.Output().find("database error"), std::string::npos) << collector.Output();
    };
    visit(5);
    EXPECT_THAT(StoredJobs("Lusen 24", "LS_5"), ElementsAre(0x41, 0x42, 0x43, 0x44, 0x45));
    visit(10);
    EXPECT_THAT(StoredJobs("Lusen 24", "LS_5"),
                ElementsAre(0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A));
}

// A collector printing each new job (`collect --jobs`) beside another process that connects to the same log
// again and again: no connect fails, and the user's data source file is left as it was.
TEST_F(TallyCtlTest, NoConnectFailsBesideACollectorPrintingJobs)
{
    WriteSetting("Settings/RegSetting.ini", "[Setting]\nSetup=1\n\n[A]\nWatchSetting=1\n");
    auto printer = StartPrinter("Lusen", "Lusen 24", "LSC", {{0x12, 0}, {0x11, 0}});
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:" + std::to_string(printer->TcpPort())}});
    ChildProgram collector({(builtInstallation() / "tallyctl").string(), "--installation", install.string(),
                            "collect", "--jobs"},
                           {{"TALLYWICK_INSTALL_DIR", std::nullopt}}, dir.file("collect.out"));
    ASSERT_TRUE(collector.Started());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LSC").size() == 2; })) << collector.Output();

    std::vector<std::string> failures;
    store::StoreLog::SetWriter([&](const std::string&, long position, const std::string& message) {
        failures.push_back(std::to_string(position) + ": " + message);
    });
    int connects = 0;
    for (int i = 0; i < 300; ++i) {
        store::CMainMDBFileAccess log("Lusen 24", "LSC");
        if (log.OpenDatabase(true) == 1 && log.SelectJobs("", true, "") == 1)
            ++connects;
    }
    store::StoreLog::SetWriter({});
    EXPECT_EQ(connects, 300);
    EXPECT_THAT(failures, testing::IsEmpty());
    EXPECT_TRUE(collector.Running()) << collector.Output();
    collector.Signal(SIGTERM);
    EXPECT_EQ(collector.WaitExit(20000), 0) << collector.Output();
    EXPECT_EQ(collector.Output().find("database error"), std::string::npos) << collector.Output();
}

} // namespace

// A job log names its columns in the language of the program that made it. The collector of the other
// language goes on writing into it under the log's own names, and its export reads every job with its own
// headings: the language fixed by the machine (its catalogue swapped in, as a Japanese installation has it)
// or taken from the user's locale, in an installation with both catalogues as the Debian package has them;
// and a Japanese installation of one catalogue reading an English log (the English texts are its fallback).
TEST_F(TallyCtlTest, AJobLogMadeInOneLanguageIsWrittenAndReadInTheOther)
{
    const std::string english =
        readFile(fs::path(TALLYWICK_SOURCE_INSTALL_DIR) / "Settings" / "Localize.ini");
    const std::string japanese = readFile(fs::path(TALLYWICK_SOURCE_INSTALL_DIR) / "ja" / "Localize.ini");
    const std::string hive = readFile(install / "Settings" / "registry.ini");
    ASSERT_THAT(hive, HasSubstr("Language=sz:English"));
    enum Language { kEnglish, kJapanese };
    const auto heading = [&](Language language, int number) {
        std::string key = "00" + std::to_string(number);
        key.insert(2, 8 - key.size(), '0');
        std::istringstream in(language == kJapanese ? japanese : english);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        return std::string();
    };
    ASSERT_NE(heading(kEnglish, 50017), heading(kJapanese, 50017));
    ASSERT_FALSE(heading(kJapanese, 100001).empty());

    const struct {
        Language first;
        Language second;
        bool fixed;      // by the machine's catalogue and language value; else by LANG with no language fixed
        bool catalogues; // Settings/en and Settings/ja, as the package installs them
        const char* serial;
    } cases[] = {{kEnglish, kJapanese, true, true, "LX1"},
                 {kJapanese, kEnglish, true, true, "LX2"},
                 {kEnglish, kJapanese, false, true, "LX3"},
                 {kJapanese, kEnglish, false, true, "LX4"},
                 {kEnglish, kJapanese, true, false, "LX5"}};
    WriteSetting("Settings/RegSetting.ini", "[Setting]\nSetup=1\n\n[A]\nWatchSetting=1\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        fs::remove_all(install / "Settings" / "en");
        fs::remove_all(install / "Settings" / "ja");
        if (c.catalogues) {
            writeFile(install / "Settings" / "en" / "Localize.ini", english);
            writeFile(install / "Settings" / "ja" / "Localize.ini", japanese);
        }
        ChildProgram::Environment environment = {{"TALLYWICK_HKLM", dir.file("hklm.ini")},
                                                 {"LC_ALL", std::nullopt},
                                                 {"LC_MESSAGES", std::nullopt}};
        const auto use = [&](Language language) {
            std::string machine = hive;
            if (c.fixed) {
                writeFile(install / "Settings" / "Localize.ini", language == kJapanese ? japanese : english);
                if (language == kJapanese)
                    machine.replace(machine.find("sz:English"), 10, "sz:Japanese");
                environment["LANG"] = "C.UTF-8";
            } else {
                writeFile(install / "Settings" / "Localize.ini", english);
                machine.erase(machine.find("Language=sz:English"), 19);
                environment["LANG"] = language == kJapanese ? "ja_JP.UTF-8" : "en_GB.UTF-8";
            }
            writeFile(dir.file("hklm.ini"), machine);
        };
        // Collects the printer's jobs 0x41 up to 0x40 + jobs with tallyctl collect.
        const auto collect = [&](int jobs) {
            std::vector<std::pair<int, int>> held;
            for (int job = 0x40 + jobs; job > 0x40; --job)
                held.push_back({job, 0});
            auto printer = StartPrinter("Lusen", "Lusen 24", c.serial, held);
            WritePrinterTable(
                {{"A", "Lusen 24", "socket://127.0.0.1:" + std::to_string(printer->TcpPort())}});
            ChildProgram collector({(install / "tallyctl").string(), "collect"}, environment,
                                   dir.file("collect.out"));
            ASSERT_TRUE(collector.Started());
            PumpUntil([&] {
                return StoredJobs("Lusen 24", c.serial).size() == static_cast<size_t>(jobs) ||
                       collector.Output().find("database error") != std::string::npos || !collector.Running();
            });
            collector.Signal(SIGTERM);
            EXPECT_EQ(collector.WaitExit(20000), 0) << collector.Output();
            EXPECT_EQ(collector.Output().find("database error"), std::string::npos) << collector.Output();
        };
        use(c.first);
        collect(3);
        const std::string path = JobLogPath("Lusen 24", c.serial);
        const auto columns = [&] {
            std::string names;
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* query = nullptr;
                if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('JobLog')", -1, &query,
                                       nullptr) == SQLITE_OK)
                    while (sqlite3_step(query) == SQLITE_ROW)
                        names +=
                            std::string(reinterpret_cast<const char*>(sqlite3_column_text(query, 0))) + "|";
                sqlite3_finalize(query);
            }
            sqlite3_close(db);
            return names;
        };
        const std::string made = columns();
        ASSERT_THAT(made, HasSubstr(heading(c.first, 100001) + "|" + heading(c.first, 50009)));

        use(c.second);
        collect(5);
        EXPECT_THAT(StoredJobs("Lusen 24", c.serial), ElementsAre(0x41, 0x42, 0x43, 0x44, 0x45));
        EXPECT_EQ(columns(), made); // written under the log's own names, none added

        const std::string csv = dir.file(std::string(c.serial) + ".csv");
        std::string output;
        ASSERT_EQ(ChildProgram::Run({(install / "tallyctl").string(), "export", "--printer", "A", "--columns",
                                     heading(c.second, 100001) + ",9,1", "--output", csv},
                                    environment, &output),
                  0)
            << output;
        const auto lines = ReadCsvLines(readFile(csv));
        ASSERT_EQ(lines.size(), 6u) << readFile(csv);
        EXPECT_THAT(lines[0], ElementsAre(heading(c.second, 100001), heading(c.second, 50017),
                                          heading(c.second, 50009)));
        std::vector<std::string> numbers;
        for (size_t i = 1; i < lines.size(); ++i)
            numbers.push_back(lines[i][0]);
        std::sort(numbers.begin(), numbers.end());
        EXPECT_THAT(numbers, ElementsAre("65", "66", "67", "68", "69"));
    }
}

namespace
{

// SIGTERM while the alert command runs: the collector ends within moments, and the command (with what it
// started) ends with it. `printers` then shows what the collector kept: the printer in error with its text
// and today's jobs, and a printer no collector looked at as unknown.
TEST_F(TallyCtlTest, SigtermEndsCollectWhileTheAlertCommandRunsAndPrintersShowsTheStatus)
{
    const std::string started = dir.file("alert-started");
    const std::string script = dir.file("slow-alert");
    writeFile(script, "#!/bin/sh\necho $$ \"$1\" \"$2\" >> '" + started + "'\nexec sleep 60\n");
    ::chmod(script.c_str(), 0755);
    // The installation's own [Alerts] section names no command: the test names one.
    std::string settings = readFile(install / "Settings" / "Setting.ini");
    const size_t key = settings.find("\nAlertCommand=\n");
    ASSERT_NE(key, std::string::npos);
    settings.replace(key, 15, "\nAlertCommand=" + script + "\n");
    writeFile((install / "Settings" / "Setting.ini").string(), settings);
    WriteSetting("Settings/RegSetting.ini", "[Setting]\nSetup=1\n\n[A]\nWatchSetting=1\n");
    auto printer = StartPrinter("Lusen", "Lusen 24", "LSE", {{0x12, 0}, {0x11, 0}},
                                {"--tcp", "127.0.0.1:0", "--status", "4"});
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:" + std::to_string(printer->TcpPort())},
                       {"Spare", "Morvi 44", "socket://127.0.0.1:9"}});
    ChildProgram collector(
        {(builtInstallation() / "tallyctl").string(), "--installation", install.string(), "collect"},
        {{"TALLYWICK_INSTALL_DIR", std::nullopt}}, dir.file("collect.out"));
    ASSERT_TRUE(collector.Started());
    ASSERT_TRUE(PumpUntil([&] { return !readFile(started).empty(); }, 30000)) << collector.Output();
    EXPECT_THAT(readFile(started), HasSubstr(" A error"));
    // The collection after the status check has stored both jobs; the command still runs.
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LSE").size() == 2; })) << collector.Output();
    const pid_t command = std::atoi(readFile(started).c_str());
    ASSERT_GT(command, 0);
    const pid_t collectorPid = collector.Pid();

    const auto signalled = std::chrono::steady_clock::now();
    collector.Signal(SIGTERM);
    EXPECT_EQ(collector.WaitExit(20000), 0) << collector.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(8));
    EXPECT_THAT(collector.Output(), HasSubstr("alert error A: A: error: Error: cover open"));
    // The command's process is gone (a zombie of nobody's would still answer kill 0 until reaped by init).
    for (int i = 0; i < 200 && ::kill(command, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(::kill(command, 0), 0);

    const Result r = Run({"printers", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = ReadCsvLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    std::vector<std::string> headings = {"printer",         "model",      "watched",     "serial", "state",
                                         "status code", "last collection", "jobs today", "missed today"};
    if (!server.empty())
        headings.push_back("collector");
    EXPECT_EQ(lines[0], headings);
    std::map<std::string, std::vector<std::string>> rows;
    for (size_t i = 1; i < lines.size(); ++i)
        rows[lines[i].at(0)] = lines[i];
    EXPECT_EQ(rows["A"].at(4), "Error: cover open");
    EXPECT_EQ(rows["A"].at(5), "4");
    EXPECT_NE(rows["A"].at(6), "never");
    EXPECT_EQ(rows["A"].at(7), "2");
    EXPECT_EQ(rows["A"].at(8), "0");
    EXPECT_EQ(rows["Spare"].at(4), "unknown");
    EXPECT_EQ(rows["Spare"].at(7), "");
    if (!server.empty()) {
        // The collector gave up its lease as it stopped: the printer is free for the next one at once.
        const std::string name = store::JobStoreServer::CollectorName();
        const std::string host = name.substr(0, name.rfind(':'));
        EXPECT_EQ(rows["A"].at(9), host + ":" + std::to_string(collectorPid) + " (lease ran out)");
        // No serial number known: no lease, an empty last field (which the line's split leaves out).
        EXPECT_EQ(rows["Spare"].size() > 9 ? rows["Spare"][9] : "", "");
    }
}

} // namespace
