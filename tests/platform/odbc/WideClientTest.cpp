// A client of the wide entry points, as Unicode applications call them through the driver manager: Japanese
// statements, column names and values as UTF-16, text lengths counted in the unit each call asks for, wide
// parameters and wide catalogue calls.
#include "OdbcClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

namespace {

// A UTF-16 text for the wide calls.
std::vector<SQLWCHAR> W(const std::u16string& s)
{
    // Each char16_t becomes one SQLWCHAR, so a character outside the basic plane stays as its two
    // surrogate units. The trailing 0 lets calls take SQL_NTS.
    std::vector<SQLWCHAR> units(s.begin(), s.end());
    units.push_back(0);
    return units;
}

// Copies exactly n units and ignores any terminator. Callers pass a reported length, halved first
// when the call counts bytes.
std::u16string FromW(const SQLWCHAR* s, size_t n)
{
    std::u16string out;
    for (size_t i = 0; i < n; ++i)
        out += static_cast<char16_t>(s[i]);
    return out;
}

// The fixture opens its own environment and connection with the wide calls, so every text goes
// through the W entry points. stmt is the single statement handle, which NewStatement replaces.
class WideClientTest : public tallywick::test::DriverFixture {
protected:
    void SetUp() override
    {
        DriverFixture::SetUp();
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The ODBC version must be set before a connection handle can be allocated on the
        // environment.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::u16string text = u"DRIVER={Microsoft Access Driver (*.mdb)};DBQ={";
        // Each byte of db is widened to one unit as it stands.
        for (char ch : db)
            text += static_cast<char16_t>(static_cast<unsigned char>(ch));
        text += u"}";
        auto connect = W(text);
        SQLWCHAR completed[1024];
        SQLSMALLINT completedLength = 0;
        ASSERT_EQ(SQLDriverConnectW(dbc, nullptr, connect.data(), SQL_NTS, completed, 1024, &completedLength,
                                    SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS);
        // completedLength counts characters here, so it serves directly as the unit count.
        EXPECT_NE(FromW(completed, static_cast<size_t>(completedLength)).find(u"DBQ={"), std::u16string::npos);
        // The result is compared with SQL_SUCCESS exactly, so even a warning fails the setup.
        ASSERT_EQ(Exec(u"CREATE TABLE [ジョブ履歴] ([ジョブ番号] CHAR(50), [ジョブ名] CHAR(50), [枚数] INTEGER)"),
                  SQL_SUCCESS);
        // 𠮷 takes a surrogate pair in UTF-16; the piece-by-piece reading test depends on this.
        ASSERT_EQ(Exec(u"INSERT INTO [ジョブ履歴] VALUES ('7', 'ポスター 𠮷野家', 3)"), SQL_SUCCESS);
    }
    void TearDown() override
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        // The connection is disconnected before its handle is freed, since a connected handle
        // cannot be freed.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // The previous statement is freed, so any handle that an earlier call returned is invalid
    // after this.
    SQLHSTMT NewStatement()
    {
        if (stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        return stmt;
    }
    SQLRETURN Exec(const std::u16string& sql)
    {
        auto text = W(sql);
        return SQLExecDirectW(NewStatement(), text.data(), SQL_NTS);
    }
    // The first diagnostic of the statement through SQLGetDiagRecW.
    std::pair<std::u16string, std::u16string> Diag()
    {
        // state holds 5 units and the NUL. The message buffer length of 512 is passed as a count
        // of characters.
        SQLWCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // If the call fails or there is no record, an empty pair comes back.
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native, message, 512, &length)))
            return {};
        // The state is always read as exactly 5 units.
        return {FromW(state, 5), FromW(message, static_cast<size_t>(length))};
    }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

TEST_F(WideClientTest, ColumnNamesAndTypesComeInUtf16Units)
{
    ASSERT_EQ(Exec(u"SELECT * FROM [ジョブ履歴]"), SQL_SUCCESS);
    SQLWCHAR name[32];
    SQLSMALLINT length = 0, type = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeColW(stmt, 2, name, 32, &length, &type, &size, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(FromW(name, static_cast<size_t>(length)), u"ジョブ名");
    // SQLDescribeColW counts characters: ジョブ名 is 4.
    EXPECT_EQ(length, 4); // characters
    EXPECT_EQ(type, SQL_WCHAR);
    EXPECT_EQ(size, 100u); // 50 characters, each up to a surrogate pair

    // Cut: room for two characters and the NUL.
    EXPECT_EQ(SQLDescribeColW(stmt, 2, name, 3, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    // A buffer length of 3 characters holds two characters and the NUL.
    EXPECT_EQ(FromW(name, 2), u"ジョ");
    EXPECT_EQ(name[2], 0);
    EXPECT_EQ(Diag().first, u"01004");

    // SQLColAttributeW counts bytes.
    ASSERT_EQ(SQLColAttributeW(stmt, 1, SQL_DESC_LABEL, name, sizeof name, &length, nullptr), SQL_SUCCESS);
    // Five characters at 2 bytes each make 10 bytes.
    EXPECT_EQ(length, 5 * 2);
    EXPECT_EQ(FromW(name, 5), u"ジョブ番号");
    SQLLEN number = 0;
    ASSERT_EQ(SQLColAttributeW(stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    // 100 UTF-16 units at 2 bytes each make 200 bytes.
    EXPECT_EQ(number, 200);
    ASSERT_EQ(SQLColAttributeW(stmt, 3, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    // A numeric attribute comes back through the last argument, so no text buffer is given.
    EXPECT_EQ(number, SQL_INTEGER);
}

TEST_F(WideClientTest, ValuesReadAsWideTextWholeInPiecesAndBound)
{
    ASSERT_EQ(Exec(u"SELECT [ジョブ名], [枚数] FROM [ジョブ履歴]"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // In pieces of 3 units and the NUL: the pair of 𠮷 is never split, and the indicator counts bytes left.
    std::u16string read;
    std::vector<SQLLEN> indicators;
    // 4 units, 8 bytes: room for 3 units and the NUL.
    SQLWCHAR piece[4];
    SQLLEN indicator = 0;
    SQLRETURN r;
    int calls = 0;
    // calls++ runs only while SQL_NO_DATA has not come, so the check below finds exactly the
    // number of pieces read.
    while ((r = SQLGetData(stmt, 1, SQL_C_WCHAR, piece, sizeof piece, &indicator)) != SQL_NO_DATA && calls++ < 10) {
        ASSERT_TRUE(SQL_SUCCEEDED(r));
        // Each indicator is the number of bytes still to come, counted from the start of this
        // piece. 18 bytes is 9 units. After ポスタ, 6 units (12 bytes) are left; after "ー ", 4 units
        // (8 bytes); after 𠮷野, 1 unit (2 bytes).
        indicators.push_back(indicator);
        // The driver ends each piece with a NUL. The scan finds it and never looks past the 4
        // units.
        size_t n = 0;
        while (n < 4 && piece[n])
            ++n;
        read += FromW(piece, n);
    }
    EXPECT_EQ(read, u"ポスター 𠮷野家");
    EXPECT_EQ(indicators.front(), 9 * 2); // 9 units: 𠮷 takes two
    // ポスタ, then "ー 𠮷" would split the pair: "ー ", then 𠮷野, then 家.
    EXPECT_EQ(indicators, (std::vector<SQLLEN>{18, 12, 8, 2}));
    EXPECT_EQ(calls, 4);

    // Running the query again on a new statement gives a fresh result to fetch whole.
    ASSERT_EQ(Exec(u"SELECT [ジョブ名], [枚数] FROM [ジョブ履歴]"), SQL_SUCCESS);
    SQLWCHAR whole[64];
    SQLLEN wholeLength = 0, pagesLength = 0;
    SQLINTEGER pages = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_WCHAR, whole, sizeof whole, &wholeLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, &pages, 0, &pagesLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // wholeLength is in bytes, so it is halved to get units.
    EXPECT_EQ(FromW(whole, static_cast<size_t>(wholeLength) / sizeof(SQLWCHAR)), u"ポスター 𠮷野家");
    EXPECT_EQ(pages, 3);
}

TEST_F(WideClientTest, WideParametersAndDiagnostics)
{
    auto insert = W(u"INSERT INTO [ジョブ履歴] ([ジョブ番号], [ジョブ名]) VALUES (?, ?)");
    SQLHSTMT s = NewStatement();
    ASSERT_EQ(SQLPrepareW(s, insert.data(), SQL_NTS), SQL_SUCCESS);
    auto key = W(u"8");
    auto name = W(u"日本の看板");
    // The name's length is given in bytes, 5 units × 2 = 10, rather than as SQL_NTS.
    SQLLEN keyLength = SQL_NTS, nameLength = 5 * sizeof(SQLWCHAR);
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 50, 0, key.data(), 0, &keyLength),
              SQL_SUCCESS);
    // With only marker 1 bound, the wide call fails with 07002, as the ANSI calls do.
    EXPECT_EQ(SQLExecute(s), SQL_ERROR);
    EXPECT_EQ(Diag().first, u"07002");
    ASSERT_EQ(SQLBindParameter(s, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 50, 0, name.data(), 0, &nameLength),
              SQL_SUCCESS);
    // Both markers are bound now, so the row with key "8" is stored.
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);

    auto query = W(u"SELECT [ジョブ番号] FROM [ジョブ履歴] WHERE [ジョブ名] = ?");
    s = NewStatement();
    ASSERT_EQ(SQLPrepareW(s, query.data(), SQL_NTS), SQL_SUCCESS);
    // The same buffer and length are bound again because the new statement starts with no
    // bindings.
    ASSERT_EQ(SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 50, 0, name.data(), 0, &nameLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    SQLWCHAR found[8];
    SQLLEN foundLength = 0;
    ASSERT_EQ(SQLGetData(s, 1, SQL_C_WCHAR, found, sizeof found, &foundLength), SQL_SUCCESS);
    EXPECT_EQ(FromW(found, 1), u"8");

    // The message keeps SQLite's Japanese name of what is missing.
    EXPECT_EQ(Exec(u"SELECT [無い列] FROM [ジョブ履歴]"), SQL_ERROR);
    // Diag reads the handle that Exec just left in stmt.
    const auto [state, message] = Diag();
    EXPECT_EQ(state, u"42S22");
    EXPECT_NE(message.find(u"無い列"), std::u16string::npos);
}

TEST_F(WideClientTest, WideCatalogueCallsAndInformation)
{
    SQLHSTMT s = NewStatement();
    // Null arguments of length 0 list every table. Only one exists, so the second fetch gives
    // SQL_NO_DATA.
    ASSERT_EQ(SQLTablesW(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    SQLWCHAR text[64];
    SQLLEN length = 0;
    // Column 3 of the SQLTables result is the table name. Its length comes in bytes and is halved.
    ASSERT_EQ(SQLGetData(s, 3, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS);
    EXPECT_EQ(FromW(text, static_cast<size_t>(length) / 2), u"ジョブ履歴");
    EXPECT_EQ(SQLFetch(s), SQL_NO_DATA);

    s = NewStatement();
    auto table = W(u"ジョブ履歴");
    auto pattern = W(u"ジョブ%");
    // The pattern ジョブ% matches the two columns whose names start with ジョブ and leaves out 枚数.
    ASSERT_EQ(SQLColumnsW(s, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, pattern.data(), SQL_NTS), SQL_SUCCESS);
    std::vector<std::u16string> names;
    std::vector<SQLSMALLINT> types;
    while (SQLFetch(s) == SQL_SUCCESS) {
        // Column 4 of the SQLColumns result is the column name and column 5 its SQL data type.
        ASSERT_EQ(SQLGetData(s, 4, SQL_C_WCHAR, text, sizeof text, &length), SQL_SUCCESS);
        names.push_back(FromW(text, static_cast<size_t>(length) / 2));
        SQLSMALLINT type = 0;
        ASSERT_EQ(SQLGetData(s, 5, SQL_C_SSHORT, &type, 0, &length), SQL_SUCCESS);
        types.push_back(type);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"ジョブ番号", u"ジョブ名"}));
    EXPECT_EQ(types, (std::vector<SQLSMALLINT>{SQL_WCHAR, SQL_WCHAR}));

    // SQLGetInfoW counts bytes; a number comes as a number.
    SQLSMALLINT infoLength = 0;
    // The buffer length here is in bytes: sizeof text is 128.
    ASSERT_EQ(SQLGetInfoW(dbc, SQL_DBMS_NAME, text, sizeof text, &infoLength), SQL_SUCCESS);
    EXPECT_EQ(FromW(text, static_cast<size_t>(infoLength) / 2), u"SQLite");
    // 6 characters × 2 bytes = 12.
    EXPECT_EQ(infoLength, 12);
    SQLUSMALLINT txn = 0;
    // SQL_TXN_CAPABLE is a 16-bit number, so no length output is needed.
    ASSERT_EQ(SQLGetInfoW(dbc, SQL_TXN_CAPABLE, &txn, sizeof txn, nullptr), SQL_SUCCESS);
    EXPECT_EQ(txn, SQL_TC_ALL);
}

} // namespace
