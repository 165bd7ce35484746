// What a job log list shows and exports, below the windows: the date clause, the column layout, sizes in
// inches, CSV lines, loading from a real log through the driver manager and our driver, export with progress
// and cancel, a load that hands out one row at a time, a long log read back cell by cell, and a log that stays
// writable while others read it or after it was deleted under the worker.
#include "FakePlugin.h"
#include "StoreTestSupport.h"

#include "store/CCSVFile.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogComputedColumns.h"
#include "store/JobLogDateRange.h"
#include "store/JobLogExport.h"
#include "store/JobLogLayout.h"
#include "store/JobLogQuery.h"
#include "store/JobLogSetup.h"
#include "store/JobLogTable.h"
#include "store/SizeConversion.h"
#include "CsvReadBack.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace tallywick::store;
using namespace tallywick::test;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{

class JobLogListTest : public testing::Test, public StoreTestBase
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
    }
    void TearDown() override { JobLogSetup::SetInstallationFolder(""); }

    // A log of the printer whose rows are inserted straight through SQLite: (job, start, end, size).
    std::string MakeLog(const std::vector<std::vector<std::string>>& rows)
    {
        {
            CMainMDBFileAccess log("Morvi 44", "SN1", "");
            EXPECT_EQ(log.CreateDatabase(printer), 1);
        }
        const std::string path = (dir.path() / "Joblog" / "Morvi 44_SN1.mdb").string();
        std::string sql = "BEGIN;";
        for (const auto& r : rows)
            sql += "INSERT INTO JobLog([Job No], [Start], [End], [T50024], [T50025], [Ink C], [Ink M], "
                   "[T50009]) "
                   "VALUES ('" +
                   r[0] + "', '" + r[1] + "', '" + r[2] + "', '" + r[3] + "', 'area', 'c', 'm', '" +
                   (r.size() > 4 ? r[4] : "name") + "');";
        EXPECT_TRUE(Sqlite(path, sql + "COMMIT;"));
        EXPECT_TRUE(Publish("Morvi 44", "SN1", printer, path));
        return path;
    }
    std::vector<std::string> Column(const JobLogTable& table, int column)
    {
        std::vector<std::string> values;
        for (long r = 0; r < table.RowCount(); ++r)
            values.emplace_back(table.Cell(r, column));
        return values;
    }
    void ExpectNothingLogged()
    {
        std::lock_guard<std::mutex> guard(loggedLock);
        for (const LoggedLine& line : logged)
            ADD_FAILURE() << line.unit << " " << line.position << " " << line.message;
        EXPECT_EQ(DatabaseErrors::Count(), 0);
    }

    // Identifiers: 1 (name), inks, 9 start, 10 end, 16 size, 17 area.
    JobLogPrinter printer = FakePrinter({1, 7, 7, 9, 10, 16, 17});
    std::vector<JobLogColumn> columns = {{9, 0}, {10, 0}, {1, 0}, {16, 0}, {17, 0}};
};

TEST(JobLogDateRange, ClauseCoversTheWholeFirstAndLastDay)
{
    struct Case {
        JobLogDate start, end;
        const char* where;
    } cases[] = {
        {{2010, 3, 5}, {2010, 3, 7}, "WHERE [End] BETWEEN '10/03/05 00:00:00' AND '10/03/07 23:59:59'"},
        {{2000, 1, 1}, {2099, 12, 31}, "WHERE [End] BETWEEN '00/01/01 00:00:00' AND '99/12/31 23:59:59'"},
        {{2024, 12, 31}, {2024, 12, 31}, "WHERE [End] BETWEEN '24/12/31 00:00:00' AND '24/12/31 23:59:59'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobLogDateRange(c.start, c.end).WhereClause("End"), c.where);
    // Stored texts carry a two-digit hour: a job that ended at 05:00 on the first day lies within the range,
    // where the one-digit "0:00:00" start would have put it before the range (":" sorts after "5").
    const JobLogDateRange range({2010, 3, 5}, {2010, 3, 7});
    EXPECT_LE(range.StartText(), std::string("10/03/05 05:00:00"));
    EXPECT_GT(std::string("10/03/05 0:00:00"), std::string("10/03/05 05:00:00"));
}

TEST_F(JobLogListTest, DateRangeKeepsEveryJobThatEndedWithinTheDays)
{
    MakeLog({{"1", "10/03/04 22:00:00", "10/03/04 23:59:59", "1 x 1 mm"},
             {"2", "10/03/05 04:00:00", "10/03/05 05:00:00", "1 x 1 mm"},
             {"3", "10/03/04 23:00:00", "10/03/05 00:00:00", "1 x 1 mm"},
             {"4", "10/03/06 11:00:00", "10/03/06 12:00:00", "1 x 1 mm"},
             {"5", "10/03/07 23:00:00", "10/03/07 23:59:59", "1 x 1 mm"},
             {"6", "10/03/07 23:59:00", "10/03/08 00:00:00", "1 x 1 mm"}});
    JobLogQuery query(printer, {{9, 0}, {10, 0}}, 0);
    query.SetDateRange(JobLogDateRange({2010, 3, 5}, {2010, 3, 7}));
    JobLogTable table;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", query, {}), JobLogLoad::Loaded);
    // Newest start first; jobs 1 and 6 ended outside the days.
    EXPECT_THAT(Column(table, 1), ElementsAre("10/03/07 23:59:59", "10/03/06 12:00:00", "10/03/05 05:00:00",
                                              "10/03/05 00:00:00"));
    ExpectNothingLogged();
}

// A load bounded by the log's last row, then reads of the rows above it: every job stored after the load
// comes in exactly once, in the same texts and within the same dates as a load gives, and appended to the
// loaded table it reads as a fresh load of the whole log would.
TEST_F(JobLogListTest, RowsStoredAfterALoadAreReadOnceAboveItsLastRow)
{
    const std::string path = MakeLog({{"1", "10/03/05 04:00:00", "10/03/05 05:00:00", "1 x 1 mm", "a"},
                                      {"2", "10/03/06 04:00:00", "10/03/06 05:00:00", "2 x 1 mm", "b"}});
    JobLogQuery query(printer, columns, 1);
    query.SetDateRange(JobLogDateRange({2009, 12, 1}, {2010, 3, 31}));
    JobLogTable::Options options;
    options.englishDates = true;
    options.upToLastRow = true;
    JobLogTable shown;
    ASSERT_EQ(shown.Load("Morvi 44", "SN1", query, options), JobLogLoad::Loaded);
    ASSERT_EQ(shown.RowCount(), 2);
    const long long loaded = shown.LastRowId();
    EXPECT_EQ(loaded, 2);

    const auto insert = [&](const std::string& job, const std::string& end, const std::string& name) {
        EXPECT_TRUE(
            Sqlite(path, "INSERT INTO JobLog([Job No], [Start], [End], [T50024], [T50009]) VALUES ('" + job +
                             "', '" + end + "', '" + end + "', '3 x 1 mm', '" + name + "');"));
    };
    insert("3", "10/03/07 04:00:00", "c");
    insert("4", "10/04/01 04:00:00", "outside the dates");
    insert("5", "09/12/30 04:00:00", "d");

    JobLogQuery above = query;
    above.SetRowIdRange(loaded, std::nullopt);
    JobLogTable stored;
    ASSERT_EQ(stored.Load("Morvi 44", "SN1", above, options), JobLogLoad::Loaded);
    EXPECT_THAT(Column(stored, 2), ElementsAre("c", "d")); // newest start first; job 4 ended in April
    EXPECT_EQ(stored.LastRowId(), 5);
    // Dates in English as in a load (the sizes too: compared with a fresh load below).
    EXPECT_THAT(Column(stored, 0), ElementsAre("03/07/10 04:00:00", "12/30/09 04:00:00"));

    // Nothing new: nothing read, the bound stays.
    above.SetRowIdRange(stored.LastRowId(), std::nullopt);
    JobLogTable none;
    ASSERT_EQ(none.Load("Morvi 44", "SN1", above, options), JobLogLoad::Loaded);
    EXPECT_EQ(none.RowCount(), 0);
    EXPECT_EQ(none.LastRowId(), 5);

    shown.AppendRows(stored);
    JobLogTable whole;
    query.SetRowIdRange(0, std::nullopt);
    ASSERT_EQ(whole.Load("Morvi 44", "SN1", query, options), JobLogLoad::Loaded);
    ASSERT_EQ(shown.RowCount(), whole.RowCount());
    std::multiset<std::string> appended, fresh;
    for (long r = 0; r < whole.RowCount(); ++r) {
        std::string a, b;
        for (int c = 0; c < whole.ColumnCount(); ++c) {
            a += std::string(shown.Cell(r, c)) + "|";
            b += std::string(whole.Cell(r, c)) + "|";
        }
        appended.insert(a);
        fresh.insert(b);
    }
    EXPECT_EQ(appended, fresh);
    // The appended rows' English dates compare as the dates they are: 12/30/09 comes before 03/06/10.
    EXPECT_LT(shown.CompareRows(3, 0, 0), 0);
    EXPECT_EQ(shown.SortedOrder(0, true), (std::vector<long>{3, 1, 0, 2}));

    // The bound keeps a load's first screen on the start time index, and a read above it goes straight to
    // the new rows, whatever the log's length.
    const auto plan = [&path](const JobLogQuery& q) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string steps;
        if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + q.Sql()).c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                steps += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + ";";
        sqlite3_finalize(st);
        sqlite3_close(db);
        return steps;
    };
    JobLogQuery firstScreen(printer, columns, 0);
    firstScreen.SetLimit(100);
    firstScreen.SetRowIdRange(0, 5);
    EXPECT_THAT(plan(firstScreen), testing::HasSubstr("USING INDEX Start"));
    JobLogQuery newRows(printer, columns, 0);
    newRows.SetRowIdRange(5, 9);
    EXPECT_THAT(plan(newRows), testing::HasSubstr("INTEGER PRIMARY KEY (rowid>? AND rowid<?)"));
    ExpectNothingLogged();
}

// Row by row: each call sees the table holding just that row, in the query's order, with the times written by
// timeText where it answers true; false from the callback stops the load.
TEST_F(JobLogListTest, EachRowHoldsOneRowAtATime)
{
    MakeLog({{"1", "10/03/04 22:00:00", "10/03/04 23:59:59", "1 x 1 mm"},
             {"2", "10/03/05 04:00:00", "10/03/05 05:00:00", "1 x 1 mm"},
             {"3", "10/03/06 11:00:00", "bad", "1 x 1 mm"}});
    JobLogQuery query(printer, {{JobLogQuery::kJobNumberId, 0}, {10, 0}}, 0);
    EXPECT_EQ(query.Headings()[0], JobLogSetup::Text(100001));
    JobLogTable table;
    JobLogTable::Options options;
    options.timeText = [](std::string& out, std::string_view stored) {
        if (stored == "bad")
            return false;
        out += "T" + std::string(stored);
        return true;
    };
    std::vector<std::string> seen;
    options.eachRow = [&](const JobLogTable& row) {
        EXPECT_EQ(row.RowCount(), 1);
        seen.push_back(std::string(row.Cell(0, 0)) + " " + std::string(row.Cell(0, 1)));
        return true;
    };
    ASSERT_EQ(table.Load("Morvi 44", "SN1", query, options), JobLogLoad::Loaded);
    EXPECT_THAT(seen, ElementsAre("3 bad", "2 T10/03/05 05:00:00", "1 T10/03/04 23:59:59"));
    EXPECT_EQ(table.RowCount(), 0);
    seen.clear();
    options.eachRow = [&](const JobLogTable& row) {
        seen.push_back(std::string(row.Cell(0, 0)));
        return false;
    };
    EXPECT_EQ(table.Load("Morvi 44", "SN1", query, options), JobLogLoad::Cancelled);
    EXPECT_THAT(seen, ElementsAre("3"));
}

TEST(SizeConversion, FeetModeShowsInchesWithOneDecimal)
{
    struct Case {
        const char* stored;
        int id;
        const char* shown;
    } cases[] = {
        {"420 x 594 mm", 16, "16.5 x 23.4 in"},
        {"420 x 594 mm", 17, "386.7 in2"},
        {"610 x 1000 mm", 16, "24.0 x 39.4 in"},
        {"609.6 x 914.4 mm", 16, "24.0 x 36.0 in"},
        {"1000mm", 16, "0.0 x 0.0 in"}, // no " x": no width, the height read from the end of the text
        {"", 17, "0.0 in2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeConversion::ConvertSize(c.stored, c.id, "in"), c.shown) << c.stored;
}

TEST(JobLogLayout, OrdersAreRepairedAsTheViewerDoes)
{
    const JobLogPrinter all =
        FakePrinter({1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    const auto noneStored = [](int, int fallback) { return fallback; };
    // First run: every kind in identifier order, the ink group spread over its three inks.
    const std::vector<JobLogColumn> columns = JobLogLayout::Columns(all, noneStored);
    ASSERT_EQ(columns.size(), 20u);
    EXPECT_EQ(columns[5], (JobLogColumn{6, 0}));
    EXPECT_EQ(columns[6], (JobLogColumn{7, 0}));
    EXPECT_EQ(columns[8], (JobLogColumn{7, 2}));
    EXPECT_EQ(columns[9], (JobLogColumn{8, 0}));

    struct Case {
        std::map<int, int> stored;
        std::vector<int> positionsOf1To6;
    } cases[] = {
        // Two orders collide: the later identifier takes the next free position.
        {{{3, 2}, {5, 2}}, {0, 1, 2, 3, 4, 5}},
        {{{1, 3}, {2, 0}, {3, 1}}, {3, 0, 1, 2, 4, 5}},
        // 18 or more puts the identifier at id - 1 (then the next free place).
        {{{2, 40}}, {0, 1, 2, 3, 4, 5}},
        // A hidden kind hides the kinds after it that have no order of their own.
        {{{2, -1}, {4, 3}}, {0, -1, -1, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const auto positions = JobLogLayout::Positions(all, [&](int id, int fallback) {
            const auto found = c.stored.find(id);
            return found == c.stored.end() ? fallback : found->second;
        });
        EXPECT_THAT(std::vector<int>(positions.begin() + 1, positions.begin() + 7),
                    ElementsAreArray(c.positionsOf1To6));
    }
    // A kind the plug-in does not list gives no column.
    const JobLogPrinter few = FakePrinter({9, 10, 1});
    EXPECT_THAT(JobLogLayout::Columns(few, noneStored),
                ElementsAre(JobLogColumn{1, 0}, JobLogColumn{9, 0}, JobLogColumn{10, 0}));
}

// The account and cost columns: hidden unless a place is stored for them; that place counts among the shown
// kinds (the ink group once), so the stored orders of 1 to 18 keep their meaning.
TEST(JobLogLayout, ComputedColumnsTakeTheirPlaceAmongTheShownKinds)
{
    const JobLogPrinter printer = FakePrinter({1, 7, 7, 9, 10});
    const JobLogColumn account{JobLogComputedColumns::kAccountId, 0};
    const JobLogColumn cost{JobLogComputedColumns::kCostId, 0};
    const JobLogColumn ink0{7, 0}, ink1{7, 1}, start{9, 0}, end{10, 0}, name{1, 0};
    struct Case {
        const char* what;
        std::map<int, int> stored;
        std::vector<JobLogColumn> columns;
    } cases[] = {
        {"none stored", {}, {name, ink0, ink1, start, end}},
        {"both first", {{20, 0}, {21, 0}}, {account, cost, name, ink0, ink1, start, end}},
        {"after the ink group", {{21, 2}}, {name, ink0, ink1, cost, start, end}},
        {"past the end", {{20, 40}, {21, 9}}, {name, ink0, ink1, start, end, cost, account}},
        {"hidden", {{20, -1}, {21, 1}}, {name, cost, ink0, ink1, start, end}},
        {"with kinds hidden", {{1, -1}, {7, 0}, {9, 1}, {10, 2}, {21, 1}}, {ink0, ink1, cost, start, end}},
    };
    for (const Case& c : cases) {
        const auto columns = JobLogLayout::Columns(printer, [&](int id, int fallback) {
            const auto found = c.stored.find(id);
            return found == c.stored.end() ? fallback : found->second;
        });
        EXPECT_EQ(columns, c.columns) << c.what;
    }
}

TEST(CCSVFile, QuotesWhatWouldBreakTheRowAndNeverLosesAField)
{
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r\nlf", "\"cr\r\nlf\""},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        CCSVFile::AppendField(out, c.text);
        EXPECT_EQ(out, c.written) << c.text;
    }
    std::string line = "left over";
    CCSVFile three;
    three.AddField(line, "first", 3);
    three.AddField(line, "", 3);
    three.AddField(line, "third", 3);
    EXPECT_EQ(line, "first,,third\r\n");

    // Twenty fields of 200 bytes: far past the old 2,048-byte line, and every field is there.
    std::string wide;
    CCSVFile builder;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(builder.AddField(wide, std::string(200, static_cast<char>('a' + i)), 20));
    EXPECT_EQ(wide.size(), 20u * 200 + 19 + 2);
    EXPECT_EQ(wide.substr(wide.size() - 202), std::string(200, 't') + "\r\n");

    // A cell is cut to 255 bytes, never inside a character.
    std::string cut;
    CCSVFile::AppendField(cut, std::string(254, 'x') + "\xc3\xa9z");
    EXPECT_EQ(cut, std::string(254, 'x'));
}

// A document name is typed by whoever sent the job; a spreadsheet must show it, never run it. Numbers, negative
// ones too, stay numbers.
TEST(CCSVFile, TextsASpreadsheetWouldRunGetAnApostropheButNumbersStayNumbers)
{
    struct Case {
        std::string text;
        std::string neutralised;
    } cases[] = {
        {"=HYPERLINK(\"http://x.test\",\"y\")", "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(1)", "'@SUM(1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=1,2", "\"'=1,2\""},
        {"-", "'-"},
        {"-1e5", "'-1e5"},
        {"-.5", "'-.5"},
        {"'=1", "''=1"}, // an apostrophe already there is kept: reading back takes one away
        {"-2", "-2"},
        {"-1234.50", "-1234.50"},
        {"0.085", "0.085"},
        {"12.34ml", "12.34ml"},
        {"24/03/01 05:00:00", "24/03/01 05:00:00"},
        {"a=1", "a=1"},
        {"'quoted'", "'quoted'"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        CCSVFile::AppendField(out, c.text);
        EXPECT_EQ(out, c.neutralised) << c.text;
        std::string raw;
        CCSVFile::AppendField(raw, c.text, CCSVFile::Formulas::Raw);
        // Raw: the same without the apostrophe that marks a formula.
        std::string expectedRaw = c.neutralised;
        if (c.neutralised != c.text && c.neutralised.find('\'') != std::string::npos && CCSVFile::NeedsApostrophe(c.text))
            expectedRaw.erase(c.neutralised[0] == '"' ? 1 : 0, 1);
        EXPECT_EQ(raw, expectedRaw) << c.text;
        // What a reader of the file gets back once the apostrophe is taken off again.
        std::string field = out;
        if (field.size() > 1 && field.front() == '"')
            field = field.substr(1, field.size() - 2);
        for (size_t at = 0; (at = field.find("\"\"", at)) != std::string::npos; ++at)
            field.erase(at, 1);
        EXPECT_EQ(CCSVFile::WithoutApostrophe(field), c.text) << c.text;
    }
    // The line builder marks them too, unless told not to.
    std::string line;
    CCSVFile marked;
    marked.AddField(line, "-2+3", 2);
    marked.AddField(line, "-2", 2);
    EXPECT_EQ(line, "'-2+3,-2\r\n");
    CCSVFile raw(CCSVFile::Formulas::Raw);
    raw.AddField(line, "-2+3", 2);
    raw.AddField(line, "@SUM(1)", 2);
    EXPECT_EQ(line, "-2+3,@SUM(1)\r\n");
}

TEST_F(JobLogListTest, SavedCsvShowsFormulasAsTextsWhileRawCsvAndJsonLinesKeepThem)
{
    const std::vector<std::string> names = {"=HYPERLINK(\"http://x.test\",\"y\")", "+1+1", "-2+3", "@SUM(1)",
                                            "-2"};
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < names.size(); ++i)
        rows.push_back({std::to_string(i + 1), "24/01/0" + std::to_string(i + 1) + " 08:00:00",
                        "24/01/0" + std::to_string(i + 1) + " 09:00:00", "420 x 594 mm", names[i]});
    MakeLog(rows);
    JobLogTable table;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, {{1, 0}}, 0), {}), JobLogLoad::Loaded);
    ASSERT_EQ(table.RowCount(), 5);
    std::vector<long> order = {4, 3, 2, 1, 0}; // oldest first: the names in their order
    EXPECT_EQ(table.Cell(order[0], 0), names[0]);

    const std::string csv = dir.file("marked.csv"), raw = dir.file("raw.csv"), json = dir.file("rows.jsonl");
    ASSERT_EQ(JobLogExport::ToFile(csv, JobLogExportFormat::Csv, table, &order, {}), JobLogExportResult::Written);
    ASSERT_EQ(JobLogExport::ToFile(raw, JobLogExportFormat::CsvRaw, table, &order, {}),
              JobLogExportResult::Written);
    ASSERT_EQ(JobLogExport::ToFile(json, JobLogExportFormat::JsonLines, table, &order, {}),
              JobLogExportResult::Written);
    const auto marked = ReadCsvWithPython(csv);
    const auto asIs = ReadCsvWithPython(raw);
    ASSERT_EQ(marked.size(), names.size() + 1);
    ASSERT_EQ(asIs.size(), names.size() + 1);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(marked[i + 1][0], names[i] == "-2" ? names[i] : "'" + names[i]);
        EXPECT_EQ(asIs[i + 1][0], names[i]);
    }
    EXPECT_EQ(readFile(json).substr(0, readFile(json).find('\n')),
              "{\"T50009\":\"=HYPERLINK(\\\"http://x.test\\\",\\\"y\\\")\"}");
}

TEST_F(JobLogListTest, LoadsWhatTheViewerShowsAndExportsItForAStandardCsvReader)
{
    MakeLog({{"1", "24/01/02 08:00:00", "24/01/02 09:30:00", "420 x 594 mm", "a, \"quoted\"\nname"},
             {"2", "24/01/03 10:00:00", "24/01/03 11:00:00", "610 x 1000 mm", "caf\xc3\xa9"},
             {"3", "23/12/31 23:00:00", "24/01/01 01:00:00", "100 x 100 mm", ""}});
    JobLogQuery query(printer, columns, 1);
    EXPECT_THAT(query.Headings(), ElementsAre("Start", "End", "T50009", "T50024", "T50025"));
    JobLogTable table;
    JobLogTable::Options options;
    options.englishDates = true;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", query, options), JobLogLoad::Loaded);
    ASSERT_EQ(table.RowCount(), 3);
    EXPECT_THAT(Column(table, 0), ElementsAre("01/03/24 10:00:00", "01/02/24 08:00:00", "12/31/23 23:00:00"));
    EXPECT_THAT(Column(table, 3),
                ElementsAre("24.0 x 39.4 T30051", "16.5 x 23.4 T30051", "3.9 x 3.9 T30051"));
    EXPECT_EQ(table.Cell(1, 4), "386.7 T300512");

    const std::string path = dir.file("out/jobs.csv");
    fs::create_directories(dir.path() / "out");
    const std::vector<long> byName = table.SortedOrder(2, true);
    ASSERT_EQ(JobLogExport::ToFile(path, JobLogExportFormat::Csv, table, &byName, {}),
              JobLogExportResult::Written);
    const auto rows = ReadCsvWithPython(path);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_THAT(rows[0], ElementsAreArray(query.Headings()));
    for (size_t i = 0; i < byName.size(); ++i)
        for (int c = 0; c < table.ColumnCount(); ++c)
            EXPECT_EQ(rows[i + 1][static_cast<size_t>(c)], table.Cell(byName[i], c)) << i << " " << c;
    EXPECT_EQ(rows[2][2], "a, \"quoted\"\nname");
    // Lines end in CR LF; nothing else is left in the folder.
    const std::string text = readFile(path);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Start,End,T50009,T50024,T50025\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()), 1);
    ExpectNothingLogged();
}

TEST_F(JobLogListTest, WhatCannotBeShownIsToldApart)
{
    JobLogTable table;
    JobLogQuery query(printer, columns, 0);
    EXPECT_EQ(table.Load("Morvi 44", "SN1", query, {}), JobLogLoad::NoFile);
    MakeLog({});
    // A plug-in whose columns the table does not hold (another catalogue made the log).
    const JobLogPrinter other = FakePrinter({1, 9, 10, 12});
    EXPECT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(other, {{12, 0}}, 0), {}), JobLogLoad::Mismatch);
    EXPECT_EQ(table.Load("Morvi 44", "SN1", query, {}), JobLogLoad::Loaded);
    EXPECT_EQ(table.RowCount(), 0);
    EXPECT_EQ(table.ColumnCount(), 5);
}

TEST_F(JobLogListTest, ProgressCanCancelLoadAndExportLeavingNoHalfWrittenFile)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 2500; ++i) {
        char start[32];
        std::snprintf(start, sizeof start, "24/02/%02d %02d:%02d:00", 1 + i / 1440, i / 60 % 24, i % 60);
        rows.push_back({std::to_string(i), start, start, "1 x 1 mm"});
    }
    MakeLog(rows);
    JobLogQuery query(printer, columns, 0);
    JobLogTable table;
    std::vector<long> seen;
    JobLogTable::Options options;
    options.progress = [&](long n) {
        seen.push_back(n);
        return n < 2000;
    };
    EXPECT_EQ(table.Load("Morvi 44", "SN1", query, options), JobLogLoad::Cancelled);
    EXPECT_THAT(seen, ElementsAre(1000, 2000));
    EXPECT_EQ(table.RowCount(), 0);
    ASSERT_EQ(table.Load("Morvi 44", "SN1", query, {}), JobLogLoad::Loaded);
    ASSERT_EQ(table.RowCount(), 2500);

    // The chosen name holds an earlier export: a cancelled export leaves it as it was and nothing beside it.
    const std::string path = dir.file("export/log.csv");
    writeFile(path, "earlier\r\n");
    std::vector<std::pair<long, long>> steps;
    const auto cancelAt2000 = [&](long done, long total) {
        steps.emplace_back(done, total);
        return done < 2000;
    };
    EXPECT_EQ(JobLogExport::ToFile(path, JobLogExportFormat::Csv, table, nullptr, cancelAt2000),
              JobLogExportResult::Cancelled);
    EXPECT_THAT(steps, ElementsAre(std::make_pair(1000L, 2500L), std::make_pair(2000L, 2500L)));
    EXPECT_EQ(readFile(path), "earlier\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "export"), fs::directory_iterator()), 1);

    steps.clear();
    const auto all = [&](long done, long total) {
        steps.emplace_back(done, total);
        return true;
    };
    EXPECT_EQ(JobLogExport::ToFile(path, JobLogExportFormat::Csv, table, nullptr, all),
              JobLogExportResult::Written);
    EXPECT_EQ(steps.back(), std::make_pair(2500L, 2500L));
    EXPECT_EQ(ReadCsvWithPython(path).size(), 2501u);
    // A folder that does not exist: a failure with the reason, and no file.
    std::string why;
    EXPECT_EQ(
        JobLogExport::ToFile(dir.file("missing/log.csv"), JobLogExportFormat::Csv, table, nullptr, {}, &why),
        JobLogExportResult::Failed);
    EXPECT_FALSE(why.empty());
}

// A log of a few thousand rows of texts of every length, some empty or NULL: every cell reads back as stored,
// in the query's order, once loaded and also while the load runs (a viewer shows the rows in so far).
TEST_F(JobLogListTest, EveryCellOfALongLogReadsBackAlsoDuringTheLoad)
{
    constexpr int kRows = 3100;
    const auto name = [](int i) {
        return i % 97 == 0 ? std::string() : std::string(static_cast<size_t>(i % 300), static_cast<char>('a' + i % 26));
    };
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kRows; ++i) {
        char start[32];
        std::snprintf(start, sizeof start, "24/%02d/%02d %02d:%02d:00", 1 + i / 1440 / 28, 1 + i / 1440 % 28,
                      i / 60 % 24, i % 60);
        rows.push_back({std::to_string(i), start, start, std::to_string(i) + " x 1 mm", name(i)});
    }
    const std::string path = MakeLog(rows);
    ASSERT_TRUE(Sqlite(path, "UPDATE JobLog SET [T50009] = NULL WHERE [Job No] % 101 = 5;"));
    // Newest first: row r of the list is job kRows - 1 - r.
    const auto expectRow = [&](const JobLogTable& table, long r) {
        const int job = kRows - 1 - static_cast<int>(r);
        const std::vector<std::string>& stored = rows[static_cast<size_t>(job)];
        EXPECT_EQ(table.Cell(r, 0), stored[1]) << r;
        EXPECT_EQ(table.Cell(r, 1), stored[2]) << r;
        EXPECT_EQ(table.Cell(r, 2), job % 101 == 5 ? std::string() : stored[4]) << r;
        EXPECT_EQ(table.Cell(r, 3), stored[3]) << r;
        EXPECT_EQ(table.Cell(r, 4), "area") << r;
    };
    JobLogTable table;
    JobLogTable::Options options;
    options.progressStep = 700;
    std::vector<long> seen;
    options.progress = [&](long n) {
        seen.push_back(n);
        EXPECT_EQ(table.RowCount(), n);
        for (long r = 0; r < n; ++r)
            expectRow(table, r);
        return true;
    };
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, columns, 0), options), JobLogLoad::Loaded);
    EXPECT_THAT(seen, ElementsAre(700, 1400, 2100, 2800));
    ASSERT_EQ(table.RowCount(), kRows);
    for (long r = 0; r < kRows; ++r)
        expectRow(table, r);
    // A second load into the same table replaces the rows.
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, columns, 0), {}), JobLogLoad::Loaded);
    ASSERT_EQ(table.RowCount(), kRows);
    for (long r = 0; r < kRows; r += 13)
        expectRow(table, r);
    ExpectNothingLogged();
}

TEST_F(JobLogListTest, JsonLinesHoldOneObjectPerRowKeyedByHeading)
{
    MakeLog({{"7", "24/05/06 07:08:09", "24/05/06 08:00:00", "1 x 2 mm", "tab\there \"q\" \\"}});
    JobLogTable table;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, {{1, 0}, {16, 0}}, 0), {}),
              JobLogLoad::Loaded);
    const std::string path = dir.file("rows.jsonl");
    ASSERT_EQ(JobLogExport::ToFile(path, JobLogExportFormat::JsonLines, table, nullptr, {}),
              JobLogExportResult::Written);
    EXPECT_EQ(readFile(path), "{\"T50009\":\"tab\\u0009here \\\"q\\\" \\\\\",\"T50024\":\"1 x 2 mm\"}\n");
}

// A reader through the driver manager and our driver with auto-commit off, as a third-party client such as
// pyodbc leaves it by default.
class OdbcReaderHoldingATransaction
{
public:
    explicit OdbcReaderHoldingATransaction(const std::string& path)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
        SQLSetConnectAttr(m_dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        const std::string text = "DSN=Tallywick;DBQ={" + path + "}";
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        connected = SQL_SUCCEEDED(SQLDriverConnect(m_dbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out,
                                                   sizeof out, &outLength, SQL_DRIVER_NOPROMPT));
    }
    ~OdbcReaderHoldingATransaction()
    {
        SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_ROLLBACK);
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    long Count()
    {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
        long count = -1;
        SQLLEN indicator = 0;
        SQLINTEGER value = 0;
        if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT count(*) FROM JobLog", SQL_NTS)) &&
            SQL_SUCCEEDED(SQLFetch(stmt)) &&
            SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &indicator)))
            count = value;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return count;
    }
    bool connected = false;

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
};

TEST_F(JobLogListTest, WorkerInsertsWhileReadersHoldTheLogOpen)
{
    const std::string path = MakeLog({{"1", "24/01/01 00:00:00", "24/01/01 00:10:00", "1 x 1 mm"}});
    // The log is kept in write-ahead logging: in the file, so every SQLite tool reads it the same way.
    sqlite3* shell = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &shell, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* mode = nullptr;
    sqlite3_prepare_v2(shell, "PRAGMA journal_mode", -1, &mode, nullptr);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
    sqlite3_finalize(mode);
    // An outside reader in the middle of a read transaction, and one through our driver holding its own.
    ASSERT_EQ(sqlite3_exec(shell, "BEGIN; SELECT count(*) FROM JobLog;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    OdbcReaderHoldingATransaction reader(path);
    ASSERT_TRUE(reader.connected);
    EXPECT_EQ(reader.Count(), 1);

    CMainMDBFileAccess worker("Morvi 44", "SN1");
    ASSERT_EQ(worker.OpenDatabase(false), 1);
    for (int job = 2; job <= 6; ++job)
        EXPECT_EQ(worker.InsertJob(printer, job, "record " + std::to_string(job)), 1);
    // The outside reader keeps the snapshot it began with; our driver reads committed rows (it opens a
    // transaction only to write); the viewer's next load sees every row.
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(shell, "SELECT count(*) FROM JobLog", -1, &count, nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 1);
    sqlite3_finalize(count);
    EXPECT_EQ(reader.Count(), 6);
    JobLogTable table;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, columns, 0), {}), JobLogLoad::Loaded);
    EXPECT_EQ(table.RowCount(), 6);
    sqlite3_exec(shell, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(shell);
    ExpectNothingLogged();
}

TEST_F(JobLogListTest, AnOldStyleLogIsSwitchedWhenTheWorkerOpensIt)
{
    const std::string path = MakeLog({});
    ASSERT_TRUE(Sqlite(path, "PRAGMA journal_mode=DELETE;"));
    {
        CMainMDBFileAccess reader("Morvi 44", "SN1");
        ASSERT_EQ(reader.OpenDatabase(true), 1); // a viewer leaves it as it is
    }
    EXPECT_FALSE(fs::exists(path + "-wal"));
    CMainMDBFileAccess worker("Morvi 44", "SN1");
    ASSERT_EQ(worker.OpenDatabase(false), 1);
    EXPECT_EQ(worker.InsertJob(printer, 1, "one"), 1);
    EXPECT_TRUE(fs::exists(path + "-wal"));
    ExpectNothingLogged();
}

// The newest jobs are read through the start time index, without sorting the whole log; a log made before the
// index existed gets it at the worker's next visit, and a reader leaves it as it is.
TEST_F(JobLogListTest, TheNewestJobsComeFromTheStartTimeIndex)
{
    const auto plan = [](const std::string& path) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        JobLogQuery query(FakePrinter({1, 9, 10}), {{9, 0}, {1, 0}}, 0);
        query.SetLimit(100);
        sqlite3_stmt* st = nullptr;
        std::string steps;
        if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + query.Sql()).c_str(), -1, &st, nullptr) ==
            SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                steps += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + ";";
        sqlite3_finalize(st);
        sqlite3_close(db);
        return steps;
    };
    const std::string path = MakeLog({{"1", "24/01/02 08:00:00", "24/01/02 09:30:00", "1 x 1 mm"}});
    EXPECT_THAT(plan(path), testing::HasSubstr("USING INDEX Start"));
    EXPECT_THAT(plan(path), testing::Not(testing::HasSubstr("TEMP B-TREE")));

    ASSERT_TRUE(Sqlite(path, "DROP INDEX Start;"));
    EXPECT_THAT(plan(path), testing::HasSubstr("TEMP B-TREE"));
    {
        CMainMDBFileAccess reader("Morvi 44", "SN1");
        ASSERT_EQ(reader.OpenDatabase(true), 1);
    }
    EXPECT_THAT(plan(path), testing::HasSubstr("TEMP B-TREE"));
    {
        CMainMDBFileAccess worker("Morvi 44", "SN1");
        ASSERT_EQ(worker.OpenDatabase(false), 1);
    }
    EXPECT_THAT(plan(path), testing::HasSubstr("USING INDEX Start"));
    ExpectNothingLogged();
}

TEST_F(JobLogListTest, ALogDeletedUnderTheWorkerIsMadeAfreshForTheNextInserts)
{
    MakeLog({});
    CMainMDBFileAccess worker("Morvi 44", "SN1");
    ASSERT_EQ(worker.OpenDatabase(false), 1);
    ASSERT_EQ(worker.InsertJob(printer, 1, "before"), 1);
    {
        CMainMDBFileAccess viewer("Morvi 44", "SN1");
        EXPECT_EQ(viewer.DeleteDatabase(), 1);
        EXPECT_FALSE(fs::exists(viewer.GetFilePath()));
    }
    EXPECT_EQ(worker.InsertJob(printer, 2, "after"), 1);
    EXPECT_EQ(worker.InsertJob(printer, 3, "after again"), 1);
    worker.CloseAll();
    JobLogTable table;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, {{9, 0}}, 0), {}), JobLogLoad::Loaded);
    EXPECT_THAT(Column(table, 0), ElementsAre("after again", "after"));
    ExpectNothingLogged();
}

} // namespace

namespace {

TEST(JobLogColumnText, TheAreaIsWorkedOutFromThePaperSize)
{
    UseFakeCatalogue();
    JobLogPrinter printer = FakePrinter({16, 17});
    // As the real plug-ins answer: the size as two numbers, the area as their product alone.
    printer.GetColumnString = [](const char*, int id, char* buffer, int size) {
        return std::snprintf(buffer, static_cast<size_t>(size), "%s", id == 16 ? "594 x 420" : "249480") < size ? 1 : 0;
    };
    EXPECT_EQ(JobLogColumnText::GetColumnValueText(printer, "record", 16, 0), "594 x 420 mm");
    EXPECT_EQ(JobLogColumnText::GetColumnValueText(printer, "record", 17, 0), "249480 mm2");
}

} // namespace

// A column sorts by what it says: English dates (month first) as dates, numbers (job numbers, ink, copies,
// areas) as numbers, in either direction.
TEST_F(JobLogListTest, SortsDatesAsDatesAndNumbersAsNumbers)
{
    MakeLog({{"1", "09/12/31 23:00:00", "10/01/01 01:00:00", "9 x 10 mm", "job 10"},
             {"2", "10/01/05 08:00:00", "10/01/05 09:00:00", "10 x 10 mm", "job 9"},
             {"3", "09/02/01 10:00:00", "09/02/01 11:00:00", "100 x 10 mm", "job 2.5"}});
    JobLogTable table;
    JobLogTable::Options options;
    options.englishDates = true;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, columns, 0), options), JobLogLoad::Loaded);
    const auto sorted = [&](int column, bool ascending) {
        std::vector<std::string> cells;
        for (long row : table.SortedOrder(column, ascending))
            cells.emplace_back(table.Cell(row, column));
        return cells;
    };
    EXPECT_THAT(sorted(0, true), ElementsAre("02/01/09 10:00:00", "12/31/09 23:00:00", "01/05/10 08:00:00"));
    EXPECT_THAT(sorted(0, false), ElementsAre("01/05/10 08:00:00", "12/31/09 23:00:00", "02/01/09 10:00:00"));
    EXPECT_THAT(sorted(2, true), ElementsAre("job 2.5", "job 9", "job 10"));
    EXPECT_THAT(sorted(3, true), ElementsAre("9 x 10 mm", "10 x 10 mm", "100 x 10 mm"));

    // Without English dates the stored year-first dates sort as they are.
    options.englishDates = false;
    ASSERT_EQ(table.Load("Morvi 44", "SN1", JobLogQuery(printer, columns, 0), options), JobLogLoad::Loaded);
    EXPECT_THAT(sorted(0, true), ElementsAre("09/02/01 10:00:00", "09/12/31 23:00:00", "10/01/05 08:00:00"));
}

TEST(JobLogTableValues, CompareByValue)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"9", "10", -1},           {"10", "9", 1},           {"100000", "99999", 1},
        {"2.5 ml", "12 ml", -1},   {"2.5", "2.25", 1},       {"3.0", "2.99", 1},
        {"007", "7", -1},          {"7", "7", 0},            {"", "1", -1},
        {"abc", "abd", -1},        {"a9", "a10", -1},        {"0.25 m2", "0.3 m2", -1},
        {"24/03/05", "24/11/01", -1}, {"x", "9", 1},
    };
    for (const Case& c : cases) {
        const int r = JobLogTable::CompareValues(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " vs " << c.b;
        const int back = JobLogTable::CompareValues(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(JobLogTable::DateSortKey("12/31/09 23:00:00"), "09/12/31 23:00:00");
    EXPECT_EQ(JobLogTable::DateSortKey("short"), "short");
}
