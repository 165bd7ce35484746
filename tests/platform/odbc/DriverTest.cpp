// The driver through the real driver manager: connecting by DBQ, refusing what is not a database, constraint
// states on both diagnostic paths, the static cursor, the forward-only cursor and that both give the same
// bytes, nullability, read-only access, ConfigDSN, and the command-line clients.
#include "OdbcClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tallywick::test::OdbcSandbox;
using tallywick::test::TempDir;
using testing::HasSubstr;

namespace {

using tallywick::test::Client;
using tallywick::test::Diagnostic;
using tallywick::test::kDriver;
using tallywick::test::Template;

class DriverTest : public tallywick::test::DriverFixture {};

TEST_F(DriverTest, TemplateIsAnEmptySqliteDatabase)
{
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Template().c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    sqlite3_close(handle);
}

TEST_F(DriverTest, ConnectsToTheFileThatDbqNamesPlainOrBraced)
{
    const std::string odd = dir.file("odd;name {x}.mdb");
    fs::copy_file(Template(), odd);
    // In braces, "}}" stands for one "}".
    const std::string oddText = std::string("DRIVER={") + kDriver + "};DBQ={" + dir.file("odd;name {x}}.mdb") + "}";
    for (const std::string& text : {Driver(db), oddText}) {
        Client c;
        ASSERT_EQ(c.Connect(text), SQL_SUCCESS) << text << ": " << c.ConnectionDiag().message;
        EXPECT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (a CHAR(50))")));
    }
    // Each file got its own table.
    for (const std::string& file : {db, odd}) {
        Client c;
        ASSERT_EQ(c.Connect(Driver(file == odd ? dir.file("odd;name {x}}.mdb") : file)), SQL_SUCCESS);
        EXPECT_EQ(c.Rows("SELECT count(*) FROM t"), (std::vector<std::vector<std::string>>{{"0"}}));
    }
}

TEST_F(DriverTest, RefusesMissingFilesWithoutCreatingThem)
{
    const std::string missing = dir.file("missing.mdb");
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {Driver(missing), "not found"},
        {std::string("DRIVER={") + kDriver + "}", "no DBQ"},
        {Driver(dir.path().string()), "Not a database file"},
    };
    for (const Case& k : cases) {
        Client c;
        EXPECT_EQ(c.Connect(k.text), SQL_ERROR) << k.text;
        const Diagnostic d = c.ConnectionDiag();
        EXPECT_EQ(d.state, "08001") << k.text;
        EXPECT_THAT(d.message, HasSubstr(k.message)) << k.text;
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1); // only log.mdb
}

TEST_F(DriverTest, RefusesFilesThatAreNotSqliteDatabases)
{
    const std::string text = dir.file("notes.mdb");
    tallywick::test::writeFile(text, std::string(4096, 'x'));
    // A database whose pages were overwritten after the header.
    std::string damaged = tallywick::test::readFile(Template());
    {
        Client c;
        ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (a CHAR(50))")));
    }
    damaged = tallywick::test::readFile(db);
    ASSERT_GE(damaged.size(), 200u);
    for (size_t i = 100; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>(0xA5);
    const std::string broken = dir.file("broken.mdb");
    tallywick::test::writeFile(broken, damaged);

    for (const auto& [file, message] : {std::pair{text, "not an SQLite database"}, std::pair{broken, "damaged"}}) {
        Client c;
        EXPECT_EQ(c.Connect(Driver(file)), SQL_ERROR);
        const Diagnostic d = c.ConnectionDiag();
        EXPECT_EQ(d.state, "08004") << file;
        EXPECT_THAT(d.message, HasSubstr(message)) << file;
    }
    EXPECT_EQ(tallywick::test::readFile(text), std::string(4096, 'x')); // left alone
}

TEST_F(DriverTest, ReportsConstraintViolationsAs23000OnBothDiagnosticPaths)
{
    Client c;
    ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (a CHAR(50), b CHAR(50), PRIMARY KEY(a, b))")));
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("INSERT INTO t VALUES ('1', 'x')")));
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES ('1', 'x')"), SQL_ERROR);
    const Diagnostic d = c.StatementDiag();
    EXPECT_EQ(d.state, "23000");
    EXPECT_EQ(d.native & 0xff, SQLITE_CONSTRAINT);
    EXPECT_THAT(d.message, HasSubstr("UNIQUE constraint failed"));

    // The ODBC 2 call, as older applications ask.
    ASSERT_EQ(c.Exec("INSERT INTO t VALUES ('1', 'x')"), SQL_ERROR);
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[512] = {};
    SQLSMALLINT length = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLError(SQL_NULL_HENV, c.dbc(), c.stmt(), state, &native, text, sizeof text, &length)));
    EXPECT_STREQ(reinterpret_cast<char*>(state), "23000");
    EXPECT_EQ(SQLError(SQL_NULL_HENV, c.dbc(), c.stmt(), state, &native, text, sizeof text, &length), SQL_NO_DATA);

    // Other failures keep their own states.
    EXPECT_EQ(c.Exec("SELEC nonsense"), SQL_ERROR);
    EXPECT_EQ(c.StatementDiag().state, "42000");
    EXPECT_EQ(c.Exec("CREATE TABLE x (a); CREATE TABLE y (b)"), SQL_ERROR);
    EXPECT_THAT(c.StatementDiag().message, HasSubstr("one statement"));
}

TEST_F(DriverTest, StaticCursorMovesFreelyAndReadsLongTextInPieces)
{
    Client c;
    ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (n INTEGER, s CHAR(50))")));
    const std::string longText(1000, 'L');
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, '" + longText + "')")));
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("SELECT n, s FROM t ORDER BY n", true)));
    SQLHSTMT s = c.stmt();

    auto rowNumber = [&] {
        SQLINTEGER n = 0;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(s, 1, SQL_C_SLONG, &n, 0, &ind)));
        return n;
    };
    struct Move {
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN result;
        int row;
    } moves[] = {
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1},   {SQL_FETCH_LAST, 0, SQL_SUCCESS, 3},
        {SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0},   {SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0},
        {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1},  {SQL_FETCH_ABSOLUTE, 2, SQL_SUCCESS, 2},
        {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 1},  {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, 0},
        {SQL_FETCH_RELATIVE, 3, SQL_SUCCESS, 3},
    };
    for (const Move& m : moves) {
        ASSERT_EQ(SQLFetchScroll(s, m.orientation, m.offset), m.result) << m.orientation;
        if (m.result == SQL_SUCCESS) {
            EXPECT_EQ(rowNumber(), m.row) << m.orientation;
        }
    }

    // Row 3: the long text in pieces of 99 bytes and a NUL, then SQL_NO_DATA.
    std::string read;
    char piece[100];
    SQLLEN ind = 0;
    SQLRETURN r;
    int calls = 0;
    while ((r = SQLGetData(s, 2, SQL_C_CHAR, piece, sizeof piece, &ind)) != SQL_NO_DATA && calls++ < 50) {
        ASSERT_TRUE(SQL_SUCCEEDED(r));
        read += piece;
    }
    EXPECT_EQ(read, longText);
    EXPECT_EQ(calls, 11);

    ASSERT_EQ(SQLFetchScroll(s, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(s, 2, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);

    SQLCHAR name[64] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(s, 2, name, sizeof name, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "s");
    EXPECT_EQ(type, SQL_CHAR);
    EXPECT_EQ(size, 200u); // 50 characters of up to 4 bytes each
}

// The default cursor steps the statement row by row: the read stays open (another connection cannot write in
// rollback journal mode) until the last row is fetched, values and NULLs come through bound columns and
// SQLGetData, the row limit holds, and only the next row can be fetched.
TEST_F(DriverTest, ForwardOnlyCursorReadsOneRowAtEachFetch)
{
    Client c;
    ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (n INTEGER NOT NULL, s CHAR(50))")));
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, 'three')")));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK); // no busy timeout: a held lock shows at once
    const auto otherWrites = [&] {
        return sqlite3_exec(other, "INSERT INTO t VALUES (9, 'other')", nullptr, nullptr, nullptr);
    };

    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("SELECT n, s, n * 10 AS e FROM t WHERE n < 9 ORDER BY n")));
    SQLHSTMT s = c.stmt();
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s, &count), SQL_SUCCESS);
    EXPECT_EQ(count, -1); // not known before the last row
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(s, 3, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_BIGINT); // an expression's type, from the row read at execute time
    SQLINTEGER n = 0;
    SQLLEN nIndicator = 0;
    ASSERT_EQ(SQLBindCol(s, 1, SQL_C_SLONG, &n, 0, &nIndicator), SQL_SUCCESS);
    std::vector<std::string> seen;
    for (int row = 0; row < 3; ++row) {
        ASSERT_EQ(SQLFetch(s), SQL_SUCCESS) << row;
        seen.push_back(std::to_string(n) + "/" + Client::CellOf(s, 2) + "/" + Client::CellOf(s, 3));
        if (row == 0) {
            EXPECT_EQ(otherWrites(), SQLITE_BUSY) << "the read is not held while rows remain";
            EXPECT_EQ(SQLFetchScroll(s, SQL_FETCH_FIRST, 0), SQL_ERROR);
            EXPECT_EQ(c.StatementDiag().state, "HY106");
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1/one/10", "2/<null>/20", "3/three/30"}));
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
    EXPECT_EQ(Client::CellOf(s, 1), "<error>"); // no current row
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);
    EXPECT_EQ(otherWrites(), SQLITE_OK) << "the read outlives its last row";

    // An expression's type comes from the first row alone: a later row of another kind does not change it.
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("SELECT CASE WHEN n = 1 THEN NULL ELSE n END AS x FROM t ORDER BY n")));
    SQLSMALLINT first = 0, later = 0;
    ASSERT_EQ(SQLDescribeCol(c.stmt(), 1, nullptr, 0, nullptr, &first, nullptr, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
    ASSERT_EQ(SQLDescribeCol(c.stmt(), 1, nullptr, 0, nullptr, &later, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(later, first);
    ASSERT_EQ(SQLFreeStmt(c.stmt(), SQL_CLOSE), SQL_SUCCESS);

    // Closed before its end, the read ends too; a row limit stops it early; the statement runs again.
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("SELECT n FROM t ORDER BY n")));
    ASSERT_EQ(SQLFetch(c.stmt()), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(c.stmt(), SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(sqlite3_exec(other, "DELETE FROM t WHERE n = 9", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(SQLSetStmtAttr(c.stmt(), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(SQLExecDirect(c.stmt(), Client::Chars("SELECT n FROM t ORDER BY n"), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(Client::RowsOf(c.stmt()), (std::vector<std::vector<std::string>>{{"1"}, {"2"}})) << run;
        EXPECT_EQ(SQLFreeStmt(c.stmt(), SQL_CLOSE), SQL_SUCCESS);
    }
    sqlite3_close(other);
}

// Every kind of value reads the same, byte for byte, through the forward-only cursor, which holds one row at a
// time, as through the static cursor, which keeps the whole result: NULL, numbers, empty and long texts, a
// text with a zero byte, blobs with zero bytes and empty ones, in rows of 40 columns.
TEST_F(DriverTest, ForwardOnlyAndStaticCursorsGiveTheSameBytes)
{
    Client c;
    ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
    const std::string kinds = "n, n * 1.5, 'text ' || n, '', x'00ff41', x'', NULL, "
                              "CASE WHEN n % 3 = 0 THEN NULL ELSE n END, zeroblob(n % 4), "
                              "CAST(x'410042' AS TEXT) || hex(zeroblob(n))";
    std::string sql = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 600) SELECT ";
    for (int i = 0; i < 4; ++i)
        sql += (i ? ", " : "") + kinds;
    sql += " FROM c ORDER BY n";
    const auto read = [&](bool staticCursor) {
        std::vector<std::string> cells;
        if (!SQL_SUCCEEDED(c.Exec(sql, staticCursor)))
            return cells;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(c.stmt(), &columns);
        while (SQL_SUCCEEDED(SQLFetch(c.stmt())))
            for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                char buffer[2048];
                SQLLEN indicator = 0;
                if (!SQL_SUCCEEDED(
                        SQLGetData(c.stmt(), column, SQL_C_BINARY, buffer, sizeof buffer, &indicator)))
                    cells.push_back("<error>");
                else if (indicator == SQL_NULL_DATA)
                    cells.push_back("<null>");
                else
                    cells.push_back("[" + std::string(buffer, static_cast<size_t>(indicator)) + "]");
            }
        return cells;
    };
    const std::vector<std::string> forward = read(false);
    ASSERT_EQ(forward.size(), 600u * 40u);
    using namespace std::string_literals;
    const std::vector<std::string> firstRow = {"[1]",          "[1.5]", "[text 1]", "[]",   "[\0\xff"s "A]",
                                               "[]",           "<null>", "[1]",     "[\0]"s, "[A\0B00]"s};
    for (size_t i = 0; i < 40; ++i)
        EXPECT_EQ(forward[i], firstRow[i % 10]) << i;
    // Row 600: n % 3 == 0, no zero bytes, the longest text.
    const size_t last = 599u * 40u;
    EXPECT_EQ(forward[last + 7], "<null>");
    EXPECT_EQ(forward[last + 8], "[]");
    EXPECT_EQ(forward[last + 9], "[A\0B"s + std::string(1200, '0') + "]");
    EXPECT_EQ(forward, read(true));
}

// Whether a column can hold NULL, from its table's declaration; unknown for an expression.
TEST_F(DriverTest, ColumnsSayWhetherTheyAreNullable)
{
    Client c;
    ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (n INTEGER NOT NULL, s CHAR(50))")));
    for (const bool staticCursor : {false, true}) {
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("SELECT n, s AS renamed, n + 1 FROM t", staticCursor)));
        const SQLSMALLINT expected[] = {SQL_NO_NULLS, SQL_NULLABLE, SQL_NULLABLE_UNKNOWN};
        for (SQLUSMALLINT column = 1; column <= 3; ++column) {
            SQLSMALLINT nullable = -1;
            ASSERT_EQ(
                SQLDescribeCol(c.stmt(), column, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &nullable),
                SQL_SUCCESS);
            EXPECT_EQ(nullable, expected[column - 1]) << column;
            SQLLEN attribute = -1;
            ASSERT_EQ(SQLColAttribute(c.stmt(), column, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &attribute),
                      SQL_SUCCESS);
            EXPECT_EQ(attribute, expected[column - 1]) << column;
        }
    }
}

TEST_F(DriverTest, ReadOnlyConnectionsCannotWrite)
{
    {
        Client c;
        ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (a CHAR(50))")));
    }
    Client c;
    ASSERT_EQ(c.Connect(Driver(db), true), SQL_SUCCESS);
    EXPECT_EQ(c.Exec("INSERT INTO t VALUES ('x')"), SQL_ERROR);
    EXPECT_THAT(c.StatementDiag().message, HasSubstr("readonly"));
    EXPECT_EQ(c.Rows("SELECT count(*) FROM t"), (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(DriverTest, ConfigDsnAddsAndRemovesUserDataSources)
{
    const std::string attributes = std::string("DSN=Tallywick") + '\0' + "DBQ=" + db + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()));
    const std::string ini = tallywick::test::readFile(OdbcSandbox::UserDataSources());
    EXPECT_THAT(ini, HasSubstr("[Tallywick]"));
    EXPECT_THAT(ini, HasSubstr(kDriver));

    // The data source alone is enough now: its DBQ names the file.
    {
        Client c;
        ASSERT_EQ(SQLConnect(c.dbc(), Client::Chars("Tallywick"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
            << c.ConnectionDiag().message;
        EXPECT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE t (a CHAR(50))")));
    }

    const std::string name = std::string("DSN=Tallywick") + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kDriver, name.c_str()));
    // Only the file can tell: the driver manager keeps what it read of a data source for a while.
    EXPECT_THAT(tallywick::test::readFile(OdbcSandbox::UserDataSources()), testing::Not(HasSubstr("[Tallywick]")));
}

TEST_F(DriverTest, ThirdPartyClientReadsAJobLogThroughTheDataSource)
{
#ifdef TALLYWICK_SANITIZED_DRIVER
    GTEST_SKIP() << "isql cannot load the sanitizer-built driver; the normal build runs this test";
#else
    if (std::system("command -v isql >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "isql (unixodbc) is not installed";
    {
        Client c;
        ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE JobLog ([Job No] CHAR(50), [Job Name] CHAR(50))")));
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("INSERT INTO JobLog VALUES ('7', 'Bob''s [poster] ÄÖ 日本')")));
    }
    const std::string attributes = std::string("DSN=Tallywick") + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()));
    const std::string script = dir.file("query.sql");
    tallywick::test::writeFile(script, "SELECT [Job No], [Job Name] FROM JobLog\n");
    const std::string command = "isql -b -d'|' -k 'DSN=Tallywick;DBQ=" + db + "' < " + script + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_THAT(output, HasSubstr("7|Bob's [poster] ÄÖ 日本"));
#endif
}

TEST_F(DriverTest, UnicodeCommandLineClientListsQueriesAndReportsErrors)
{
#ifdef TALLYWICK_SANITIZED_DRIVER
    GTEST_SKIP() << "iusql cannot load the sanitizer-built driver; the normal build runs this test";
#else
    if (std::system("command -v iusql >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "iusql (unixodbc) is not installed";
    {
        Client c;
        ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE JobLog ([Job No] CHAR(50), [Job Name] CHAR(50))")));
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("INSERT INTO JobLog VALUES ('7', 'poster')")));
    }
    // iusql takes no connection string: a data source of the user's own names the file.
    const std::string attributes = std::string("DSN=My job log") + '\0' + "DBQ=" + db + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()));
    // iusql narrows each UTF-16 unit of what it prints to one byte, and widens its input the same way, so only
    // ASCII passes through it unchanged: the names and values here are ASCII.
    const std::string script = dir.file("query.sql");
    tallywick::test::writeFile(script, "SELECT [Job No], [Job Name] FROM JobLog\n"
                                       "help JobLog\n"
                                       "SELECT * FROM Missing\n"
                                       "INSERT INTO JobLog VALUES (?, ?)\n"
                                       "SELECT count(*) AS n FROM JobLog\n");
    const auto [status, output] =
        tallywick::test::RunCommand("iusql -v -b -d'|' -c 'My job log' < " + script);
    EXPECT_EQ(status, 0) << output;
    EXPECT_THAT(output, HasSubstr("Job No|Job Name\n7|poster\n"));
    // help JobLog: SQLColumnsW, with the sizes of the wide side.
    EXPECT_THAT(output, HasSubstr("||JobLog|Job Name|" + std::to_string(SQL_WCHAR) + "|CHAR|100|200|"));
    EXPECT_THAT(output, HasSubstr("[Tallywick][SQLite]no such table: Missing"));
    EXPECT_THAT(output, HasSubstr("COUNT field incorrect"));
    EXPECT_THAT(output, HasSubstr("n\n1\n")); // the statement with unbound markers stored nothing
#endif
}

} // namespace
