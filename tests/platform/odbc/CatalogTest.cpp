// The catalogue functions through the driver manager, as an ANSI database front end calls them to list a job
// log's table, its fields, key and indexes: standard result columns, search patterns, and the rows.
#include "OdbcClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <string>
#include <vector>

using tallywick::test::Client;
using testing::ElementsAre;

namespace {

using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// ODBC declares these name arguments as non-const SQLCHAR*, so string literals need both the const
// and the char type cast away.
SQLCHAR* Chars(const char* s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s)); }

class CatalogTest : public tallywick::test::DriverFixture {
protected:
    // Every test starts from this schema: JobLog's two-column primary key, the descending index on
    // [End], a table without a key, and a view, which together give each catalogue function
    // something to report.
    void SetUp() override
    {
        DriverFixture::SetUp();
        // ASSERT in SetUp stops the test before any table is created when the connection fails,
        // printing the driver's diagnostic.
        ASSERT_EQ(c.Connect(Driver(db)), SQL_SUCCESS) << c.ConnectionDiag().message;
        // The shape the store gives a job log: CHAR(50) columns, a two-column key, an index on the end time.
        for (const char* sql :
             {"CREATE TABLE JobLog ([Job No] CHAR(50), [Job Name] CHAR(50), [Start] CHAR(50), [End] CHAR(50), "
              "PRIMARY KEY([Job No],[Start]))",
              "CREATE INDEX [End] ON JobLog ([End] DESC)", "CREATE TABLE Notes (n INTEGER NOT NULL, t VARCHAR(20))",
              "CREATE VIEW Recent AS SELECT [Job No] FROM JobLog"})
            ASSERT_TRUE(SQL_SUCCEEDED(c.Exec(sql))) << sql;
    }
    // Runs a catalogue call on a fresh statement and returns its column names and rows.
    std::pair<Names, Rows> Call(const std::function<SQLRETURN(SQLHSTMT)>& call)
    {
        // A fresh statement per call keeps each catalogue result set apart from the previous one.
        SQLHSTMT s = c.NewStatement();
        const SQLRETURN r = call(s);
        // EXPECT rather than ASSERT, so a failing call still has its columns and rows read and
        // compared, with the statement's diagnostic printed.
        EXPECT_EQ(r, SQL_SUCCESS) << Client::DiagOf(SQL_HANDLE_STMT, s).message;
        return {Client::ColumnNames(s), Client::RowsOf(s)};
    }
    // The values of one column of rows.
    static std::vector<std::string> Column(const Rows& rows, size_t index)
    {
        // row.at throws when a row is shorter than index, which fails the test rather than reading
        // past the row.
        std::vector<std::string> values;
        for (const auto& row : rows)
            values.push_back(row.at(index));
        return values;
    }

    // The connection opened in SetUp, shared by every call in a test.
    Client c;
};

TEST_F(CatalogTest, EveryFunctionAnswersWithTheStandardColumns)
{
    const struct {
        const char* function;
        std::function<SQLRETURN(SQLHSTMT)> call;
        Names names;
    } cases[] = {
        {"SQLTables",
         [](SQLHSTMT s) { return SQLTables(s, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
        {"SQLColumns",
         [](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, nullptr, 0, Chars("JobLog"), SQL_NTS, nullptr, 0); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
          "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
          "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"}},
        {"SQLPrimaryKeys",
         [](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, Chars("JobLog"), SQL_NTS); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
        {"SQLStatistics",
         [](SQLHSTMT s) {
             return SQLStatistics(s, nullptr, 0, nullptr, 0, Chars("JobLog"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
         },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
          "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"}},
        {"SQLSpecialColumns",
         [](SQLHSTMT s) {
             return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Chars("JobLog"), SQL_NTS,
                                      SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
          "PSEUDO_COLUMN"}},
        {"SQLGetTypeInfo",
         [](SQLHSTMT s) { return SQLGetTypeInfo(s, SQL_ALL_TYPES); },
         {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS", "NULLABLE",
          "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
          "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "NUM_PREC_RADIX",
          "INTERVAL_PRECISION"}},
        {"SQLForeignKeys",
         [](SQLHSTMT s) {
             return SQLForeignKeys(s, nullptr, 0, nullptr, 0, Chars("JobLog"), SQL_NTS, nullptr, 0, nullptr, 0,
                                   nullptr, 0);
         },
         {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM",
          "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME",
          "DEFERRABILITY"}},
    };
    // Each function is called with wide-open or JobLog arguments, and its column names must match
    // the listed order exactly.
    for (const auto& k : cases) {
        const auto [names, rows] = Call(k.call);
        EXPECT_EQ(names, k.names) << k.function;
        // Only SQLForeignKeys may come back empty, since the schema declares no foreign keys;
        // every other function must find something.
        EXPECT_EQ(rows.empty(), std::string(k.function) == "SQLForeignKeys") << k.function;
    }
}

TEST_F(CatalogTest, TablesAreFoundByPatternAndType)
{
    // A null name or types argument is passed as a null pointer, which matches everything; SQL_NTS
    // marks the rest as nul-terminated.
    const auto tables = [&](const char* name, const char* types) {
        return Call([&](SQLHSTMT s) {
                   return SQLTables(s, nullptr, 0, nullptr, 0, name ? Chars(name) : nullptr, SQL_NTS,
                                    types ? Chars(types) : nullptr, SQL_NTS);
               })
            .second;
    };
    // The driver has no catalogues or schemas, so those columns and REMARKS read as "<null>".
    EXPECT_EQ(tables(nullptr, nullptr), (Rows{{"<null>", "<null>", "JobLog", "TABLE", "<null>"},
                                              {"<null>", "<null>", "Notes", "TABLE", "<null>"},
                                              {"<null>", "<null>", "Recent", "VIEW", "<null>"}}));
    EXPECT_EQ(Column(tables("job%", nullptr), 2), (Names{"JobLog"})); // names ignore case, as SQLite does
    // "_" matches exactly one character, here the "o" of Notes.
    EXPECT_EQ(Column(tables("N_tes", nullptr), 2), (Names{"Notes"}));
    // A type list may quote its entries, as 'VIEW' here.
    EXPECT_EQ(Column(tables("%", "'VIEW'"), 2), (Names{"Recent"}));
    // Entries of a type list are split on commas, with spaces around them ignored.
    EXPECT_EQ(Column(tables(nullptr, "TABLE, VIEW"), 2), (Names{"JobLog", "Notes", "Recent"}));
    EXPECT_TRUE(tables("Job\\_Log", nullptr).empty()); // an escaped "_" is a plain underscore

    const auto [names, types] = Call([](SQLHSTMT s) {
        // Empty catalogue, schema and table names with SQL_ALL_TABLE_TYPES ask for the list of
        // table types instead of tables; TABLE_TYPE is column 3.
        return SQLTables(s, Chars(""), 0, Chars(""), 0, Chars(""), 0, Chars(SQL_ALL_TABLE_TYPES), SQL_NTS);
    });
    EXPECT_EQ(Column(types, 3), (Names{"SYSTEM TABLE", "TABLE", "VIEW"}));
}

TEST_F(CatalogTest, ColumnsDescribeEachFieldWithBuffersBigEnoughForAnyScript)
{
    const auto [names, rows] = Call([](SQLHSTMT s) {
        return SQLColumns(s, nullptr, 0, nullptr, 0, Chars("%"), SQL_NTS, nullptr, 0);
    });
    ASSERT_EQ(rows.size(), 7u); // 4 in JobLog, 2 in Notes, 1 in Recent
    // TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NULLABLE,
    // CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE
    const auto pick = [](const std::vector<std::string>& r) {
        // Picks by index, so a change to the standard column order breaks this test first.
        return std::vector<std::string>{r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[10], r[15], r[16], r[17]};
    };
    const std::string charType = std::to_string(SQL_CHAR);
    // CHAR(50) is reported as 200 in COLUMN_SIZE, BUFFER_LENGTH and CHAR_OCTET_LENGTH, four bytes
    // for each of the 50 characters.
    EXPECT_EQ(pick(rows[0]), (Names{"JobLog", "Job No", charType, "CHAR", "200", "200", "<null>", "1", "200", "1",
                                    "YES"}));
    EXPECT_EQ(pick(rows[3]), (Names{"JobLog", "End", charType, "CHAR", "200", "200", "<null>", "1", "200", "4",
                                    "YES"}));
    // INTEGER reports 10 digits, a 4-byte buffer and 0 decimal digits; NOT NULL gives NULLABLE 0
    // and IS_NULLABLE "NO", and CHAR_OCTET_LENGTH is null for a non-character type.
    EXPECT_EQ(pick(rows[4]), (Names{"Notes", "n", std::to_string(SQL_INTEGER), "INTEGER", "10", "4", "0", "0",
                                    "<null>", "1", "NO"}));
    // VARCHAR(20) follows the same rule as CHAR: 20 × 4 = 80.
    EXPECT_EQ(pick(rows[5]), (Names{"Notes", "t", std::to_string(SQL_VARCHAR), "VARCHAR", "80", "80", "<null>",
                                    "1", "80", "2", "YES"}));
    EXPECT_EQ(pick(rows[6])[0], "Recent");

    const auto [n2, some] = Call([](SQLHSTMT s) {
        // "Job%" applies to column names within JobLog, so Start and End are left out, and the
        // matches come in ordinal order.
        return SQLColumns(s, nullptr, 0, nullptr, 0, Chars("JobLog"), SQL_NTS, Chars("Job%"), SQL_NTS);
    });
    EXPECT_EQ(Column(some, 3), (Names{"Job No", "Job Name"}));
}

TEST_F(CatalogTest, KeyIndexesAndRowIdentifiers)
{
    const auto keys = Call([](SQLHSTMT s) {
                          // The lower-case name still finds the table, and the rows give its
                          // stored spelling; KEY_SEQ follows the order of the PRIMARY KEY clause.
                          return SQLPrimaryKeys(s, nullptr, 0, nullptr, 0, Chars("joblog"), SQL_NTS);
                      }).second;
    EXPECT_EQ(keys, (Rows{{"<null>", "<null>", "JobLog", "Job No", "1", "<null>"},
                          {"<null>", "<null>", "JobLog", "Start", "2", "<null>"}}));

    const auto statistics = [&](SQLUSMALLINT unique) {
        return Call([&](SQLHSTMT s) {
                   return SQLStatistics(s, nullptr, 0, nullptr, 0, Chars("JobLog"), SQL_NTS, unique, SQL_QUICK);
               })
            .second;
    };
    // NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC
    const auto pick = [](const Rows& rows) {
        Rows picked;
        for (const auto& r : rows)
            picked.push_back({r[3], r[5], r[6], r[7], r[8], r[9]});
        return picked;
    };
    const std::string other = std::to_string(SQL_INDEX_OTHER);
    // The first row is the table-statistics row with nulls; then one row per indexed column: the
    // primary key's automatic index is unique (NON_UNIQUE 0) with ascending columns, while [End]
    // is non-unique and "D" from its DESC.
    EXPECT_EQ(pick(statistics(SQL_INDEX_ALL)),
              (Rows{{"<null>", "<null>", std::to_string(SQL_TABLE_STAT), "<null>", "<null>", "<null>"},
                    {"0", "sqlite_autoindex_JobLog_1", other, "1", "Job No", "A"},
                    {"0", "sqlite_autoindex_JobLog_1", other, "2", "Start", "A"},
                    {"1", "End", other, "1", "End", "D"}}));
    // Asking only for unique indexes drops the [End] row, leaving the statistics row and the two
    // key rows.
    EXPECT_EQ(pick(statistics(SQL_INDEX_UNIQUE)).size(), 3u);

    const auto special = [&](const char* table) {
        return Call([&](SQLHSTMT s) {
                   return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, Chars(table), SQL_NTS,
                                            SQL_SCOPE_SESSION, SQL_NULLABLE);
               })
            .second;
    };
    // With a primary key, the best row identifier is the key's columns.
    EXPECT_EQ(Column(special("JobLog"), 1), (Names{"Job No", "Start"}));
    // Notes has no key, so its identifier is the single rowid pseudo column.
    const Rows rowid = special("Notes");
    ASSERT_EQ(rowid.size(), 1u);
    EXPECT_EQ(rowid[0][1], "rowid");
    EXPECT_EQ(rowid[0][7], std::to_string(SQL_PC_PSEUDO));
    // A table that does not exist yields no rows while the call still succeeds, as Call expects
    // SQL_SUCCESS.
    EXPECT_TRUE(special("Missing").empty());
}

TEST_F(CatalogTest, TypeInfoListsEachTypeOnceInTypeOrder)
{
    const auto all = Call([](SQLHSTMT s) { return SQLGetTypeInfo(s, SQL_ALL_TYPES); }).second;
    // The names are not alphabetical: the rows follow DATA_TYPE, checked as ascending below; for
    // example CHAR (SQL_CHAR, 1) comes before INTEGER (SQL_INTEGER, 4).
    EXPECT_EQ(Column(all, 0), (Names{"BIGINT", "BLOB", "CHAR", "INTEGER", "SMALLINT", "DOUBLE", "VARCHAR"}));
    std::vector<int> types;
    for (const auto& r : all)
        types.push_back(std::stoi(r[1]));
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));

    // Asking for one type returns just its row.
    const auto chars = Call([](SQLHSTMT s) { return SQLGetTypeInfo(s, SQL_CHAR); }).second;
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0][0], "CHAR");
    EXPECT_EQ(chars[0][5], "length"); // CREATE_PARAMS
    // A numeric column reads as a number too.
    SQLHSTMT s = c.NewStatement();
    ASSERT_EQ(SQLGetTypeInfo(s, SQL_INTEGER), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    SQLLEN indicator = 0;
    // DATA_TYPE is column 2; for a fixed-size C type such as SQL_C_SSHORT, ODBC ignores the buffer
    // length, so 0 is passed.
    ASSERT_EQ(SQLGetData(s, 2, SQL_C_SSHORT, &type, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_INTEGER);
    SQLSMALLINT describedType = 0;
    ASSERT_EQ(SQLDescribeCol(s, 2, nullptr, 0, nullptr, &describedType, nullptr, nullptr, nullptr), SQL_SUCCESS);
    // The column itself is described as SMALLINT, the type ODBC specifies for DATA_TYPE, even
    // though its value here names INTEGER.
    EXPECT_EQ(describedType, SQL_SMALLINT);
}

} // namespace
