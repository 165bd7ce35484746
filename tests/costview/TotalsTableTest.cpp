// The totals as the windows show them and save them, over a small real job log (the driver manager and our
// driver on a temporary file): one line per period and group with its texts, the Total line, the missed jobs,
// the CSV and its file; and the job log list's account and cost columns from the stored row.
#include "FakePlugin.h"
#include "StoreTestSupport.h"

#include "costview/JobLogCostColumns.h"
#include "costview/TotalsSources.h"
#include "costview/TotalsTable.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogSetup.h"
#include "store/JobLogTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace tallywick;
using testing::ElementsAre;

namespace
{

class TotalsTableTest : public testing::Test, public test::StoreTestBase
{
protected:
    void SetUp() override
    {
        test::UseFakeCatalogue();
        fs::create_directories(dir.path() / "Joblog");
        fs::create_directories(dir.path() / "Settings");
        CopyTemplate("Joblog/BASE.mdb");
        store::JobLogSetup::SetInstallationFolder(dir.path().string());
        RegisterDataSource();
        std::ofstream(accounting::PriceList::PathIn(dir.path().string()))
            << "currency = EUR | 2\nink = Morvi 44 | Ink C | 0.10 | 2024-01-01\n"
               "media = * | Paper | m2 | 1.00 | 2024-01-01\n";
        std::ofstream(accounting::AccountRules::PathIn(dir.path().string())) << "user = anna | Studio A\n";
        // Jobs 1 and 2 in January, job 5 in February with an ink the printer could not tell: jobs 3 and 4
        // were never collected.
        store::CMainMDBFileAccess log("Morvi 44", "SN1", "");
        ASSERT_EQ(log.CreateDatabase(printer), 1);
        log.CloseAll();
        const std::string columns =
            "([Job No], [Start], [End], [T50009], [T50010], [T50021], [T50022], [T50024], "
            "[Ink C], [Ink M], [Ink Y], [Ink K])";
        ASSERT_TRUE(
            Sqlite(log.GetFilePath(),
                   "INSERT INTO JobLog " + columns +
                       " VALUES ('1', '24/01/05 10:00:00', '24/01/05 10:10:00', 'a', 'anna', '1', 'Paper', "
                       "'1000 x 500 mm', '1.00ml', '0.00ml', '0.00ml', '0.00ml');"
                       "INSERT INTO JobLog " +
                       columns +
                       " VALUES ('2', '24/01/09 10:00:00', '24/01/09 10:20:00', 'b', 'bob', '2', 'Paper', "
                       "'1000 x 1000 mm', '2.00ml', '0.00ml', '0.00ml', '0.00ml');"
                       "INSERT INTO JobLog " +
                       columns +
                       " VALUES ('5', '24/02/01 10:00:00', '24/02/01 10:05:00', 'c', 'anna', '1', 'Paper', "
                       "'500 x 500 mm', '****', '0.00ml', '0.00ml', '0.00ml')"));
        ASSERT_TRUE(Publish("Morvi 44", "SN1", printer, log.GetFilePath()));
    }
    void TearDown() override { store::JobLogSetup::SetInstallationFolder(""); }

    costview::TotalsTable Table(costview::TotalsGroup group)
    {
        std::vector<std::string> errors;
        accounting::CostTotals totals = costview::TotalsSources::MakeTotals(dir.path().string(), &errors);
        costview::TotalsSources::AddAll(totals, {{"P", "Morvi 44", "SN1", printer}}, {}, &errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        return costview::TotalsTable(totals, group);
    }

    const store::JobLogPrinter printer = test::FakePrinter({1, 2, 3, 7, 7, 7, 7, 8, 9, 10, 11, 13, 14, 16});
};

} // namespace

TEST_F(TotalsTableTest, LinesTotalsAndCsv)
{
    const costview::TotalsTable table = Table(costview::TotalsGroup::Printer);
    // The cost right after the grouping columns, missed jobs last.
    EXPECT_THAT(table.Headings(), ElementsAre("T71240", "T71241", "T71248", "T71244", "T71245", "T71246",
                                              "T71247", "T71249", "T71249", "T71249", "T71249", "T71250"));
    // January: 0.5 m2 and 2 x 1 m2 of paper at 1.00, 1 and 2 ml of cyan at 0.10: 0.60 + 2.20.
    ASSERT_EQ(table.Texts().size(), 3u);
    EXPECT_THAT(table.Texts()[0], ElementsAre("2024-01", "P", "2.80", "2", "0", "2.500", "0:30:00", "3.00",
                                              "0.00", "0.00", "0.00", "0"));
    // February: the job with "****" is not costed (never free); the two jobs never collected count there.
    EXPECT_THAT(table.Texts()[1], ElementsAre("2024-02", "P", "0.00", "1", "1", "0.250", "0:05:00", "0.00",
                                              "0.00", "0.00", "0.00", "2"));
    EXPECT_THAT(table.Texts()[2], ElementsAre("T71251", "", "2.80", "3", "1", "2.750", "0:35:00", "3.00",
                                              "0.00", "0.00", "0.00", "2"));
    EXPECT_EQ(table.MissedIn("2024-02"), 2);
    EXPECT_EQ(table.CostOf("2024-01", "P"), 280);
    EXPECT_EQ(table.InkOf("2024-01", "Ink C"), 300);

    // By account: the rules' account, and the catalogue's "Unassigned" for the others.
    const costview::TotalsTable byAccount = Table(costview::TotalsGroup::Account);
    EXPECT_EQ(byAccount.Groups(), (std::vector<std::string>{"Studio A", "T71000"}));
    EXPECT_EQ(byAccount.CostOf("2024-01", "Studio A"), 60);
    EXPECT_EQ(byAccount.CostOf("2024-01", "T71000"), 220);

    // The CSV: headings, then every line, CR LF; written whole or not at all.
    const std::string csv = table.Csv();
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "T71240,T71241,T71248,T71244,T71245,T71246,T71247,T71249,T71249,"
              "T71249,T71249,T71250");
    EXPECT_NE(csv.find("\r\n2024-01,P,2.80,2,0,2.500,0:30:00,3.00,0.00,0.00,0.00,0\r\n"), std::string::npos);
    const std::string path = dir.file("totals.csv");
    std::string error;
    ASSERT_TRUE(table.WriteCsv(path, &error)) << error;
    std::stringstream written;
    written << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(written.str(), csv);
    EXPECT_FALSE(table.WriteCsv(dir.file("missing/totals.csv"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// The list's account and cost columns come from the stored row through the coster, whatever the unit.
TEST_F(TotalsTableTest, CostColumnsOfAJobLogList)
{
    for (int unit : {0, 1}) {
        store::JobLogQuery query(printer, {{1, 0}, {16, 0}, {20, 0}, {21, 0}}, unit);
        query.SetComputedColumns(
            costview::JobLogCostColumns::FromInstallation(dir.path().string(), "Morvi 44", printer));
        store::JobLogTable table;
        ASSERT_EQ(table.Load("Morvi 44", "SN1", query, {}), store::JobLogLoad::Loaded);
        ASSERT_EQ(table.RowCount(), 3);
        // Newest first: job 5 (not costed), 2, 1.
        EXPECT_EQ(table.Cell(0, 2), "Studio A");
        EXPECT_EQ(table.Cell(0, 3), "T71001");
        EXPECT_EQ(table.Cell(1, 2), "T71000");
        EXPECT_EQ(table.Cell(1, 3), "2.20");
        EXPECT_EQ(table.Cell(2, 3), "0.60");
    }
}
