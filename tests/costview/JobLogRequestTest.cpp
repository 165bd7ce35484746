// The job log request behind the viewer and the command line's export: the viewer's columns and unit from
// the user's settings, columns chosen by name, the cost columns added once, and the computed columns worked
// out (with the price list read) only when one is shown.
#include "FakePlugin.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include "accounting/PriceList.h"
#include "app/CProfile.h"
#include "costview/JobLogRequest.h"
#include "store/JobLogComputedColumns.h"
#include "store/JobLogLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tallywick;
using store::JobLogColumn;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{

constexpr int kAccount = store::JobLogComputedColumns::kAccountId;
constexpr int kCost = store::JobLogComputedColumns::kCostId;

class JobLogRequestTest : public testing::Test
{
protected:
    JobLogRequestTest() : userSettings("TALLYWICK_HKCU", dir.file("user.ini"))
    {
        test::UseFakeCatalogue();
        fs::create_directories(dir.path() / "Settings");
    }

    void WriteViewSetting(const std::string& key, int value)
    {
        app::CProfile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey)
            .WriteInt("Joblog", key, value);
    }

    costview::JobLogRequest Request() const { return costview::JobLogRequest("Morvi 44", "SN1", printer); }

    test::TempDir dir;
    test::ScopedEnv userSettings;
    // Four inks (C, M, Y, K) in the ink group.
    const store::JobLogPrinter printer = test::FakePrinter({1, 2, 3, 7, 7, 7, 7, 8, 9, 10, 11, 13, 14, 16});
};

TEST_F(JobLogRequestTest, AsTheViewerShowsItFollowsTheUsersSettings)
{
    const auto everyKind = store::JobLogLayout::Columns(printer, [](int, int fallback) { return fallback; });
    const costview::JobLogRequest fresh = costview::JobLogRequest::AsViewerShows("Morvi 44", "SN1", printer);
    EXPECT_EQ(fresh.Columns(), everyKind);
    EXPECT_EQ(fresh.Unit(), 0);
    EXPECT_FALSE(fresh.ShowsComputedColumns());
    EXPECT_EQ(fresh.Model(), "Morvi 44");
    EXPECT_EQ(fresh.Serial(), "SN1");
    EXPECT_FALSE(fresh.DateRange());

    // The document name hidden, the cost shown first, and feet.
    WriteViewSetting("Item01Order", -1);
    WriteViewSetting("Item21Order", 0);
    WriteViewSetting("Unit", 1);
    const costview::JobLogRequest stored = costview::JobLogRequest::AsViewerShows("Morvi 44", "SN1", printer);
    ASSERT_FALSE(stored.Columns().empty());
    EXPECT_EQ(stored.Columns().front(), (JobLogColumn{kCost, 0}));
    EXPECT_EQ(std::count(stored.Columns().begin(), stored.Columns().end(), JobLogColumn{1, 0}), 0);
    EXPECT_EQ(stored.Unit(), 1);
    EXPECT_TRUE(stored.ShowsComputedColumns());
}

TEST_F(JobLogRequestTest, ColumnsAreChosenByIdentifierHeadingInkGroupOrJobNumber)
{
    const std::vector<JobLogColumn> inks = {{7, 0}, {7, 1}, {7, 2}, {7, 3}};
    struct Case {
        std::string names;
        std::vector<JobLogColumn> columns;
    };
    const Case cases[] = {
        {"1", {{1, 0}}},
        {" 9 ,T50009", {{9, 0}, {1, 0}}},        // blanks around a name do not count
        {"start,JOB NO", {{9, 0}, {100001, 0}}}, // case does not count; the job number's heading
        {"Ink M", {{7, 1}}},                     // one ink by its name
        {"T50015", inks},                        // the ink group: every ink
        {"7", inks},                             // the same by its identifier
        {"16,16", {{16, 0}, {16, 0}}},           // asked twice, shown twice
    };
    for (const Case& c : cases) {
        costview::JobLogRequest request = Request();
        std::string error;
        EXPECT_TRUE(request.SelectColumns(c.names, &error)) << c.names << ": " << error;
        EXPECT_THAT(request.Columns(), ElementsAreArray(c.columns)) << c.names;
    }
}

TEST_F(JobLogRequestTest, AnUnknownColumnNamesEveryKnownOneAndChangesNothing)
{
    costview::JobLogRequest request = Request();
    request.SetColumns({{9, 0}});
    for (const std::string names : {"1,Nope", "", "1,,9", "Ink Z"}) {
        std::string error;
        EXPECT_FALSE(request.SelectColumns(names, &error)) << names;
        EXPECT_THAT(request.Columns(), ElementsAre(JobLogColumn{9, 0})) << names;
        EXPECT_THAT(error, testing::StartsWith("no column \"")) << names;
        // The job number first, then every heading of the log, inks and hidden kinds too.
        EXPECT_THAT(error, testing::HasSubstr("\" in this log; its columns are: Job No, T50009, T50010, "))
            << error;
        EXPECT_THAT(error, testing::HasSubstr(", Ink C, Ink M, Ink Y, Ink K, ")) << error;
    }
    std::string error;
    request.SelectColumns("1,Nope", &error);
    EXPECT_THAT(error, testing::StartsWith("no column \"Nope\" in this log; its columns are: Job No, "));
}

TEST_F(JobLogRequestTest, TheCostColumnsAreAppendedOnce)
{
    struct Case {
        std::vector<JobLogColumn> shown;
        std::vector<JobLogColumn> after;
    };
    const Case cases[] = {
        {{{1, 0}}, {{1, 0}, {kAccount, 0}, {kCost, 0}}},
        {{{kCost, 0}, {1, 0}}, {{kCost, 0}, {1, 0}, {kAccount, 0}}},
        {{{kAccount, 0}, {kCost, 0}}, {{kAccount, 0}, {kCost, 0}}},
        {{}, {{kAccount, 0}, {kCost, 0}}},
    };
    for (const Case& c : cases) {
        costview::JobLogRequest request = Request();
        request.SetColumns(c.shown);
        request.AddCostColumns();
        request.AddCostColumns();
        EXPECT_THAT(request.Columns(), ElementsAreArray(c.after));
        EXPECT_TRUE(request.ShowsComputedColumns());
    }
}

TEST_F(JobLogRequestTest, TheComputedColumnsAreWorkedOutOnlyWhenShown)
{
    const std::string folder = dir.path().string();
    costview::JobLogRequest request = Request();
    request.SetColumns({{1, 0}, {16, 0}});
    request.SetUnit(1);
    const store::JobLogDateRange march({2024, 3, 1}, {2024, 3, 31});
    request.SetDateRange(march);

    // Without a computed column the lists are not even read: a broken price list says nothing.
    std::ofstream(accounting::PriceList::PathIn(folder))
        << "currency = EUR | 2\nfee = * | 1,00 | 2024-01-01\n";
    std::string listError = "untouched";
    const store::JobLogQuery plain = request.Query(folder, &listError);
    EXPECT_EQ(plain.Computed(), nullptr);
    EXPECT_EQ(listError, "untouched");
    EXPECT_THAT(plain.Columns(), ElementsAre(JobLogColumn{1, 0}, JobLogColumn{16, 0}));
    EXPECT_EQ(plain.Unit(), 1);
    EXPECT_NE(plain.WhereClause(), ""); // the date range
    costview::JobLogRequest whole = request;
    whole.SetDateRange(std::nullopt);
    EXPECT_EQ(whole.Query(folder).WhereClause(), "");

    // Shown: worked out, and the broken list is reported to the caller (its jobs show as not costed).
    request.AddCostColumns();
    const store::JobLogQuery costed = request.Query(folder, &listError);
    ASSERT_NE(costed.Computed(), nullptr);
    EXPECT_THAT(listError, testing::HasSubstr("PriceList.txt"));
    EXPECT_THAT(costed.Headings(), ElementsAre("T50009", "T50024", "T71200", "T71201"));

    // A list that reads well reports nothing.
    std::ofstream(accounting::PriceList::PathIn(folder)) << "currency = EUR | 2\n";
    listError.clear();
    EXPECT_NE(request.Query(folder, &listError).Computed(), nullptr);
    EXPECT_EQ(listError, "");
}

TEST_F(JobLogRequestTest, TheLoadOptionsCarryTheDateLanguage)
{
    costview::JobLogRequest request = Request();
    EXPECT_FALSE(request.LoadOptions().englishDates);
    request.SetEnglishDates(true);
    EXPECT_TRUE(request.LoadOptions().englishDates);
    EXPECT_FALSE(request.LoadOptions().progress);
    EXPECT_FALSE(request.LoadOptions().eachRow);
}

} // namespace
