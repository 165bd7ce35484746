// Statements through the driver manager as an ANSI client sees them: SQLSTATEs at prepare time, SQLPrepare that
// prepares, parameters (bound, missing, sent in pieces), row counts, texts cut between characters, numbers too
// large for the asked type, and a reader with auto-commit off that does not keep writers out.
#include "OdbcClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

using tallywick::test::Client;
using testing::HasSubstr;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test starts with a connected client c and an empty JobLog table keyed on [Job No]. Tests
// that prepare their own statement use Prepared, which keeps one handle at a time in m_stmt.
class StatementTest : public tallywick::test::DriverFixture {
protected:
    // The ASSERTs here stop the test body from running if the connection or the table cannot be
    // made, so no test runs against a missing JobLog.
    void SetUp() override
    {
        DriverFixture::SetUp();
        ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS) << c.ConnectionDiag().message;
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE JobLog ([Job No] CHAR(50), [Job Name] CHAR(50), "
                                         "Pages INTEGER, Ink REAL, PRIMARY KEY([Job No]))")));
    }
    // A new statement with the text prepared on it.
    SQLHSTMT Prepared(const std::string& sql)
    {
        // The earlier handle is freed first, so each call replaces the statement. A handle that
        // Prepared returned earlier is invalid after the next call, and only the latest one is
        // left for TearDown to free.
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc(), &m_stmt);
        // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void. A failed prepare still returns the handle, and the test's later checks
        // then fail.
        EXPECT_EQ(SQLPrepare(m_stmt, Client::Chars(sql), SQL_NTS), SQL_SUCCESS) << sql;
        return m_stmt;
    }
    // Reads the SQLSTATE that Client::DiagOf gives for a handle that c does not own, such as the
    // ones from Prepared.
    std::string State(SQLHSTMT s) const { return Client::DiagOf(SQL_HANDLE_STMT, s).state; }
    // Only m_stmt is freed here. Handles a test allocates itself, as in the prepare-failure test,
    // are freed by that test.
    void TearDown() override
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
    }

    Client c;
    // Starting at SQL_NULL_HSTMT lets the first Prepared and a TearDown without any prepare skip
    // the free.
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

TEST_F(StatementTest, PrepareTimeFailuresNameWhatIsMissingOrThere)
{
    // The index must exist so that creating a second index of the same name fails with 42S11 and
    // not with some other error.
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE INDEX ByName ON JobLog ([Job Name])")));
    const struct {
        const char* sql;
        const char* state;
    } cases[] = {
        {"SELECT * FROM Missing", "42S02"},
        {"SELECT Missing FROM JobLog", "42S22"},
        {"INSERT INTO JobLog ([Missing]) VALUES ('1')", "42S22"},
        {"CREATE TABLE JobLog (a CHAR(50))", "42S01"},
        {"CREATE INDEX ByName ON JobLog ([Job No])", "42S11"},
        {"DROP INDEX Missing", "42S12"},
        {"ALTER TABLE JobLog ADD COLUMN Pages INTEGER", "42S21"},
        {"SELEC nonsense", "42000"},
    };
    // Each statement runs directly through c, and its SQLSTATE is read right after that Exec,
    // before the next case runs.
    for (const auto& k : cases) {
        EXPECT_EQ(c.Exec(k.sql), SQL_ERROR) << k.sql;
        EXPECT_EQ(c.StatementDiag().state, k.state) << k.sql << ": " << c.StatementDiag().message;
    }
    // SQLPrepare reports the same, before anything runs.
    SQLHSTMT s = SQL_NULL_HSTMT;
    // A separate handle, freed below, shows that SQLPrepare alone yields SQL_ERROR and 42S02
    // without any SQLExecute.
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc(), &s);
    EXPECT_EQ(SQLPrepare(s, Client::Chars("SELECT * FROM Missing"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(s), "42S02");
    SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_F(StatementTest, PrepareDescribesTheResultBeforeItRunsAndExecuteRunsItAgain)
{
    // JobLog is still empty here, so the column and parameter counts below can only come from the
    // prepared text.
    SQLHSTMT s = Prepared("SELECT [Job No], Pages FROM JobLog WHERE [Job No] = ?");
    SQLSMALLINT columns = 0, parameters = 0;
    ASSERT_EQ(SQLNumResultCols(s, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    ASSERT_EQ(SQLNumParams(s, &parameters), SQL_SUCCESS);
    EXPECT_EQ(parameters, 1);
    SQLCHAR name[64] = {};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    // Column 2 is Pages. The 64-byte buffer holds the name whole, so the call gives SQL_SUCCESS
    // with no truncation.
    ASSERT_EQ(SQLDescribeCol(s, 2, name, sizeof name, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "Pages");
    EXPECT_EQ(type, SQL_INTEGER);

    // Not prepared again between runs: the rows a later run finds are its own.
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("INSERT INTO JobLog VALUES ('1', 'first', 3, 0.5), ('2', 'second', 4, 1.5)")));
    // The 8-byte key buffer holds each one-character key and its NUL. Because the length is
    // SQL_NTS, the value is read up to the NUL at every SQLExecute, so the strcpy before each run
    // changes what is sent without binding again.
    char key[8];
    SQLLEN keyLength = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 50, 0, key, sizeof key, &keyLength),
              SQL_SUCCESS);
    // Keys "1" and "2" match the inserted rows with Pages 3 and 4. Key "3" matches nothing, so its
    // first fetch must give SQL_NO_DATA.
    for (const char* wanted : {"1", "2", "3"}) {
        std::strcpy(key, wanted);
        ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << State(s);
        SQLINTEGER pages = 0;
        SQLLEN indicator = 0;
        const SQLRETURN r = SQLFetch(s);
        if (std::string(wanted) == "3") {
            EXPECT_EQ(r, SQL_NO_DATA);
        } else {
            ASSERT_EQ(r, SQL_SUCCESS);
            ASSERT_EQ(SQLGetData(s, 2, SQL_C_SLONG, &pages, 0, &indicator), SQL_SUCCESS);
            EXPECT_EQ(pages, std::string(wanted) == "1" ? 3 : 4);
        }
        // The open result is closed so the same statement can be executed again; running
        // SQLExecute with a cursor still open is a cursor-state error (24000).
        SQLCloseCursor(s);
    }
}

TEST_F(StatementTest, BoundParametersOfEachKindAreStoredAsGiven)
{
    SQLHSTMT s = Prepared("INSERT INTO JobLog VALUES (?, ?, ?, ?)");
    // The key holds an apostrophe and brackets, and the name holds quotes and multi-byte text.
    // These would break a statement built by pasting the values into its text.
    char key[] = "Bob's [1]";
    char name[] = "ポスター 日本 and 'quotes'";
    SQLINTEGER pages = -7;
    double ink = 12.25;
    // The key length is found from its NUL and the name length comes from strlen. The length of a
    // fixed-size integer is not used. SQL_NULL_DATA sends Ink as NULL even though ink holds 12.25.
    SQLLEN keyLength = SQL_NTS, nameLength = static_cast<SQLLEN>(std::strlen(name)), pagesLength = 0,
           inkLength = SQL_NULL_DATA;
    // A BufferLength of 0 is accepted for input parameters because their length comes from the
    // length variable.
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 50, 0, key, 0, &keyLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 50, 0, name, 0, &nameLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pages, 0, &pagesLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &ink, 0, &inkLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << State(s);
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(s, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    // The second run sends key "2", and inkLength 0 now sends ink's value 12.25. The bound buffers
    // are read again at each SQLExecute, so changing them is enough.
    std::strcpy(key, "2");
    inkLength = 0;
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS) << State(s);

    // "2" sorts before "B", so the second insert comes first. typeof shows Pages stored as an
    // integer, and the NULL Ink of the first row reads as "<null>".
    EXPECT_EQ(c.Rows("SELECT [Job No], [Job Name], Pages, typeof(Pages), Ink FROM JobLog ORDER BY [Job No]"),
              (Rows{{"2", name, "-7", "integer", "12.25"}, {"Bob's [1]", name, "-7", "integer", "<null>"}}));
}

TEST_F(StatementTest, MarkersWithoutValuesFailWith07002AndStoreNothing)
{
    // Directly, as isql runs a statement, and prepared with one of two markers bound.
    EXPECT_EQ(c.Exec("INSERT INTO JobLog ([Job No], [Job Name]) VALUES (?, ?)"), SQL_ERROR);
    EXPECT_EQ(c.StatementDiag().state, "07002");
    // A named marker such as :key also needs a value, the same as "?".
    EXPECT_EQ(c.Exec("INSERT INTO JobLog ([Job No]) VALUES (:key)"), SQL_ERROR);
    EXPECT_EQ(c.StatementDiag().state, "07002");

    SQLHSTMT s = Prepared("INSERT INTO JobLog ([Job No], [Job Name]) VALUES (?, ?)");
    char key[] = "1";
    SQLLEN keyLength = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 50, 0, key, 0, &keyLength), SQL_SUCCESS);
    // Only marker 1 is bound, so the prepared insert fails for its unbound marker 2.
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(State(s), "07002");
    // After SQL_RESET_PARAMS nothing is bound any more.
    ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 50, 0, key, 0, &keyLength), SQL_SUCCESS);
    // Marker 2 is bound just before the reset. The failure that follows therefore shows that the
    // reset removed the bindings, not that the marker was never bound.
    ASSERT_EQ(SQLFreeStmt(s, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(State(s), "07002");

    // None of the four failed inserts left a row behind.
    EXPECT_EQ(c.Rows("SELECT count(*) FROM JobLog"), (Rows{{"0"}}));
}

TEST_F(StatementTest, ParametersSentInPiecesAtExecution)
{
    SQLHSTMT s = Prepared("INSERT INTO JobLog ([Job No], [Job Name], Pages) VALUES (?, ?, ?)");
    char key[] = "9";
    SQLLEN keyLength = SQL_NTS;
    // SQL_LEN_DATA_AT_EXEC(0) marks the name as sent at execution time without giving its total
    // length ahead of time. SQL_DATA_AT_EXEC does the same for Pages.
    SQLLEN nameLength = SQL_LEN_DATA_AT_EXEC(0), pagesLength = SQL_DATA_AT_EXEC;
    // Nothing is read from these two ints. Only their addresses matter: SQLParamData hands them
    // back as tokens that tell which parameter it wants next.
    int nameToken = 2, pagesToken = 3;
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 50, 0, key, 0, &keyLength), SQL_SUCCESS);
    // With SQL_LONGVARCHAR and a column size of 0, the 5000-byte name is not limited to 50 bytes.
    // The final check expects all 5000 bytes to be stored in the CHAR(50) column.
    ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, &nameToken, 0, &nameLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pagesToken, 0, &pagesLength),
              SQL_SUCCESS);
    // Two parameters are still owed, so SQLExecute returns SQL_NEED_DATA instead of running. The
    // key, bound the usual way, needs nothing more.
    ASSERT_EQ(SQLExecute(s), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    // The owed parameters are asked for in marker order: the name (marker 2) first, then Pages
    // (marker 3).
    ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &nameToken);
    const std::string longName(5000, 'n');
    // Five calls of 1000 bytes each, at offsets 0, 1000, 2000, 3000 and 4000, are appended into
    // one 5000-byte value.
    for (size_t at = 0; at < longName.size(); at += 1000)
        ASSERT_EQ(SQLPutData(s, const_cast<char*>(longName.data() + at), 1000), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &pagesToken);
    SQLINTEGER pages = 12; // a number comes whole, in its own form
    ASSERT_EQ(SQLPutData(s, &pages, sizeof pages), SQL_SUCCESS);
    // Once nothing more is owed, this last SQLParamData runs the insert and returns its result.
    ASSERT_EQ(SQLParamData(s, &token), SQL_SUCCESS) << State(s);

    // A length of 5000 shows that all five pieces were joined, and typeof shows that Pages kept
    // its integer type.
    EXPECT_EQ(c.Rows("SELECT length([Job Name]), Pages, typeof(Pages) FROM JobLog WHERE [Job No] = '9'"),
              (Rows{{"5000", "12", "integer"}}));
}

TEST_F(StatementTest, RowCountIsFreshAfterStatementsThatChangeNoRows)
{
    const struct {
        const char* sql;
        SQLLEN rows;
    } steps[] = {
        {"INSERT INTO JobLog ([Job No]) VALUES ('1'), ('2'), ('3')", 3},
        {"CREATE INDEX ByPages ON JobLog (Pages)", 0},
        {"UPDATE JobLog SET Pages = 1 WHERE [Job No] <> '1'", 2},
        {"DELETE FROM JobLog WHERE [Job No] = 'none'", 0},
        {"CREATE TABLE Other (a CHAR(50))", 0},
        {"DELETE FROM JobLog", 3},
    };
    // Steps that change no rows, such as CREATE INDEX or a DELETE that matches nothing, must
    // report 0 and not the count of the step before. For example, the DELETE of no rows after the
    // UPDATE of 2 rows must read 0, not 2.
    for (const auto& step : steps) {
        ASSERT_TRUE(SQL_SUCCEEDED(c.Exec(step.sql))) << step.sql;
        // Starting at -99 catches a call that leaves count unwritten.
        SQLLEN count = -99;
        ASSERT_EQ(SQLRowCount(c.stmt(), &count), SQL_SUCCESS);
        EXPECT_EQ(count, step.rows) << step.sql;
    }
}

TEST_F(StatementTest, TextsCutToTheBufferEndBetweenCharactersWith01004)
{
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("CREATE TABLE T ([日本語の列] CHAR(50))")));
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("INSERT INTO T VALUES ('ポスター')")));
    // The SELECT leaves an open result on c.stmt(), which the calls below describe and fetch.
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("SELECT * FROM T")));
    SQLHSTMT s = c.stmt();

    // The name takes 15 bytes; 8 bytes of room hold the first two characters (6 bytes) and the NUL.
    SQLCHAR name[8];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDescribeCol(s, 1, name, sizeof name, &length, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    // The length is still the full 15 bytes, though only 6 were written, so a caller can size a
    // second call.
    EXPECT_EQ(length, 15);
    // Seven bytes of room would end inside the third character, whose bytes are 7 to 9, so the
    // copy stops after 6 bytes.
    EXPECT_STREQ(reinterpret_cast<char*>(name), "日本");
    EXPECT_EQ(c.StatementDiag().state, "01004");

    std::memset(name, 0, sizeof name);
    // The label, a string field, gets the same cut and the same 01004 warning.
    EXPECT_EQ(SQLColAttribute(s, 1, SQL_DESC_LABEL, name, sizeof name, &length, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "日本");
    EXPECT_EQ(c.StatementDiag().state, "01004");
    // Only the length asked for: no cut, no record.
    EXPECT_EQ(SQLColAttribute(s, 1, SQL_DESC_LABEL, nullptr, 0, &length, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 15);

    // A value read in pieces never ends a piece inside a character (12 bytes: 3 of 4 bytes' room each).
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    std::string read;
    // Each piece has 4 bytes of room. One 3-byte character fits and two would need 6 bytes, so
    // each of the 4 calls gives one character of the 12 bytes.
    char piece[5];
    SQLLEN indicator = 0;
    SQLRETURN r;
    int calls = 0;
    // The calls++ < 10 test ends the loop if SQL_NO_DATA never comes.
    while ((r = SQLGetData(s, 1, SQL_C_CHAR, piece, sizeof piece, &indicator)) != SQL_NO_DATA && calls++ < 10) {
        ASSERT_TRUE(SQL_SUCCEEDED(r));
        EXPECT_EQ(std::strlen(piece), 3u);
        read += piece;
    }
    EXPECT_EQ(read, "ポスター");

    // Four bytes hold 3 characters and the NUL. The name is longer, so the cut is reported on the
    // connection handle and read through ConnectionDiag.
    SQLCHAR info[4];
    SQLSMALLINT infoLength = 0;
    EXPECT_EQ(SQLGetInfo(c.dbc(), SQL_DBMS_NAME, info, sizeof info, &infoLength), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(info), "SQL");
    // infoLength gives the full length of the name, not the 3 bytes that were copied.
    EXPECT_EQ(infoLength, 6);
    EXPECT_EQ(c.ConnectionDiag().state, "01004");
}

TEST_F(StatementTest, NumbersThatDoNotFitTheAskedTypeFailWith22003)
{
    // 3000000000 is above the 32-bit signed maximum of 2147483647. -129 is below the signed char
    // minimum of -128, and 70000 is above the unsigned short maximum of 65535.
    ASSERT_TRUE(SQL_SUCCEEDED(c.Exec("SELECT 3000000000, -129, 70000")));
    SQLHSTMT s = c.stmt();
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    SQLLEN indicator = 0;
    SQLINTEGER small = 0;
    EXPECT_EQ(SQLGetData(s, 1, SQL_C_SLONG, &small, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(State(s), "22003");
    SQLBIGINT big = 0;
    // The same column, read again as a 64-bit number, succeeds after the failed read.
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_SBIGINT, &big, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(big, 3000000000LL);
    SQLSCHAR tiny = 0;
    EXPECT_EQ(SQLGetData(s, 2, SQL_C_STINYINT, &tiny, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(State(s), "22003");
    SQLUSMALLINT unsignedShort = 0;
    EXPECT_EQ(SQLGetData(s, 3, SQL_C_USHORT, &unsignedShort, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(State(s), "22003");
}

TEST_F(StatementTest, AReaderWithAutoCommitOffDoesNotKeepTheWriterOut)
{
    // A client's default in some tools: auto-commit off, a query, and no commit for as long as it stays open.
    Client reader;
    // Both connections use the same Timeout setting. The blocked insert below is expected to end
    // with HYT00 rather than wait on.
    ASSERT_EQ(reader.Connect(Driver(db) + ";Timeout=200"), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(reader.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                0),
              SQL_SUCCESS);
    // With auto-commit off, this query runs inside a transaction that is never committed. The
    // writer below must still get in.
    EXPECT_EQ(reader.Rows("SELECT count(*) FROM JobLog"), (Rows{{"0"}}));

    Client writer;
    ASSERT_EQ(writer.Connect(Driver(db) + ";Timeout=200"), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(writer.Exec("INSERT INTO JobLog ([Job No]) VALUES ('1')")))
        << writer.StatementDiag().message;
    // The reader sees what was committed since.
    EXPECT_EQ(reader.Rows("SELECT count(*) FROM JobLog"), (Rows{{"1"}}));

    // Its own writes wait for its commit, and keep the writer out until then.
    ASSERT_TRUE(SQL_SUCCEEDED(reader.Exec("INSERT INTO JobLog ([Job No]) VALUES ('2')")));
    // Now the reader holds an uncommitted write, so the writer's insert fails with HYT00.
    EXPECT_EQ(writer.Exec("INSERT INTO JobLog ([Job No]) VALUES ('3')"), SQL_ERROR);
    EXPECT_EQ(writer.StatementDiag().state, "HYT00");
    // The rollback throws away row '2' and lets the writer in.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, reader.dbc(), SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_TRUE(SQL_SUCCEEDED(writer.Exec("INSERT INTO JobLog ([Job No]) VALUES ('3')")));
    // Only '1' and '3' remain; the reader's '2' was rolled back.
    EXPECT_EQ(writer.Rows("SELECT [Job No] FROM JobLog ORDER BY 1"), (Rows{{"1"}, {"3"}}));
}

} // namespace
