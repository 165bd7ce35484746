// Column names and value texts of the job log table.
#include "FakePlugin.h"

#include "store/JobLogColumnText.h"

#include <gtest/gtest.h>

using tallywick::store::JobLogColumnText;
using tallywick::store::JobLogPrinter;
using namespace tallywick::test;

namespace {

// The catalogue is installed and the global paper size reset before each test, because that global
// outlives any single test.
class JobLogColumnTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        UseFakeCatalogue();
        g_fakePaperSize = "610 x 1000";
    }
    JobLogPrinter printer = FakePrinter({1, 7, 7, 9, 10});
};

TEST_F(JobLogColumnTextTest, NamesColumnsFromTheCatalogueAndThePlugin)
{
    // Column names come from catalogue numbers (1 gives 50009, 9 gives "Start"), while an ink
    // column is named by the plug-in for its ink index.
    EXPECT_EQ(JobLogColumnText::ColumnName(printer, 1, 0), "T50009");
    EXPECT_EQ(JobLogColumnText::ColumnName(printer, 9, 0), "Start");
    EXPECT_EQ(JobLogColumnText::ColumnName(printer, 7, 1), "Ink M");
    EXPECT_EQ(JobLogColumnText::GetInkColumnTitle(printer, 3), "Ink K");
    // A failing or missing plug-in function gives the fallback text.
    EXPECT_EQ(JobLogColumnText::GetInkColumnTitle(printer, 4), "-");
    EXPECT_EQ(JobLogColumnText::GetInkColumnTitle(JobLogPrinter{}, 0), "-");
}

// The plug-in text is read as two whole numbers with any fraction dropped (609.6 becomes 609), and
// the area is their product: 609 × 1000 = 609000. The product 50000 × 50000 = 2500000000 does not
// fit a 32-bit int.
TEST_F(JobLogColumnTextTest, PaperSizeAndAreaAreWholeNumbersWithTheUnit)
{
    struct Case {
        const char* pluginText;
        const char* size;
        const char* area;
    } cases[] = {
        {"610 x 1000", "610 x 1000 mm", "610000 mm2"},
        {"609.6 x 1000.9", "609 x 1000 mm", "609000 mm2"},
        {"24 x 0", "24 x 0 mm", "0 mm2"},
        {"50000 x 50000", "50000 x 50000 mm", "2500000000 mm2"},
        {"no numbers", "0 x 0 mm", "0 mm2"},
    };
    for (const Case& c : cases) {
        g_fakePaperSize = c.pluginText;
        EXPECT_EQ(JobLogColumnText::GetColumnValueText(printer, "rec", 16, 0), c.size) << c.pluginText;
        EXPECT_EQ(JobLogColumnText::GetColumnValueText(printer, "rec", 17, 0), c.area) << c.pluginText;
    }
}

// The fallback "-" appears for an unknown identifier (20), a failing one (13) and an ink index out
// of range (4).
TEST_F(JobLogColumnTextTest, ValuesComeFromThePluginOrTheFallback)
{
    struct Case {
        int id;
        int ink;
        const char* expected;
    } cases[] = {
        {1, 0, "c1"}, {9, 0, "rec"}, {19, 0, "c19"}, {7, 2, "2:rec"}, {7, 4, "-"}, {13, 0, "-"}, {20, 0, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JobLogColumnText::GetColumnValueText(printer, "rec", c.id, c.ink), c.expected) << c.id;
    // A default printer has no plug-in functions, so every identifier falls back to "-", including
    // 16, where no size text is parsed.
    const JobLogPrinter unbound;
    EXPECT_EQ(JobLogColumnText::GetColumnValueText(unbound, "rec", 1, 0), "-");
    EXPECT_EQ(JobLogColumnText::GetColumnValueText(unbound, "rec", 7, 0), "-");
    EXPECT_EQ(JobLogColumnText::GetColumnValueText(unbound, "rec", 16, 0), "-");
}

} // namespace
