// The job log database of a printer: its file name and how it reads back, creating it from the template,
// inserting jobs, the query forms, deleting under the lock and connecting without the user's data source.
#include "FakePlugin.h"
#include "StoreTestSupport.h"

#include "TestFiles.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogFileLock.h"
#include "store/JobLogSetup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using tallywick::store::CMainMDBFileAccess;
using tallywick::store::DatabaseErrors;
using tallywick::store::JobLogFileLock;
using tallywick::store::JobLogPrinter;
using tallywick::store::JobLogSetup;
using namespace tallywick::test;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class CMainMDBFileAccessTest : public testing::Test, public StoreTestBase {
protected:
    void SetUp() override
    {
        UseFakeCatalogue();
        g_fakePaperSize = "610 x 1000";
        fs::create_directories(dir.path() / "Joblog");
        CopyTemplate("Joblog/BASE.mdb");
        JobLogSetup::SetInstallationFolder(dir.path().string());
        DatabaseErrors::SetIgnoredStates({"23000"});
    }
    std::vector<std::string> ColumnNames(CMainMDBFileAccess& log)
    {
        std::vector<std::string> names;
        for (int i = 0; i < log.GetColumnCount(); ++i)
            names.push_back(log.GetColumnName(i));
        return names;
    }
    // Every row's value of one column, in the order of the query.
    std::vector<std::string> Column(CMainMDBFileAccess& log, const std::string& name)
    {
        std::vector<std::string> values;
        const int rows = log.GetRecordCount();
        for (int i = 0; i < rows; ++i) {
            values.push_back(log.GetFieldTextByName(name));
            log.MoveNext();
        }
        return values;
    }

    JobLogPrinter printer = FakePrinter({1, 7, 7, 0, 9, 10, 16, 17});
};

TEST_F(CMainMDBFileAccessTest, FileIsNamedAfterModelAndSerialInsideJoblog)
{
    CMainMDBFileAccess log("MODEL-A", "AB12");
    EXPECT_EQ(log.GetFilePath(), (dir.path() / "Joblog" / "MODEL-A_AB12.mdb").string());
    EXPECT_EQ(log.GetDatabasePath(), log.GetFilePath());
    EXPECT_FALSE(fs::exists(log.GetFilePath())); // made by CreateDatabase only
    EXPECT_EQ(JobLogFileLock("MODEL-A_AB12").Path().substr(JobLogFileLock("x").Path().rfind('/') + 1),
              "Tallywick-MODEL-A_AB12.lock");
}

TEST_F(CMainMDBFileAccessTest, NamesFromThePrinterCannotLeaveTheFolder)
{
    struct Case {
        const char* model;
        const char* serial;
        const char* name;
    } cases[] = {
        {"Morvi 44", "SN0001", "Morvi 44_SN0001"},
        {"../../etc", "x", "..%2F..%2Fetc_x"},
        {"..", "..", ".._.."},
        {"a\\b", "c/d", "a%5Cb_c%2Fd"},
        {"line\nbreak", "tab\tx\x7f", "line%0Abreak_tab%09x%7F"},
        {"100%", "A_B", "100%25_A%5FB"},
        {"日本", "", "日本_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMainMDBFileAccess::LogName(c.model, c.serial), c.name) << c.model;
        CMainMDBFileAccess log(c.model, c.serial);
        EXPECT_EQ(fs::path(log.GetFilePath()).parent_path(), dir.path() / "Joblog") << c.model;
    }
}

TEST_F(CMainMDBFileAccessTest, LogNamesReadBackToTheirModelAndSerial)
{
    // Names the store makes: one "_" between the parts, so each name reads back to its printer, and printers
    // whose parts differ only in where the "_" falls get names of their own.
    const std::pair<std::string, std::string> printers[] = {
        {"Lusen 24", "AB_12"}, {"Lusen 24_AB", "12"}, {"A", "B_C"}, {"A_B", "C"},      {"Morvi 44", "SN0001"},
        {"100%", "5%5F"},      {"a/b", "_"},          {"_", ""},    {"日本", "x_y_z"},
    };
    std::set<std::string> names;
    for (const auto& [model, serial] : printers) {
        const std::string name = CMainMDBFileAccess::LogName(model, serial);
        EXPECT_EQ(std::count(name.begin(), name.end(), '_'), 1) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
        std::string readModel, readSerial;
        ASSERT_TRUE(CMainMDBFileAccess::ParseLogName(name, &readModel, &readSerial)) << name;
        EXPECT_EQ(readModel, model) << name;
        EXPECT_EQ(readSerial, serial) << name;
    }
    EXPECT_EQ(CMainMDBFileAccess::LogName("Lusen 24", "AB_12"), "Lusen 24_AB%5F12");
    EXPECT_EQ(CMainMDBFileAccess::LogName("Morvi 44", "SN0001"), "Morvi 44_SN0001"); // as it always was

    // Names that logs made before "_" was escaped have: the model has no "_", the serial the rest.
    struct Older {
        const char* name;
        bool read;
        const char* model;
        const char* serial;
    } older[] = {
        {"Lusen 24_AB_12", true, "Lusen 24", "AB_12"},
        {"Morvi 44_S_N__1", true, "Morvi 44", "S_N__1"},
        {"Morvi 44_a%2Fb_c", true, "Morvi 44", "a/b_c"},
        {"no separator", false, "", ""},
        {"Morvi 44_SN%5f1", false, "", ""}, // not an escape the store writes
        {"Morvi 44_%41", false, "", ""},
    };
    for (const Older& o : older) {
        std::string model, serial;
        EXPECT_EQ(CMainMDBFileAccess::ParseLogName(o.name, &model, &serial), o.read) << o.name;
        if (o.read) {
            EXPECT_EQ(model, o.model) << o.name;
            EXPECT_EQ(serial, o.serial) << o.name;
        }
    }
}

TEST_F(CMainMDBFileAccessTest, APrinterKeepsTheLogItHasUnderAnOlderName)
{
    const fs::path joblog = dir.path() / "Joblog";
    // No log yet: the new name.
    EXPECT_EQ(CMainMDBFileAccess("Lusen 24", "AB_12").GetFilePath(),
              (joblog / "Lusen 24_AB%5F12.mdb").string());
    {
        // A log made under the older name is the printer's log still, for writing and for reading.
        const std::string olderPath = CopyTemplate("Joblog/Lusen 24_AB_12.mdb");
        CMainMDBFileAccess worker("Lusen 24", "AB_12");
        EXPECT_EQ(worker.GetFilePath(), olderPath);
        ASSERT_TRUE(Sqlite(olderPath,
                           "CREATE TABLE JobLog ([Job No] CHAR(50), [Start] CHAR(50), [End] CHAR(50),"
                           " [Media Code] CHAR(50), PRIMARY KEY([Job No], [Start]))"));
        ASSERT_EQ(worker.OpenDatabase(false), 1);
        EXPECT_EQ(worker.InsertJob(FakePrinter({9, 10}), 7, "2026/01/01 10:00"), 1);
        CMainMDBFileAccess viewer("Lusen 24", "AB_12");
        ASSERT_EQ(viewer.OpenDatabase(true), 1);
        ASSERT_EQ(viewer.SelectJobs("", true, ""), 1);
        EXPECT_EQ(viewer.GetFieldTextByName("Job No"), "7");
        // The older name is used only for what it read back as: a model with "_" never takes it.
        EXPECT_EQ(CMainMDBFileAccess("Lusen 24_AB", "12").GetFilePath(),
                  (joblog / "Lusen 24%5FAB_12.mdb").string());
    }
    // Once a log under the new name exists, that one is used.
    CopyTemplate("Joblog/Lusen 24_AB%5F12.mdb");
    EXPECT_EQ(CMainMDBFileAccess("Lusen 24", "AB_12").GetFilePath(),
              (joblog / "Lusen 24_AB%5F12.mdb").string());
    EXPECT_TRUE(logged.empty());
}

TEST_F(CMainMDBFileAccessTest, AJobRefusedWithAnIgnoredStateIsNotReportedAsStored)
{
    CMainMDBFileAccess log("Morvi 44", "SN9");
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    // The log refuses job 3 with a constraint failure, reported with the same state as a duplicate key.
    ASSERT_TRUE(Sqlite(log.GetFilePath(),
                       "CREATE TRIGGER refuse BEFORE INSERT ON JobLog"
                       " WHEN CAST(NEW.[Job No] AS TEXT) = '3' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    ASSERT_EQ(log.OpenDatabase(false), 1);
    EXPECT_EQ(log.InsertJob(printer, 2, "second"), 1);
    EXPECT_EQ(log.InsertJob(printer, 2, "second"), 1); // stored already: still a success, and quiet
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(log.InsertJob(printer, 3, "third"), 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].unit, "MainMDBFileAccess");
    EXPECT_THAT(logged[0].message, HasSubstr("job 3"));
    EXPECT_EQ(DatabaseErrors::Count(), 1);
    ASSERT_EQ(log.SelectJobs("", true, ""), 1);
    EXPECT_THAT(Column(log, "Job No"), ElementsAre("2"));
}

TEST_F(CMainMDBFileAccessTest, CreatesTheTableInColumnTableOrder)
{
    CMainMDBFileAccess log("Morvi 44", "SN1");
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    EXPECT_TRUE(logged.empty());
    ASSERT_EQ(log.OpenDatabase(false), 1);
    ASSERT_EQ(log.InsertJob(printer, 5, "2026/01/01 10:00"), 1);
    ASSERT_EQ(log.SelectJobs("", true, ""), 1);
    EXPECT_THAT(ColumnNames(log), ElementsAre("Job No", "T50009", "Ink C", "Ink M", "Start", "End", "T50024",
                                              "T50025", "Media Code"));
    EXPECT_EQ(log.GetFieldTextByName("Job No"), "5");
    EXPECT_EQ(log.GetFieldTextByName("Ink M"), "1:2026/01/01 10:00");
    EXPECT_EQ(log.GetFieldTextByName("T50024"), "610 x 1000 mm");
    EXPECT_EQ(log.GetFieldTextByName("T50025"), "610000 mm2");
    EXPECT_EQ(log.GetFieldTextByName("Media Code"), "c19");
    // The index on the end column exists.
    ASSERT_EQ(log.OpenRecordset("SELECT name FROM sqlite_master WHERE type = 'index' AND name = 'End'"), 1);
}

TEST_F(CMainMDBFileAccessTest, FailedCreationLeavesNoFile)
{
    struct Case {
        const char* what;
        JobLogPrinter printer;
        bool removeTemplate;
        const char* unit;
        long position;
        const char* message;
    } cases[] = {
        {"no template", FakePrinter({1, 9, 10}), true, "MainMDBFileAccess", 216, "ファイルのコピーに失敗"},
        {"no start column", FakePrinter({1, 10}), false, "MDBFileAccess", 274, "Start"},
        // A second ink group starts again at ink 0, so its heading repeats the first group's.
        {"second ink group", FakePrinter({7, 1, 7, 9, 10}), false, "MDBFileAccess", 274, "duplicate column"},
    };
    int count = 0;
    for (const Case& c : cases) {
        logged.clear();
        if (c.removeTemplate)
            fs::rename(dir.path() / "Joblog" / "BASE.mdb", dir.path() / "BASE.keep");
        CMainMDBFileAccess log("Morvi 44", "SN2");
        EXPECT_EQ(log.CreateDatabase(c.printer), 0) << c.what;
        EXPECT_FALSE(fs::exists(log.GetFilePath())) << c.what;
        ASSERT_EQ(logged.size(), 1u) << c.what;
        EXPECT_EQ(logged[0].unit, c.unit) << c.what;
        EXPECT_EQ(logged[0].position, c.position) << c.what;
        EXPECT_THAT(logged[0].message, HasSubstr(c.message)) << c.what;
        EXPECT_EQ(DatabaseErrors::Count(), ++count);
        if (c.removeTemplate)
            fs::rename(dir.path() / "BASE.keep", dir.path() / "Joblog" / "BASE.mdb");
    }
}

TEST_F(CMainMDBFileAccessTest, InsertsJobsWithAwkwardTextAndStoresDuplicatesOnce)
{
    CMainMDBFileAccess log("Morvi 44", "SN3");
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    ASSERT_EQ(log.OpenDatabase(false), 1);
    const std::string records[] = {"Bob's poster", "a ] bracket [x]", "日本語 ÄÖ", "''"};
    int job = 1;
    for (const std::string& r : records)
        ASSERT_EQ(log.InsertJob(printer, job++, r), 1) << r;
    // The same record again: the key is broken, ignored, and nothing is logged.
    EXPECT_EQ(log.InsertJob(printer, 1, "Bob's poster"), 1);
    EXPECT_TRUE(logged.empty());
    // An empty record runs no statement.
    EXPECT_EQ(log.InsertJob(printer, 99, ""), 1);

    ASSERT_EQ(log.SelectJobs("[Job No]", true, ""), 1);
    EXPECT_THAT(Column(log, "Start"), ElementsAre("Bob's poster", "a ] bracket [x]", "日本語 ÄÖ", "''"));

    // Without the state on the list the duplicate is a logged failure.
    DatabaseErrors::SetIgnoredStates({});
    EXPECT_EQ(log.InsertJob(printer, 1, "Bob's poster"), 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].position, 274);
    EXPECT_EQ(DatabaseErrors::Count(), 1);
}

TEST_F(CMainMDBFileAccessTest, ReadsTheJobNumberFromTheRecord)
{
    struct Case {
        const char* record;
        int number;
    } cases[] = {{"000001A3ffff", 419}, {"000012G4", 18}, {"0000", 0}, {"", 0}, {"0000ffff", 65535},
                 {"0000x123", 0},       {"00000", 0},     {"000007", 7}};
    for (const Case& c : cases)
        EXPECT_EQ(CMainMDBFileAccess::GetJobNumber(c.record), c.number) << c.record;
}

TEST_F(CMainMDBFileAccessTest, SelectsWithTheQueryForms)
{
    CMainMDBFileAccess log("Morvi 44", "SN4");
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    ASSERT_EQ(log.OpenDatabase(false), 1);
    for (const char* start : {"2026/01/02", "2026/01/03", "2026/01/01"})
        ASSERT_EQ(log.InsertJob(printer, 1, start), 1);
    log.CloseAll();

    CMainMDBFileAccess viewer("Morvi 44", "SN4");
    ASSERT_EQ(viewer.OpenDatabase(true), 1);
    ASSERT_EQ(viewer.SelectJobs("[Start]", false, ""), 1);
    EXPECT_THAT(Column(viewer, "Start"), ElementsAre("2026/01/03", "2026/01/02", "2026/01/01"));
    ASSERT_EQ(viewer.SelectJobs("[Start]", true, "WHERE [Start] >= '2026/01/02'"), 1);
    EXPECT_THAT(Column(viewer, "Start"), ElementsAre("2026/01/02", "2026/01/03"));
    ASSERT_EQ(viewer.SelectJobs("", true, ""), 1);
    EXPECT_EQ(viewer.GetRecordCount(), 3);
    EXPECT_EQ(viewer.SelectJobs("", true, "WHERE [Start] > '2027'"), 0);
    EXPECT_TRUE(logged.empty());
}

TEST_F(CMainMDBFileAccessTest, MissingFilesOpenToNothingWithoutALogLine)
{
    CMainMDBFileAccess log("Morvi 44", "none");
    EXPECT_EQ(log.OpenDatabase(true), 0);
    EXPECT_EQ(log.SelectJobs("", true, ""), 0);
    EXPECT_EQ(log.DeleteDatabase(), 1);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

TEST_F(CMainMDBFileAccessTest, DeletesUnderTheLockOnceItIsFree)
{
    CMainMDBFileAccess log("Morvi 44", "SN5");
    ASSERT_EQ(log.CreateDatabase(printer), 1);
    tallywick::test::writeFile(log.GetFilePath() + "-journal", "stale");
    JobLogFileLock other(CMainMDBFileAccess::LogName("Morvi 44", "SN5"));
    ASSERT_TRUE(other.Lock(0));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.Unlock();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(log.DeleteDatabase(), 1);
    const auto waited = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_FALSE(fs::exists(log.GetFilePath()));
    EXPECT_FALSE(fs::exists(log.GetFilePath() + "-journal"));

    JobLogSetup::SetInstallationFolder("");
    CMainMDBFileAccess nowhere("Morvi 44", "SN5");
    EXPECT_EQ(nowhere.DeleteDatabase(), 0);
    EXPECT_EQ(nowhere.CreateDatabase(printer), 0);
}

// Other processes (the program, the command line, the user's own tools) read the user's data source file at
// any time: the store connects without it and never removes or rewrites an entry that is there.
TEST_F(CMainMDBFileAccessTest, ConnectsWithoutTheDataSourceAndNeverRemovesIt)
{
    const std::string file = OdbcSandbox::UserDataSources();
    const std::string saved = tallywick::test::readFile(file);
    // The user's own entry under the name, and one that could not connect anything.
    const std::string users = "[Tallywick]\nDriver=No Such Driver\nDescription=the user's own\n";
    tallywick::test::writeFile(file, users);
    struct stat before {
    };
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    {
        CMainMDBFileAccess worker("Morvi 44", "SN6");
        ASSERT_EQ(worker.CreateDatabase(printer), 1);
        auto viewer = std::make_unique<CMainMDBFileAccess>("Morvi 44", "SN6");
        ASSERT_EQ(viewer->OpenDatabase(true), 1);
        viewer.reset();
        ASSERT_EQ(worker.OpenDatabase(false), 1);
        EXPECT_EQ(worker.InsertJob(printer, 1, "r"), 1);
    }
    EXPECT_EQ(tallywick::test::readFile(file), users);
    struct stat after {
    };
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(logged.empty());
    tallywick::test::writeFile(file, saved);
}

TEST_F(CMainMDBFileAccessTest, WorkerAndViewerShareALogFile)
{
    {
        CMainMDBFileAccess first("Morvi 44", "SN7");
        ASSERT_EQ(first.CreateDatabase(printer), 1);
    }
    constexpr int kVisits = 30;
    std::atomic<int> stored{0};
    std::atomic<bool> done{false};
    // The worker: one object per visit, five records each.
    std::thread worker([&] {
        for (int visit = 0; visit < kVisits; ++visit) {
            CMainMDBFileAccess log("Morvi 44", "SN7");
            if (log.OpenDatabase(false) != 1)
                break;
            for (int i = 0; i < 5; ++i)
                if (log.InsertJob(printer, visit, "visit " + std::to_string(visit) + " job " + std::to_string(i)) == 1)
                    ++stored;
        }
        done = true;
    });
    // The viewer: loads the whole log again and again while the worker writes.
    int loads = 0;
    int lastCount = 0;
    for (int i = 0; i < 1000 && !done; ++i) {
        CMainMDBFileAccess viewer("Morvi 44", "SN7");
        if (viewer.OpenDatabase(true) == 1 && viewer.SelectJobs("[Start]", false, "") == 1) {
            const int count = viewer.GetRecordCount();
            EXPECT_GE(count, lastCount);
            lastCount = count;
            for (int r = 0; r < count; ++r) {
                EXPECT_FALSE(viewer.GetFieldTextByName("Start").empty());
                viewer.MoveNext();
            }
            ++loads;
        }
    }
    worker.join();
    EXPECT_EQ(stored, kVisits * 5);
    EXPECT_GT(loads, 0);
    {
        std::lock_guard<std::mutex> guard(loggedLock);
        for (const LoggedLine& line : logged)
            ADD_FAILURE() << line.unit << " " << line.position << " " << line.message;
    }
    CMainMDBFileAccess check("Morvi 44", "SN7");
    ASSERT_EQ(check.OpenDatabase(true), 1);
    ASSERT_EQ(check.SelectJobs("", true, ""), 1);
    EXPECT_EQ(check.GetRecordCount(), kVisits * 5);
}

// In a Joblog folder shared with other users, a link planted under a job log's name must not make the
// creation write through it or open up the file it points to; a new log is its owner's and its group's,
// whatever the umask.
TEST_F(CMainMDBFileAccessTest, CreationNeverWritesThroughWhatIsPlantedAndSharesOnlyWithTheGroup)
{
    const fs::path victim = dir.path() / "victim.txt";
    tallywick::test::writeFile(victim, "someone's own file");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    CMainMDBFileAccess planted("Morvi 44", "SN10");
    fs::create_symlink(victim, planted.GetFilePath());
    EXPECT_EQ(planted.CreateDatabase(printer), 0);
    EXPECT_EQ(tallywick::test::readFile(victim), "someone's own file");
    struct stat st {};
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].position, 216);

    const mode_t oldMask = umask(0);
    CMainMDBFileAccess fresh("Morvi 44", "SN11");
    const int created = fresh.CreateDatabase(printer);
    umask(oldMask);
    ASSERT_EQ(created, 1);
    ASSERT_EQ(stat(fresh.GetFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST_F(CMainMDBFileAccessTest, ATemplateCopyOnAFullDiskLeavesNoFile)
{
    CMainMDBFileAccess log("Morvi 44", "SN8");
    // No file may grow past 100 bytes: the copy of the template fails part-way as on a full disk.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int result = log.CreateDatabase(printer);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(log.GetFilePath()));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].unit, "MainMDBFileAccess");
    EXPECT_EQ(logged[0].position, 216);
    EXPECT_EQ(DatabaseErrors::Count(), 1);
    // With room again the next visit succeeds.
    EXPECT_EQ(log.CreateDatabase(printer), 1);
}

} // namespace
