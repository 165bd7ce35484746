// The job store on a PostgreSQL server, through the real driver manager and the PostgreSQL ODBC driver
// against the test program's private server: the setting and its masked form, the schema and its version,
// jobs stored once with their values whoever stores them, the same lists as from a file, a serial number that
// is only ever bound, and a server that goes away and comes back.
#include "FakePlugin.h"
#include "PrivatePostgres.h"
#include "StoreTestSupport.h"
#include "TestFiles.h"

#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogQuery.h"
#include "store/JobLogSetup.h"
#include "store/JobLogTable.h"
#include "store/JobStoreServer.h"
#include "store/ServerConnectionPool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

namespace fs = std::filesystem;
using namespace tallywick::store;
using namespace tallywick::test;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{

TEST(JobStoreServerText, PasswordsAreMaskedWhateverTheirSpelling)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DRIVER={PostgreSQL Unicode};Servername=db;PWD=secret",
         "DRIVER={PostgreSQL Unicode};Servername=db;PWD=***"},
        {"Password=a;b=1", "Password=***;b=1"},
        {"pwd={se;cr}}et};Database=x", "pwd=***;Database=x"},
        {"PWD= {se;cret};Database=x", "PWD=***;Database=x"}, // no part of a braced value after a blank shows
        {" PassWord =x", " PassWord =***"},
        {"Servername=db;Database=postgres", "Servername=db;Database=postgres"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobStoreServer::Masked(c.in), c.out) << c.in;
}

TEST(JobStoreServerText, StoredTextsGiveTheirValues)
{
    EXPECT_EQ(JobStoreServer::TimestampOf("24/03/05 10:20:30"), "2024-03-05 10:20:30");
    EXPECT_EQ(JobStoreServer::TimestampOf("24/02/29 00:00:00"), "2024-02-29 00:00:00");
    for (const char* notATime : {"23/02/29 00:00:00", "24/13/01 00:00:00", "24/03/05 24:00:00",
                                 "24/03/05 1:20:30", "-", "", "c10", "24-03-05 10:20:30"})
        EXPECT_EQ(JobStoreServer::TimestampOf(notATime), std::nullopt) << notATime;
    EXPECT_EQ(JobStoreServer::NumberOf("12.5 ml"), "12.5");
    EXPECT_EQ(JobStoreServer::NumberOf("249480 mm2"), "249480");
    EXPECT_EQ(JobStoreServer::NumberOf("-3"), "-3");
    EXPECT_EQ(JobStoreServer::NumberOf("7."), "7");
    EXPECT_EQ(JobStoreServer::NumberOf("ml 12"), std::nullopt);
    EXPECT_EQ(JobStoreServer::NumberOf("-"), std::nullopt);
    EXPECT_EQ(JobStoreServer::Utf8("caf\xc3\xa9 \x83"
                                   "e"),
              "caf\xc3\xa9 \xEF\xBF\xBD"
              "e");
    EXPECT_EQ(JobStoreServer::ArrayLiteral({"a\"b", std::nullopt, "c\\d", "{,}"}),
              "{\"a\\\"b\",NULL,\"c\\\\d\",\"{,}\"}");
}

// Reading connections fetch a list in pieces unless the user's string says how it wants it; a user's value
// is kept, however it is spelt.
TEST(JobStoreServerText, ReadingConnectionsFetchInPiecesUnlessTheUserSaysOtherwise)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DRIVER={PostgreSQL Unicode};Servername=db",
         "DRIVER={PostgreSQL Unicode};Servername=db;UseDeclareFetch=1;Fetch=10000"},
        {"Servername=db;", "Servername=db;UseDeclareFetch=1;Fetch=10000"},
        {"Servername=db;UseDeclareFetch=0", "Servername=db;UseDeclareFetch=0"},
        {"Servername=db; usedeclarefetch =1;Fetch=50", "Servername=db; usedeclarefetch =1;Fetch=50"},
        {"Servername=db;B6=0", "Servername=db;B6=0"},
        {"Servername=db;Fetch=50", "Servername=db;Fetch=50;UseDeclareFetch=1"},
        {"Servername=db;A7=50", "Servername=db;A7=50;UseDeclareFetch=1"},
        // Inside a value in braces the words are the value's, not a setting.
        {"Servername=db;PWD={x;UseDeclareFetch=0}",
         "Servername=db;PWD={x;UseDeclareFetch=0};UseDeclareFetch=1;Fetch=10000"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobStoreServer::ReadingConnectionString(c.in), c.out) << c.in;
}

TEST(JobStoreServerText, TheSettingIsReadFromTheStoreSection)
{
    TempDir dir;
    writeFile(
        dir.file("Setting.ini"),
        "[Communication]\nServer=wrong\n[Store]\nServer=DRIVER={PostgreSQL Unicode};Servername=/run/db\n");
    EXPECT_EQ(JobStoreServer::ReadSetting(dir.file("Setting.ini")),
              "DRIVER={PostgreSQL Unicode};Servername=/run/db");
    writeFile(dir.file("Setting.ini"), "[Store]\n");
    EXPECT_EQ(JobStoreServer::ReadSetting(dir.file("Setting.ini")), "");
    EXPECT_EQ(JobStoreServer::ReadSetting(dir.file("missing.ini")), "");
}

class JobStoreServerTest : public testing::Test, public StoreTestBase
{
protected:
    void SetUp() override
    {
        UseFakeCatalogue();
        fs::create_directories(dir.path() / "Joblog");
        CopyTemplate("Joblog/BASE.mdb");
        JobLogSetup::SetInstallationFolder(dir.path().string());
        DatabaseErrors::SetIgnoredStates({"23000"});
        RegisterDataSource();
        ASSERT_TRUE(server.Running()) << server.WhyNot();
        connection = server.NewDatabase(&database);
        ASSERT_FALSE(connection.empty()) << server.WhyNot();
        JobStoreServer::SetOverride(connection);
        JobStoreServer::SetClock([this] { return now; });
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const LoggedLine& line : Logged())
                std::cerr << "logged: " << line.unit << " " << line.position << " " << line.message << "\n";
        JobStoreServer::SetClock({});
        JobLogSetup::SetInstallationFolder("");
        if (!server.Running())
            server.Start();
    }
    std::string Psql(const std::string& sql)
    {
        std::string output;
        EXPECT_EQ(server.Psql(database, sql, &output), 0) << sql << ": " << output;
        while (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }
    std::vector<std::string> Rows(const JobLogTable& table)
    {
        std::vector<std::string> rows;
        for (long r = 0; r < table.RowCount(); ++r) {
            std::string row;
            for (int c = 0; c < table.ColumnCount(); ++c)
                row += std::string(c ? "|" : "") + std::string(table.Cell(r, c));
            rows.push_back(row);
        }
        return rows;
    }
    // The server's process of the connection log is on just now.
    std::string BackendPid(CMainMDBFileAccess& log)
    {
        std::string pid;
        EXPECT_EQ(log.ForEachRow("SELECT pg_backend_pid()",
                                 [&](const std::vector<std::string_view>& cells) {
                                     pid = std::string(cells[0]);
                                     return false;
                                 }),
                  1);
        return pid;
    }
    // One visit as a collecting lane makes it: the printer's log opened for writing (added when missing),
    // a job stored; the server process it was stored through.
    std::string Visit(const std::string& serial, int job, const std::string& start)
    {
        CMainMDBFileAccess log("Morvi 44", serial);
        if (!log.LogExists()) {
            EXPECT_EQ(log.CreateDatabase(printer), 1);
        }
        EXPECT_EQ(log.OpenDatabase(false), 1);
        EXPECT_EQ(log.InsertJob(printer, job, start), 1);
        const std::string pid = BackendPid(log);
        log.CloseAll();
        return pid;
    }
    long LinesOf(long position)
    {
        long n = 0;
        for (const LoggedLine& line : Logged())
            n += line.unit == "JobStoreServer" && line.position == position;
        return n;
    }
    std::vector<LoggedLine> Logged()
    {
        std::lock_guard<std::mutex> guard(loggedLock);
        return logged;
    }

    PrivatePostgres& server = PrivatePostgres::Shared();
    std::string database;
    std::string connection;
    int64_t now = 1000000;
    // Identifiers: 1 (name), two inks, 9 start (the record), 10 end, 16 size, 17 area.
    JobLogPrinter printer = FakePrinter({1, 7, 7, 9, 10, 16, 17});
};

TEST_F(JobStoreServerTest, TheSchemaIsMadeOnceAndOneOfANewerProgramIsRefused)
{
    CMainMDBFileAccess first("Morvi 44", "SN1");
    ASSERT_TRUE(first.UsesServer());
    EXPECT_FALSE(first.LogExists());
    EXPECT_EQ(Psql("SELECT version FROM tallywick.schema_version"), "1");
    CMainMDBFileAccess second("Morvi 44", "SN1");
    EXPECT_FALSE(second.LogExists());
    EXPECT_EQ(Psql("SELECT count(*) FROM tallywick.schema_version"), "1");
    EXPECT_EQ(DatabaseErrors::Count(), 0);

    Psql("INSERT INTO tallywick.schema_version (version) VALUES (2)");
    // A program that starts now (the schema is looked at once per run).
    JobStoreServer::ResetLink();
    CMainMDBFileAccess newer("Morvi 44", "SN1");
    EXPECT_EQ(newer.OpenDatabase(true), 0);
    const std::vector<LoggedLine> lines = Logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back().message, HasSubstr("newer than this program"));
}

// Two collectors that both read a job from the printer: the job is stored once, with its texts and with its
// times and amounts as values.
TEST_F(JobStoreServerTest, TwoCollectorsStoreEachJobOnceWithItsValues)
{
    g_fakePaperSize = "420 x 594";
    CMainMDBFileAccess one("Morvi 44", "SN1");
    CMainMDBFileAccess two("Morvi 44", "SN1");
    for (CMainMDBFileAccess* collector : {&one, &two}) {
        if (!collector->LogExists()) {
            ASSERT_EQ(collector->CreateDatabase(printer), 1);
        }
        ASSERT_EQ(collector->OpenDatabase(false), 1);
    }
    for (int round = 0; round < 2; ++round) {
        for (CMainMDBFileAccess* collector : {&one, &two}) {
            EXPECT_EQ(collector->InsertJob(printer, 7, "24/03/05 10:20:30"), 1);
            EXPECT_EQ(collector->InsertJob(printer, 8, "24/03/05 11:00:00"), 1);
        }
    }
    EXPECT_EQ(Psql("SELECT count(*) FROM tallywick.jobs"), "2");
    EXPECT_EQ(
        Psql("SELECT serial, job_number, start_time, end_time IS NULL, paper_area, inks, texts[1], texts[16] "
             "FROM tallywick.jobs ORDER BY job_number"),
        "SN1|7|2024-03-05 10:20:30|t|249480|{0,1}|c1|420 x 594 mm\n"
        "SN1|8|2024-03-05 11:00:00|t|249480|{0,1}|c1|420 x 594 mm");
    EXPECT_EQ(Psql("SELECT serial, model FROM tallywick.printers"), "SN1|Morvi 44");
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

// The same jobs stored in a file and on the server list and read the same, text for text.
TEST_F(JobStoreServerTest, AListFromTheServerShowsWhatTheFileShows)
{
    g_fakePaperSize = "420 x 594";
    CMainMDBFileAccess file("Morvi 44", "SN1", "");
    CMainMDBFileAccess onServer("Morvi 44", "SN1");
    ASSERT_EQ(file.CreateDatabase(printer), 1);
    ASSERT_EQ(file.OpenDatabase(false), 1);
    ASSERT_EQ(onServer.CreateDatabase(printer), 1);
    const char* starts[] = {"24/03/05 10:20:30", "24/03/04 09:00:00", "Bob's [poster]", "24/03/06 08:00:00",
                            ""};
    int job = 1;
    for (const char* start : starts) {
        EXPECT_EQ(file.InsertJob(printer, job, start), 1);
        EXPECT_EQ(onServer.InsertJob(printer, job, start), 1);
        ++job;
    }
    file.CloseAll();
    onServer.CloseAll();
    const std::vector<JobLogColumn> columns = {{9, 0}, {10, 0}, {1, 0}, {7, 0}, {7, 1}, {16, 0}, {17, 0}};
    for (int unit : {0, 1}) {
        JobLogQuery query(printer, columns, unit);
        JobLogTable fromServer, fromFile;
        ASSERT_EQ(fromServer.Load("Morvi 44", "SN1", query, {}), JobLogLoad::Loaded);
        JobStoreServer::SetOverride(std::string());
        ASSERT_EQ(fromFile.Load("Morvi 44", "SN1", query, {}), JobLogLoad::Loaded);
        JobStoreServer::SetOverride(connection);
        ASSERT_EQ(fromServer.RowCount(), 4);
        EXPECT_EQ(fromServer.Headings(), fromFile.Headings());
        EXPECT_EQ(Rows(fromServer), Rows(fromFile));
    }
    JobLogTable table;
    EXPECT_EQ(table.Load("Morvi 44", "SN2", JobLogQuery(printer, columns, 0), {}), JobLogLoad::NoFile);
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

TEST_F(JobStoreServerTest, ASerialNumberIsOnlyEverBound)
{
    const std::string serial = "SN'1\"; DROP TABLE tallywick.jobs; --";
    CMainMDBFileAccess log("Morvi 44", serial);
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    ASSERT_EQ(log.OpenDatabase(false), 1);
    EXPECT_EQ(log.InsertJob(printer, 1, "24/03/05 10:20:30"), 1);
    EXPECT_EQ(Psql("SELECT serial, job_number FROM tallywick.jobs"), serial + "|1");
    JobLogTable table;
    ASSERT_EQ(table.Load("Morvi 44", serial, JobLogQuery(printer, {{9, 0}}, 0), {}), JobLogLoad::Loaded);
    EXPECT_THAT(Rows(table), ElementsAre("24/03/05 10:20:30"));
    EXPECT_EQ(log.DeleteDatabase(), 1);
    EXPECT_EQ(Psql("SELECT count(*) FROM tallywick.jobs"), "0");
}

// The server stops in the middle of a visit: the jobs it could not take are reported as not stored (the
// printer still holds them), the failure is logged once however many jobs fail, no try is made during the
// wait, and once it is back the jobs are stored and the recovery is logged once.
TEST_F(JobStoreServerTest, AServerThatGoesAwayLosesNoJobAndIsReportedOnce)
{
    JobStoreServer::SetOverride(connection + ";Password=s3cret");
    CMainMDBFileAccess log("Morvi 44", "SN1");
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    ASSERT_EQ(log.OpenDatabase(false), 1);
    EXPECT_EQ(log.InsertJob(printer, 1, "24/03/05 10:00:00"), 1);
    ASSERT_TRUE(server.Stop());
    for (int job = 2; job <= 4; ++job)
        EXPECT_EQ(log.InsertJob(printer, job, "24/03/05 1" + std::to_string(job) + ":00:00"), 0);
    CMainMDBFileAccess next("Morvi 44", "SN1");
    EXPECT_EQ(next.OpenDatabase(false), 0);
    EXPECT_FALSE(JobStoreServer::Reachable());
    const auto count = [&](long position) {
        long n = 0;
        for (const LoggedLine& line : Logged()) {
            EXPECT_EQ(line.message.find("s3cret"), std::string::npos) << line.message;
            n += line.unit == "JobStoreServer" && line.position == position;
        }
        return n;
    };
    EXPECT_EQ(count(100), 1);

    ASSERT_TRUE(server.Start());
    // Within the wait after the failure nothing is tried, not even with the server back.
    EXPECT_EQ(next.OpenDatabase(false), 0);
    now += JobStoreServer::kFirstWaitMs;
    ASSERT_EQ(next.OpenDatabase(false), 1);
    for (int job = 2; job <= 4; ++job)
        EXPECT_EQ(next.InsertJob(printer, job, "24/03/05 1" + std::to_string(job) + ":00:00"), 1);
    EXPECT_EQ(count(100), 1);
    EXPECT_EQ(count(110), 1);
    EXPECT_EQ(Psql("SELECT string_agg(job_number::text, ',' ORDER BY job_number) FROM tallywick.jobs"),
              "1,2,3,4");
}

// Each failed try doubles the wait before the next one, up to the longest wait; an open during the wait tries
// nothing and leaves the wait as it is.
TEST_F(JobStoreServerTest, TheWaitBetweenTriesGrowsUpToTheLongest)
{
    JobStoreServer::SetOverride(std::string("DRIVER={/nonexistent/psqlodbcw.so}"));
    const int64_t expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int64_t wait : expected) {
        CMainMDBFileAccess log("Morvi 44", "SN1");
        EXPECT_EQ(log.OpenDatabase(true), 0);
        EXPECT_EQ(JobStoreServer::CurrentWaitMs(), wait);
        now += wait - 1;
        EXPECT_EQ(log.OpenDatabase(true), 0);
        EXPECT_EQ(JobStoreServer::CurrentWaitMs(), wait) << "a try was made during the wait";
        now += 1;
    }
    long lines = 0;
    for (const LoggedLine& line : Logged())
        lines += line.unit == "JobStoreServer";
    EXPECT_EQ(lines, 1);
}

// Two collectors ask for the same printer: one holds it, the other is refused while the lease runs, and takes
// the printer over once the holder has stopped renewing it (it died) and the lease has run out.
TEST_F(JobStoreServerTest, APrinterIsCollectedByOneCollectorAtATime)
{
    CMainMDBFileAccess a("Morvi 44", "SN1");
    CMainMDBFileAccess b("Morvi 44", "SN1");
    EXPECT_TRUE(a.TakeLease("host-a:1", 600));
    EXPECT_FALSE(b.TakeLease("host-b:2", 600));
    EXPECT_TRUE(a.TakeLease("host-a:1", 600)) << "the holder renews its lease";
    std::string holder;
    bool expired = true;
    ASSERT_TRUE(b.LeaseHolder(&holder, &expired));
    EXPECT_EQ(holder, "host-a:1");
    EXPECT_FALSE(expired);
    CMainMDBFileAccess other("Morvi 44", "SN2");
    EXPECT_FALSE(other.LeaseHolder(&holder, &expired));
    EXPECT_TRUE(other.TakeLease("host-b:2", 600)) << "another printer is free";

    // host-a dies: its last renewal was a short lease, and nobody renews it.
    EXPECT_TRUE(a.TakeLease("host-a:1", 0.3));
    EXPECT_FALSE(b.TakeLease("host-b:2", 600));
    bool takenOver = false;
    for (int i = 0; i < 100 && !takenOver; ++i) {
        ASSERT_TRUE(b.LeaseHolder(&holder, &expired));
        if (expired)
            takenOver = b.TakeLease("host-b:2", 600);
        else
            Psql("SELECT pg_sleep(0.05)");
    }
    EXPECT_TRUE(takenOver);
    ASSERT_TRUE(a.LeaseHolder(&holder, &expired));
    EXPECT_EQ(holder, "host-b:2");
    EXPECT_FALSE(a.TakeLease("host-a:1", 600)) << "a collector that comes back finds the printer taken";
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

// The roles of docs/store.md: the one that collects adds printers, jobs and leases; the one that views reads
// the lists and every write of it is refused.
TEST_F(JobStoreServerTest, TheDocumentedRolesCollectAndViewOnly)
{
    // The owner (this test's superuser) makes the schema.
    ASSERT_TRUE(CMainMDBFileAccess("Morvi 44", "SN0").CreateDatabase(printer));
    const std::string collect = database + "_collect";
    const std::string view = database + "_view";
    Psql("CREATE ROLE " + collect + " LOGIN; CREATE ROLE " + view +
         " LOGIN;"
         "GRANT USAGE ON SCHEMA tallywick TO " +
         collect + ", " + view +
         ";"
         "GRANT SELECT ON ALL TABLES IN SCHEMA tallywick TO " +
         collect + ", " + view +
         ";"
         "GRANT INSERT ON tallywick.printers, tallywick.jobs TO " +
         collect +
         ";"
         "GRANT INSERT, UPDATE ON tallywick.leases TO " +
         collect +
         ";"
         "GRANT USAGE ON SEQUENCE tallywick.jobs_id_seq TO " +
         collect + ";");
    const auto as = [&](const std::string& role) {
        std::string text = connection;
        text.replace(text.find("Username=tallywick"), std::string("Username=tallywick").size(),
                     "Username=" + role);
        return text;
    };
    CMainMDBFileAccess collector("Morvi 44", "SN1", as(collect));
    ASSERT_FALSE(collector.LogExists());
    ASSERT_EQ(collector.CreateDatabase(printer), 1);
    ASSERT_EQ(collector.OpenDatabase(false), 1);
    EXPECT_EQ(collector.InsertJob(printer, 1, "24/03/05 10:20:30"), 1);
    EXPECT_EQ(collector.InsertJob(printer, 1, "24/03/05 10:20:30"), 1) << "a job stored already";
    EXPECT_TRUE(collector.TakeLease("c:1", 600));
    EXPECT_TRUE(collector.TakeLease("c:1", 600)) << "renewed";
    EXPECT_EQ(DatabaseErrors::Count(), 0);

    JobStoreServer::SetOverride(as(view));
    JobLogTable table;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, {{9, 0}}, 0), {}), JobLogLoad::Loaded);
    EXPECT_THAT(Rows(table), ElementsAre("24/03/05 10:20:30"));
    CMainMDBFileAccess desk("Morvi 44", "SN1");
    ASSERT_EQ(desk.OpenDatabase(true), 1);
    EXPECT_EQ(desk.InsertJob(printer, 2, "24/03/05 11:00:00"), 0);
    EXPECT_FALSE(desk.TakeLease("d:2", 600));
    EXPECT_EQ(desk.DeleteDatabase(), 0);
    EXPECT_EQ(Psql("SELECT count(*) FROM tallywick.jobs WHERE serial = 'SN1'"), "1");
    EXPECT_TRUE(JobStoreServer::Reachable()) << "a refusal is no lost server";
}

// A collecting lane visits printer after printer on one connection instead of connecting for each; two logs
// open at once never share one; a connection given back is left idle, with no transaction open.
TEST_F(JobStoreServerTest, VisitsOneAfterAnotherKeepOneConnection)
{
    std::set<std::string> pids;
    for (int p = 0; p < 5; ++p)
        pids.insert(Visit("SN" + std::to_string(p), 1, "24/03/05 10:20:30"));
    EXPECT_EQ(pids.size(), 1u) << "a connection per visit";
    const std::string pid = *pids.begin();
    EXPECT_EQ(Psql("SELECT state FROM pg_stat_activity WHERE pid = " + pid), "idle");

    CMainMDBFileAccess one("Morvi 44", "SN0");
    CMainMDBFileAccess two("Morvi 44", "SN1");
    ASSERT_EQ(one.OpenDatabase(false), 1);
    ASSERT_EQ(two.OpenDatabase(false), 1);
    EXPECT_NE(BackendPid(one), BackendPid(two));
    EXPECT_EQ(Psql("SELECT count(*) FROM tallywick.jobs"), "5");
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

// The server ends the kept connection between two visits (an administrator, or a restart of the server): the
// next visit stores its jobs on a new connection, and no failure is reported, as the server never was away.
TEST_F(JobStoreServerTest, AConnectionEndedBetweenVisitsIsReplacedQuietly)
{
    const std::string first = Visit("SN1", 1, "24/03/05 10:00:00");
    EXPECT_EQ(Psql("SELECT pg_terminate_backend(" + first + ")"), "t");
    const std::string second = Visit("SN1", 2, "24/03/05 11:00:00");
    EXPECT_NE(second, first);

    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(server.Start());
    EXPECT_NE(Visit("SN1", 3, "24/03/05 12:00:00"), second);
    EXPECT_EQ(Psql("SELECT string_agg(job_number::text, ',' ORDER BY job_number) FROM tallywick.jobs"),
              "1,2,3");
    EXPECT_TRUE(JobStoreServer::Reachable());
    EXPECT_EQ(LinesOf(100), 0);
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

// A log closed in the middle of a transaction: what it wrote is rolled back, and the next user of the
// connection finds autocommit on (its insert is seen at once by others).
TEST_F(JobStoreServerTest, AConnectionIsGivenBackWithoutItsTransaction)
{
    CMainMDBFileAccess log("Morvi 44", "SN1");
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    ASSERT_EQ(log.OpenDatabase(false), 1);
    const std::string pid = BackendPid(log);
    ASSERT_TRUE(log.Begin());
    EXPECT_EQ(log.InsertJob(printer, 1, "24/03/05 10:00:00"), 1);
    log.CloseAll();
    EXPECT_EQ(Psql("SELECT state FROM pg_stat_activity WHERE pid = " + pid), "idle");
    EXPECT_EQ(Psql("SELECT count(*) FROM tallywick.jobs"), "0");
    EXPECT_EQ(Visit("SN1", 2, "24/03/05 11:00:00"), pid);
    EXPECT_EQ(Psql("SELECT string_agg(job_number::text, ',') FROM tallywick.jobs"), "2");
}

// A connection idle for longer than the limit is closed rather than used again.
TEST_F(JobStoreServerTest, AConnectionIdleTooLongIsClosed)
{
    const std::string first = Visit("SN1", 1, "24/03/05 10:00:00");
    EXPECT_EQ(Visit("SN1", 2, "24/03/05 11:00:00"), first);
    now += ServerConnectionPool::kIdleLimitMs + 1;
    EXPECT_NE(Visit("SN1", 3, "24/03/05 12:00:00"), first);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i)
        gone = Psql("SELECT count(*) FROM pg_stat_activity WHERE pid = " + first) == "0";
    EXPECT_TRUE(gone) << "the idle connection is still open";
}

// A list read with the program's reading connection comes through a cursor, some rows at a time (the
// driver then never holds the whole result), and leaves no transaction open; the user's own choice wins. A
// collector whose string asks for cursors itself still stores its jobs and takes its lease.
TEST_F(JobStoreServerTest, ListsAreReadInPiecesUnlessTheUserSaysOtherwise)
{
    for (const char* extra : {";Fetch=7", ";UseDeclareFetch=0", ";UseDeclareFetch=1;Fetch=3"}) {
        SCOPED_TRACE(extra);
        JobStoreServer::SetOverride(connection + extra);
        const std::string serial = std::string("SN") + extra;
        {
            CMainMDBFileAccess collector("Morvi 44", serial);
            ASSERT_FALSE(collector.LogExists());
            ASSERT_EQ(collector.CreateDatabase(printer), 1);
            ASSERT_EQ(collector.OpenDatabase(false), 1);
            EXPECT_TRUE(collector.TakeLease("c:1", 600));
            for (int job = 1; job <= 20; ++job)
                EXPECT_EQ(
                    collector.InsertJob(printer, job, "24/03/05 10:" + std::to_string(10 + job) + ":00"), 1);
        }
        CMainMDBFileAccess reader("Morvi 44", serial);
        ASSERT_EQ(reader.OpenDatabase(true), 1);
        const std::string pid = BackendPid(reader);
        // What the reader's server process was last asked, seen at the row after the first piece.
        const bool cursor = std::string(extra) != ";UseDeclareFetch=0";
        const int piece = std::string(extra) == ";Fetch=7" ? 7 : 3;
        std::string seen;
        long row = 0;
        EXPECT_EQ(reader.ForEachRow("SELECT * FROM JobLog ORDER BY rowid",
                                    [&](const std::vector<std::string_view>&) {
                                        if (++row == piece + 1)
                                            seen =
                                                Psql("SELECT query FROM pg_stat_activity WHERE pid = " + pid);
                                        return true;
                                    }),
                  20);
        if (cursor)
            EXPECT_THAT(seen, HasSubstr("fetch " + std::to_string(piece) + " in \"SQL_CUR"));
        else
            EXPECT_THAT(seen, testing::StartsWith("SELECT * FROM JobLog"));
        EXPECT_EQ(Psql("SELECT state FROM pg_stat_activity WHERE pid = " + pid), "idle");
        EXPECT_EQ(Psql("SELECT count(*) FROM tallywick.jobs WHERE serial = '" + serial + "'"), "20");
    }
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

// A process that ends with connections kept idle ends at once and cleanly.
TEST_F(JobStoreServerTest, AProcessEndsCleanlyWithIdleConnections)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Visit("SN1", 1, "24/03/05 10:00:00");
            CMainMDBFileAccess held("Morvi 44", "SN2");
            if (ServerConnectionPool::IdleCount() != 1 || held.OpenDatabase(false) != 1)
                std::_Exit(3);
            std::exit(0); // one idle, one in use
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
