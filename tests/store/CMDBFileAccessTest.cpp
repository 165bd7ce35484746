// CMDBFileAccess through the driver manager and our driver: opening, statements with the ignored-state list,
// result sets, counting and reading rows, and every failure logged at its position and counted.
#include "StoreTestSupport.h"

#include "TestFiles.h"
#include "app/CTallywickApp.h"
#include "store/CMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/StoreLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace fs = std::filesystem;
using tallywick::store::CMDBFileAccess;
using tallywick::store::DatabaseErrors;
using testing::HasSubstr;

namespace {

// The fixture's state comes from StoreTestBase: dir, logged, CopyTemplate, Sqlite and
// RegisterDataSource, where logged collects each store log line as unit, position and message.
class CMDBFileAccessTest : public testing::Test, public tallywick::test::StoreTestBase {
protected:
    void SetUp() override
    {
        // The data source has to be registered before any Open, since every test opens by the name
        // "Tallywick".
        RegisterDataSource();
        path = CopyTemplate("log.mdb");
        // The three rows give a trailing-blank name, a leading-blank name and a NULL; the primary
        // key on Job No and Start turns any later row ('1', '2026-01-01 10:00') into a duplicate
        // key.
        ASSERT_TRUE(Sqlite(path, "CREATE TABLE JobLog ([Job No] CHAR(50), [Start] CHAR(50), [Name] CHAR(50),"
                                 " PRIMARY KEY([Job No], [Start]));"
                                 "INSERT INTO JobLog VALUES ('1', '2026-01-01 10:00', 'first  ');"
                                 "INSERT INTO JobLog VALUES ('2', '2026-01-02 10:00', '  second');"
                                 "INSERT INTO JobLog VALUES ('3', '2026-01-03 10:00', NULL);"));
        // This only sets the path, and each test opens the database itself in the mode it needs.
        db.SetDatabasePath(path);
    }
    // The third argument false opens read-write; the tests that pass true get a read-only
    // connection.
    int OpenReadWrite() { return db.Open("Tallywick", "", false); }

    std::string path;
    CMDBFileAccess db;
};

TEST_F(CMDBFileAccessTest, OpenWithoutAPathFailsSilently)
{
    // No path is set on this object, so Open has nothing to connect to.
    CMDBFileAccess empty;
    EXPECT_EQ(empty.Open("Tallywick", "", false), 0);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(DatabaseErrors::Count(), 0);
    // Nothing works without a connection, and nothing is logged for it.
    EXPECT_EQ(empty.Execute("CREATE TABLE x (a)"), 0);
    EXPECT_EQ(empty.OpenRecordset("SELECT 1"), 0);
    EXPECT_EQ(empty.GetRecordCount(), 0);
    EXPECT_EQ(empty.MoveNext(), 0);
    EXPECT_EQ(empty.GetFieldTextByName("a"), "");
    empty.CloseAll();
    EXPECT_TRUE(logged.empty());
}

TEST_F(CMDBFileAccessTest, OpenFailuresAreLoggedAt141AndCounted)
{
    // There are three kinds of open failure: a missing file, a file that is not SQLite, and a data
    // source name that was never registered.
    tallywick::test::writeFile(dir.file("text.mdb"), "just some text, long enough to be read as a header......");
    struct Case {
        std::string dataSource;
        std::string file;
        const char* message;
    } cases[] = {
        {"Tallywick", dir.file("missing.mdb"), "not found"},
        {"Tallywick", dir.file("text.mdb"), "not an SQLite database"},
        {"NeverRegistered", path, "Data source name not found"},
    };
    // logged keeps growing across the cases, so each case must add exactly one line.
    int expected = 0;
    for (const Case& c : cases) {
        CMDBFileAccess access;
        access.SetDatabasePath(c.file);
        EXPECT_EQ(access.Open(c.dataSource, "", false), 0) << c.file;
        ASSERT_EQ(logged.size(), static_cast<size_t>(++expected));
        EXPECT_EQ(logged.back().unit, "MDBFileAccess");
        // Every open failure is logged at position 141, whatever its cause.
        EXPECT_EQ(logged.back().position, 141);
        EXPECT_THAT(logged.back().message, HasSubstr(c.message));
        // Open failure messages are held to at most 255 characters.
        EXPECT_LE(logged.back().message.size(), 255u);
    }
    EXPECT_EQ(DatabaseErrors::Count(), expected);
    // A failed Open does not create the missing file.
    EXPECT_FALSE(fs::exists(dir.file("missing.mdb")));
}

TEST_F(CMDBFileAccessTest, DuplicateKeysFollowTheIgnoredStateList)
{
    ASSERT_EQ(OpenReadWrite(), 1);
    const std::string duplicate = "INSERT INTO JobLog VALUES ('1', '2026-01-01 10:00', 'again')";

    // With "23000" on the list, the duplicate key counts as success, and nothing is logged or
    // counted.
    DatabaseErrors::SetIgnoredStates({"HY000", "23000"});
    EXPECT_EQ(db.Execute(duplicate), 1);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(DatabaseErrors::Count(), 0);

    DatabaseErrors::SetIgnoredStates({});
    // With an empty list, the same statement fails, is logged at 274 and is counted.
    EXPECT_EQ(db.Execute(duplicate), 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].position, 274);
    EXPECT_THAT(logged[0].message, HasSubstr("UNIQUE constraint failed"));
    EXPECT_EQ(DatabaseErrors::Count(), 1);

    // Matching is exact: a longer or differently cased entry does not match.
    DatabaseErrors::SetIgnoredStates({"23000X", "2300"});
    // This is the second counted failure; neither near-miss entry matched.
    EXPECT_EQ(db.Execute(duplicate), 0);
    EXPECT_EQ(DatabaseErrors::Count(), 2);

    // The failed inserts left the original row untouched, and its trailing blanks are trimmed on
    // reading.
    ASSERT_EQ(db.OpenRecordset("SELECT * FROM JobLog WHERE [Job No] = '1'"), 1);
    EXPECT_EQ(db.GetRecordCount(), 1);
    EXPECT_EQ(db.GetFieldTextByName("Name"), "first");
}

TEST_F(CMDBFileAccessTest, CountsAndReadsRowsByColumnName)
{
    ASSERT_EQ(db.Open("Tallywick", "", true), 1);
    ASSERT_EQ(db.OpenRecordset("SELECT * FROM JobLog ORDER BY [Start] DESC"), 1);
    EXPECT_EQ(db.GetColumnCount(), 3);
    EXPECT_EQ(db.GetColumnName(0), "Job No");
    EXPECT_EQ(db.GetColumnName(2), "Name");
    // Indexes outside 0 to 2 return an empty name rather than failing.
    EXPECT_EQ(db.GetColumnName(3), "");
    EXPECT_EQ(db.GetColumnName(-1), "");

    ASSERT_EQ(db.GetRecordCount(), 3);
    // The cursor is back on the first row; trailing blanks go, leading ones stay; NULL reads as empty.
    const char* expected[][2] = {{"3", ""}, {"2", "  second"}, {"1", "first"}};
    for (const auto& row : expected) {
        EXPECT_EQ(db.GetFieldTextByName("Job No"), row[0]);
        EXPECT_EQ(db.GetFieldTextByName("Name"), row[1]);
        EXPECT_EQ(db.MoveNext(), 1);
    }
    // The last move passed the end; the next one reports it.
    EXPECT_EQ(db.MoveNext(), 0);
    EXPECT_TRUE(logged.empty());

    // Counting again after the end still gives 3 and puts the cursor back on the first row, job 3.
    EXPECT_EQ(db.GetRecordCount(), 3);
    EXPECT_EQ(db.GetFieldTextByName("Job No"), "3");
    db.CloseRecordset();
    // After CloseRecordset there are no columns, and every field reads as empty.
    EXPECT_EQ(db.GetColumnCount(), 0);
    EXPECT_EQ(db.GetFieldTextByName("Job No"), "");
}

TEST_F(CMDBFileAccessTest, EmptyResultSetsAreClosedWithoutALogLine)
{
    ASSERT_EQ(db.Open("Tallywick", "", true), 1);
    // A query with no rows returns 0 but is not a failure: nothing is logged or counted.
    EXPECT_EQ(db.OpenRecordset("SELECT * FROM JobLog WHERE [Job No] = 'none'"), 0);
    EXPECT_EQ(db.GetRecordCount(), 0);
    EXPECT_EQ(db.MoveNext(), 0);
    EXPECT_EQ(db.GetColumnCount(), 0);
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

TEST_F(CMDBFileAccessTest, QueryAndColumnFailuresAreLoggedAtTheirPositions)
{
    ASSERT_EQ(db.Open("Tallywick", "", true), 1);
    // The long column name pushes the error text past 79 characters, which shows that query
    // messages are cut to 79, not to the 255 used by Open.
    EXPECT_EQ(db.OpenRecordset("SELECT * FROM JobLog WHERE [No Such Column With A Long Name To Cut The Message At "
                               "Seventy Nine Characters] = 1"),
              0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].position, 352);
    EXPECT_LE(logged[0].message.size(), 79u);
    EXPECT_THAT(logged[0].message, HasSubstr("no such column"));
    // The failed result set holds no rows.
    EXPECT_EQ(db.GetRecordCount(), 0);

    ASSERT_EQ(db.OpenRecordset("SELECT * FROM JobLog"), 1);
    // An unknown column name gives an empty string and a log line at 220 that names the column.
    EXPECT_EQ(db.GetFieldTextByName("Missing"), "");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].position, 220);
    EXPECT_THAT(logged[1].message, HasSubstr("Missing"));
    EXPECT_EQ(DatabaseErrors::Count(), 2);
}

TEST_F(CMDBFileAccessTest, AwkwardTextIsStoredAndReadBackUnchanged)
{
    ASSERT_EQ(OpenReadWrite(), 1);
    // The values are an apostrophe, brackets, multibyte UTF-8, quotes around a double blank, and
    // 600 characters; SQLite keeps all of those 600 even though the column is declared CHAR(50).
    const std::string values[] = {"Bob's poster", "a ] bracket [x]", "日本語のポスター ÄÖÜ",
                                  "'quoted'  inner",
                                  std::string(600, 'w')};
    // Job numbers 10 to 14 have the same digit count, so the text ORDER BY [Job No] keeps the
    // insertion order.
    int n = 10;
    for (const std::string& v : values) {
        std::string quoted;
        for (char c : v)
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        ASSERT_EQ(db.Execute("INSERT INTO JobLog VALUES ('" + std::to_string(n++) + "', 's', '" + quoted + "')"), 1)
            << v;
    }
    ASSERT_EQ(db.OpenRecordset("SELECT * FROM JobLog WHERE [Start] = 's' ORDER BY [Job No]"), 1);
    ASSERT_EQ(db.GetRecordCount(), 5);
    for (const std::string& v : values) {
        EXPECT_EQ(db.GetFieldTextByName("Name"), v);
        // The result is not checked, because the last call passes the end on purpose.
        db.MoveNext();
    }
}

TEST_F(CMDBFileAccessTest, ALockedFileIsLoggedAndLosesNoRows)
{
    ASSERT_EQ(OpenReadWrite(), 1);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The exclusive transaction on a second raw connection makes db's write fail with a "locked"
    // message at 274.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db.Execute("INSERT INTO JobLog VALUES ('9', 'x', 'while locked')"), 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].position, 274);
    EXPECT_THAT(logged[0].message, HasSubstr("locked"));
    EXPECT_EQ(DatabaseErrors::Count(), 1);
    // Rolling back frees the file, so the next insert through db succeeds.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The next attempt goes through and the earlier rows are all there.
    EXPECT_EQ(db.Execute("INSERT INTO JobLog VALUES ('9', 'x', 'later')"), 1);
    ASSERT_EQ(db.OpenRecordset("SELECT * FROM JobLog"), 1);
    // The count of 4 is the three fixture rows plus "later"; the refused row left nothing behind.
    EXPECT_EQ(db.GetRecordCount(), 4);
}

TEST_F(CMDBFileAccessTest, AFullDiskIsLoggedAndLosesNoRows)
{
    ASSERT_EQ(OpenReadWrite(), 1);
    // The file may not grow: writes past its size fail as they would on a full disk.
    const auto size = static_cast<rlim_t>(fs::file_size(path));
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Only the soft limit drops to the file's current size, so the later setrlimit can put the old
    // limit back.
    limited.rlim_cur = size;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The 20000-byte value is meant to make the file grow past the limit.
    const int result = db.Execute("INSERT INTO JobLog VALUES ('9', 'x', '" + std::string(20000, 'b') + "')");
    // The limit and handler are restored before any ASSERT, since an ASSERT's early return would
    // leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].position, 274);
    EXPECT_EQ(DatabaseErrors::Count(), 1);
    ASSERT_EQ(db.OpenRecordset("SELECT * FROM JobLog"), 1);
    // The failed write leaves the three original rows and a file that passes SQLite's integrity
    // check.
    EXPECT_EQ(db.GetRecordCount(), 3);
    ASSERT_EQ(db.OpenRecordset("PRAGMA integrity_check"), 1);
    EXPECT_EQ(db.GetFieldTextByName("integrity_check"), "ok");
}

TEST_F(CMDBFileAccessTest, ReadOnlyConnectionsLogRefusedWrites)
{
    ASSERT_EQ(db.Open("Tallywick", "", true), 1);
    EXPECT_EQ(db.Execute("INSERT INTO JobLog VALUES ('9', 'x', 'y')"), 0);
    ASSERT_EQ(logged.size(), 1u);
    // The read-only connection refuses the write, and SQLite's "readonly" text reaches the log.
    EXPECT_THAT(logged[0].message, HasSubstr("readonly"));
    // Opening again read-write on the same object works.
    ASSERT_EQ(OpenReadWrite(), 1);
    EXPECT_EQ(db.Execute("INSERT INTO JobLog VALUES ('9', 'x', 'y')"), 1);
}

TEST_F(CMDBFileAccessTest, ConnectionStringValuesCannotAddKeys)
{
    // A path holding ";" and braces still names exactly that file.
    const std::string odd = CopyTemplate("a;DBQ=x {y}.mdb");
    ASSERT_TRUE(Sqlite(odd, "CREATE TABLE t (a CHAR(50)); INSERT INTO t VALUES ('odd');"));
    CMDBFileAccess access;
    access.SetDatabasePath(odd);
    // A second argument holding ";" and "}" must not break the connection either; on failure, the
    // first log line is printed.
    ASSERT_EQ(access.Open("Tallywick", "p;w}d", true), 1) << (logged.empty() ? "" : logged[0].message);
    ASSERT_EQ(access.OpenRecordset("SELECT a FROM t"), 1);
    EXPECT_EQ(access.GetFieldTextByName("a"), "odd");
}

TEST_F(CMDBFileAccessTest, FailuresGoToTheApplicationsLogByDefault)
{
    // With the writer cleared, the store's failures go to the application's log file.
    tallywick::store::StoreLog::SetWriter({});
    tallywick::app::CTallywickApp app;
    app.GetLog().InitWithFile(dir.file("diagnostic.log"));
    // The context set here appears in brackets in the log line.
    app.GetLog().SetContext("AB12");
    CMDBFileAccess access;
    access.SetDatabasePath(dir.file("missing.mdb"));
    EXPECT_EQ(access.Open("Tallywick", "", false), 0);
    const std::string text = tallywick::test::readFile(dir.file("diagnostic.log"));
    // The line has a date and time, then unit, position "141(line)", context and message,
    // separated by commas and ended by CRLF.
    EXPECT_THAT(text, testing::MatchesRegex(
                          "[0-9/]+ [0-9:]+,MDBFileAccess,141\\(line\\),\\[AB12\\],.*not found.*\r\n"));
    EXPECT_EQ(DatabaseErrors::Count(), 1);
}

// A statement's bracketed names go to the log's own names; quoted texts, even ones that look like a name, and
// names the map does not hold go as they are.
TEST(ColumnAliases, BracketedNamesOutsideQuotedTextsAreSentUnderTheLogsNames)
{
    CMDBFileAccess database;
    // The cases cover a mapped and an unmapped name, names inside quotes with a doubled
    // apostrophe, an unclosed quote, an unclosed bracket, empty brackets and [JobLog], which has
    // no mapping.
    const struct {
        const char* statement;
        const char* sent;
    } cases[] = {
        {"SELECT [Start Time], [Other] FROM JobLog", "SELECT [S], [Other] FROM JobLog"},
        {"INSERT INTO JobLog([Job Number], [Document Name]) VALUES (1, '[Document Name]')",
         "INSERT INTO JobLog([J], [D]) VALUES (1, '[Document Name]')"},
        {"SELECT 1 WHERE [Document Name] = 'it''s [Start Time]' AND [Start Time] > ''",
         "SELECT 1 WHERE [D] = 'it''s [Start Time]' AND [S] > ''"},
        {"SELECT 'unclosed [Start Time]", "SELECT 'unclosed [Start Time]"},
        {"SELECT [Start Time", "SELECT [Start Time"},
        {"SELECT [] FROM [JobLog]", "SELECT [] FROM [JobLog]"},
    };
    // No database is opened here; WithAliases only rewrites text, and with no map it returns every
    // statement unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(database.WithAliases(c.statement), c.statement) << "no aliases set";
    database.SetColumnAliases({{"Start Time", "S"}, {"Job Number", "J"}, {"Document Name", "D"}});
    for (const auto& c : cases)
        EXPECT_EQ(database.WithAliases(c.statement), c.sent);
}

} // namespace
