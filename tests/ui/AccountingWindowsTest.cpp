// The accounting windows headless: the totals window on two small job logs (its table, grouping and period
// switching, its charts, CSV and PDF), the price list window (checks, saving, read-only for a user who may
// not change the machine-wide settings) and the viewer's account and cost columns. Every expected figure is
// worked out here from the jobs and prices with plain integer arithmetic, not through the accounting code.
#include "CsvReadBack.h"
#include "StoreTestSupport.h"
#include "TestFiles.h"
#include "UiTestFixture.h"

#include "accounting/AccountRules.h"
#include "accounting/PriceList.h"
#include "app/CProfile.h"
#include "comm/PrinterEntry.h"
#include "platform/registry/Registry.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogComputedColumns.h"
#include "ui/AccountRulesModel.h"
#include "ui/CColumnSettingDlg.h"
#include "ui/CJobLogDlg.h"
#include "ui/CPriceListDlg.h"
#include "ui/CTotalsDlg.h"
#include "ui/DialogControls.h"
#include "ui/FileDialog.h"
#include "ui/JobLogListModel.h"
#include "ui/MessageBox.h"
#include "ui/PriceListModel.h"
#include "ui/TotalsCharts.h"
#include "ui/TotalsTableModel.h"
#include "ui/WindowMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextDocument>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace tallywick;
using namespace tallywick::test;
using accounting::TotalsPeriod;
using costview::TotalsGroup;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{

// The fake plug-in: the columns costing reads, with two inks.
const int kColumns[] = {1, 2, 3, 7, 7, 8, 9, 10, 11, 13, 14, 16, 17};

extern "C" int FakeColumnArray(int* ids, int capacity, int* count)
{
    const int n = static_cast<int>(std::size(kColumns));
    for (int i = 0; i < n && i < capacity; ++i)
        ids[i] = kColumns[i];
    *count = n;
    return 1;
}

extern "C" int FakeInkHeading(int ink, char* buffer, int size)
{
    return std::snprintf(buffer, static_cast<size_t>(size), "%s", ink == 0 ? "Cyan" : "Black") < size ? 1 : 0;
}

store::JobLogPrinter FakePrinter()
{
    store::JobLogPrinter printer;
    printer.GetInkColumnString = FakeInkHeading;
    for (int id : kColumns)
        printer.columnIds[printer.columnCount++] = id;
    return printer;
}

// One stored job, as the store keeps it.
struct Job {
    int number;
    std::string start, end; // "yy/mm/dd hh:mm:ss"
    std::string document, user;
    int copies;
    std::string media;
    int lengthMm, widthMm;
    std::string cyan, black; // "12.50ml" or "****"
};

// Printer A's jobs: a cyan price change on 2020-02-15, a media without a price and an unknown ink amount.
const std::vector<Job> kJobsA = {
    {1, "20/01/10 10:00:00", "20/01/10 10:30:00", "poster-acme.pdf", "ann", 1, "Glossy", 1000, 500, "10.00ml",
     "5.00ml"},
    {2, "20/01/20 09:00:00", "20/01/20 09:10:00", "flyer-bolt.pdf", "bob", 2, "Glossy", 500, 400, "2.50ml",
     "0.00ml"},
    {3, "20/02/20 08:00:00", "20/02/20 09:00:00", "poster-acme2.pdf", "ann", 1, "Glossy", 1000, 1000,
     "10.00ml", "0.00ml"},
    {4, "20/02/21 08:00:00", "20/02/21 08:05:00", "test.pdf", "carl", 1, "Canvas", 500, 500, "1.00ml",
     "1.00ml"},
    {5, "20/02/22 08:00:00", "20/02/22 08:05:00", "unknown.pdf", "dan", 1, "Glossy", 500, 500, "****",
     "1.00ml"},
};
// Printer B's jobs: numbers 1 and 4, so two jobs were never collected (counted in February).
const std::vector<Job> kJobsB = {
    {1, "20/01/15 12:00:00", "20/01/15 12:20:00", "poster-acme3.pdf", "ann", 1, "Glossy", 1000, 1000,
     "0.00ml", "20.00ml"},
    {4, "20/02/05 12:00:00", "20/02/05 12:01:40", "flyer-x.pdf", "bob", 1, "Glossy", 500, 500, "1.00ml",
     "1.00ml"},
};

// The prices, in millionths: cyan 0.10 per ml, 0.20 from 2020-02-15; black 0.05; Glossy 2.00 per m2; a fee of
// 0.50 per job; 10 percent waste on ink and media.
constexpr long long kCyanBefore = 100000, kCyanAfter = 200000, kBlack = 50000, kGlossy = 2000000,
                    kFee = 500000, kWastePercent = 10;

int Hundredths(const std::string& ml)
{
    return static_cast<int>(std::lround(std::stod(ml) * 100));
}

// A job's cost in cents, worked out here: ink and media exact in units of 1e-12, waste added, the fee added,
// rounded half up once (every amount here is positive).
std::optional<long long> ExpectedCents(const Job& job)
{
    if (job.cyan == "****" || job.black == "****" || job.media != "Glossy")
        return std::nullopt;
    const long long cyanPrice = job.start >= "20/02/15" ? kCyanAfter : kCyanBefore;
    // hundredths of ml * millionths = 1e-8; mm2 * millionths per m2 = 1e-12.
    const __int128 ink =
        (__int128(Hundredths(job.cyan)) * cyanPrice + __int128(Hundredths(job.black)) * kBlack) * 10000;
    const __int128 media = __int128(job.lengthMm) * job.widthMm * job.copies * kGlossy;
    const __int128 withWaste = (ink + media) * (100 + kWastePercent) / 100; // exact for these figures
    const __int128 total = withWaste + __int128(kFee) * 1000000;            // 1e-12
    const __int128 unit = __int128(10000000000);                            // one cent in 1e-12
    return static_cast<long long>((total + unit / 2) / unit);
}

std::string Cents(long long cents)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", cents / 100, cents % 100);
    return text;
}

std::string MonthOf(const Job& job)
{
    return "20" + job.start.substr(0, 2) + "-" + job.start.substr(3, 2);
}

std::string AccountOf(const Job& job)
{
    if (job.document.rfind("poster-", 0) == 0)
        return "Acme";
    if (job.user == "bob")
        return "Bolt";
    return "Unassigned";
}

class AccountingWindowsTest : public UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        fs::create_directories(fs::path(Installation()) / "Joblog");
        fs::copy_file(builtInstallation() / "Joblog" / "BASE.mdb",
                      fs::path(Installation()) / "Joblog" / "BASE.mdb");
        StoreTestBase::RegisterDataSource(2000);
        store::DatabaseErrors::Reset();
        platform::Registry::SetString(platform::Registry::Hive::LocalMachine, app::CProfile::kProgramKey,
                                      "Language", "English");
        WritePriceList();
        MakeLog("A1", kJobsA);
        MakeLog("B1", kJobsB);
    }
    void TearDown() override
    {
        ui::CPriceListDlg::SetMayChangeSettings(nullptr);
        UiTestFixture::TearDown();
    }

    std::string PricePath() const { return accounting::PriceList::PathIn(Installation()); }
    std::string RulePath() const { return accounting::AccountRules::PathIn(Installation()); }

    void WritePriceList()
    {
        accounting::PriceList prices;
        prices.currency = {"EUR", 2};
        using accounting::PriceKind;
        prices.entries = {
            {PriceKind::Ink, "Morvi 44", "Cyan", accounting::MediaUnit::SquareMetre, kCyanBefore,
             "2020-01-01"},
            {PriceKind::Ink, "Morvi 44", "Cyan", accounting::MediaUnit::SquareMetre, kCyanAfter,
             "2020-02-15"},
            {PriceKind::Ink, "Morvi 44", "Black", accounting::MediaUnit::SquareMetre, kBlack, "2020-01-01"},
            {PriceKind::Media, "", "Glossy", accounting::MediaUnit::SquareMetre, kGlossy, "2020-01-01"},
            {PriceKind::JobFee, "", "", accounting::MediaUnit::SquareMetre, kFee, "2020-01-01"},
            {PriceKind::Waste, "", "", accounting::MediaUnit::SquareMetre, kWastePercent * 1000000,
             "2020-01-01"},
        };
        std::string error;
        ASSERT_TRUE(prices.Save(PricePath(), &error)) << error;
        accounting::AccountRules rules;
        rules.rules = {{accounting::JobField::Document, "poster-*", "Acme"},
                       {accounting::JobField::User, "BOB", "Bolt"}};
        ASSERT_TRUE(rules.Save(RulePath(), &error)) << error;
    }

    static std::string Column(int id) { return ui::CTallywickUiApp::Text(50008 + id).toStdString(); }

    // The log as the store makes it, the jobs written straight through SQLite with the texts a printer gives.
    static void MakeLog(const std::string& serial, const std::vector<Job>& jobs)
    {
        store::CMainMDBFileAccess log("Morvi 44", serial);
        ASSERT_EQ(log.CreateDatabase(FakePrinter()), 1);
        log.CloseAll();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(log.GetFilePath().c_str(), &db), SQLITE_OK);
        const std::string sql = "INSERT INTO JobLog ([" + ui::CTallywickUiApp::Text(100001).toStdString() +
                                "], [" + Column(9) + "], [" + Column(10) + "], [" + Column(1) + "], [" +
                                Column(2) + "], [" + Column(3) + "], [" + Column(13) + "], [" + Column(14) +
                                "], [" + Column(16) +
                                "], [Cyan], [Black]) VALUES (?, ?, ?, ?, ?, 'PC', ?, ?, ?, ?, ?)";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (const Job& job : jobs) {
            const std::string size =
                std::to_string(job.lengthMm) + " x " + std::to_string(job.widthMm) + " mm";
            const std::string texts[] = {
                std::to_string(job.number), job.start, job.end, job.document, job.user,
                std::to_string(job.copies), job.media, size,    job.cyan,     job.black};
            for (int i = 0; i < 10; ++i)
                sqlite3_bind_text(st, i + 1, texts[i].c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    static std::vector<costview::TotalsSource> Sources()
    {
        return {{"Printer A", "Morvi 44", "A1", FakePrinter()},
                {"Printer B", "Morvi 44", "B1", FakePrinter()}};
    }

    // Opens the totals window on both logs and waits for its first sums.
    std::unique_ptr<ui::CTotalsDlg> OpenTotals()
    {
        auto totals = std::make_unique<ui::CTotalsDlg>();
        totals->SetSources(Sources());
        totals->Open();
        EXPECT_TRUE(WaitComputed(*totals));
        return totals;
    }
    static bool WaitComputed(ui::CTotalsDlg& totals)
    {
        return processEventsUntil([&] { return !totals.IsComputing(); }, std::chrono::seconds(20));
    }

    // What the table shows: (period, group) -> the line.
    static std::map<std::pair<std::string, std::string>, costview::TotalsTable::Line>
    Lines(const ui::CTotalsDlg& totals)
    {
        std::map<std::pair<std::string, std::string>, costview::TotalsTable::Line> lines;
        const auto& all = totals.Table().Lines();
        for (size_t i = 0; i + 1 < all.size(); ++i)
            lines[{all[i].period, all[i].group}] = all[i];
        return lines;
    }
};

struct Expected {
    long jobs = 0, notCosted = 0;
    long long cents = 0;
};

// The expected lines of one grouping and period, from the jobs.
std::map<std::pair<std::string, std::string>, Expected>
ExpectedLines(TotalsGroup group, const std::function<std::string(const Job&)>& periodOf)
{
    std::map<std::pair<std::string, std::string>, Expected> lines;
    for (const auto& [printer, jobs] : {std::pair{"Printer A", &kJobsA}, std::pair{"Printer B", &kJobsB}})
        for (const Job& job : *jobs) {
            const std::string name = group == TotalsGroup::Printer   ? printer
                                     : group == TotalsGroup::Account ? AccountOf(job)
                                                                     : job.media;
            Expected& e = lines[{periodOf(job), name}];
            ++e.jobs;
            if (const auto cents = ExpectedCents(job))
                e.cents += *cents;
            else
                ++e.notCosted;
        }
    return lines;
}

} // namespace

// Every grouping by month, then by day, then by ISO week: each line's jobs, not-costed jobs and cost.
TEST_F(AccountingWindowsTest, TotalsByEveryGroupingAndPeriodMatchTheJobs)
{
    auto totals = OpenTotals();
    const auto day = [](const Job& job) {
        return "20" + job.start.substr(0, 2) + "-" + job.start.substr(3, 2) + "-" + job.start.substr(6, 2);
    };
    // 2020-01-10 .. 2020-02-22: ISO weeks worked out by hand from the calendar (2020-01-06 is a Monday).
    const std::map<std::string, std::string> weeks = {{"20/01/10", "2020-W02"}, {"20/01/20", "2020-W04"},
                                                      {"20/02/20", "2020-W08"}, {"20/02/21", "2020-W08"},
                                                      {"20/02/22", "2020-W08"}, {"20/01/15", "2020-W03"},
                                                      {"20/02/05", "2020-W06"}};
    const auto week = [&](const Job& job) { return weeks.at(job.start.substr(0, 8)); };
    struct Case {
        TotalsPeriod period;
        std::function<std::string(const Job&)> periodOf;
    };
    const Case cases[] = {
        {TotalsPeriod::Month, MonthOf}, {TotalsPeriod::Day, day}, {TotalsPeriod::Week, week}};
    for (const Case& c : cases) {
        totals->SetPeriod(c.period);
        ASSERT_TRUE(WaitComputed(*totals));
        for (TotalsGroup group : {TotalsGroup::Printer, TotalsGroup::Account, TotalsGroup::Media}) {
            totals->SetGroup(group);
            const auto expected = ExpectedLines(group, c.periodOf);
            const auto shown = Lines(*totals);
            ASSERT_EQ(shown.size(), expected.size()) << int(c.period) << " " << int(group);
            long long sum = 0;
            for (const auto& [key, e] : expected) {
                SCOPED_TRACE(key.first + " " + key.second);
                ASSERT_EQ(shown.count(key), 1u);
                EXPECT_EQ(shown.at(key).row.jobs, e.jobs);
                EXPECT_EQ(shown.at(key).row.notCosted, e.notCosted);
                EXPECT_EQ(shown.at(key).row.cost, e.cents);
                sum += e.cents;
            }
            // The total row is the sum of the lines shown, in the currency's text.
            const auto& texts = totals->Table().Texts();
            ASSERT_FALSE(texts.empty());
            const auto& headings = totals->Table().Headings();
            const auto costColumn =
                std::find(headings.begin(), headings.end(), "Cost (EUR)") - headings.begin();
            ASSERT_LT(costColumn, static_cast<long>(headings.size()));
            EXPECT_EQ(texts.back()[static_cast<size_t>(costColumn)], Cents(sum));
        }
    }
}

// The table's texts for one line, the missed jobs and the warning.
TEST_F(AccountingWindowsTest, TotalsShowMissedAndNotCostedJobsAsAWarning)
{
    auto totals = OpenTotals();
    const auto& headings = totals->Table().Headings();
    EXPECT_THAT(headings, ElementsAre("Period", "Printer", "Cost (EUR)", "Jobs", "Not costed", "Area (m2)",
                                      "Print time", "Cyan (ml)", "Black (ml)", "Missed jobs"));
    const auto lines = Lines(*totals);
    // Printer A in January: 0.5 m2 + 2 copies of 0.2 m2; 30 + 10 minutes; cyan 10 + 2.5, black 5.
    const auto& a = lines.at({"2020-01", "Printer A"});
    EXPECT_EQ(a.row.areaMm2, 500000 + 2 * 200000);
    EXPECT_EQ(a.row.printSeconds, 40 * 60);
    EXPECT_EQ(a.missed, 0);
    EXPECT_EQ(lines.at({"2020-02", "Printer B"}).missed, 2);
    const auto& texts = totals->Table().Texts();
    const auto row = std::find_if(texts.begin(), texts.end(),
                                  [](const auto& t) { return t[0] == "2020-01" && t[1] == "Printer A"; });
    ASSERT_NE(row, texts.end());
    EXPECT_THAT(*row, ElementsAre("2020-01", "Printer A",
                                  Cents(*ExpectedCents(kJobsA[0]) + *ExpectedCents(kJobsA[1])), "2", "0",
                                  "0.900", "0:40:00", "12.50", "5.00", "0"));
    const QString warning = totals->WarningText();
    EXPECT_THAT(warning.toStdString(), HasSubstr("never collected: 2 (2020-02: 2)"));
    EXPECT_THAT(warning.toStdString(), HasSubstr("could not be costed: 2 "));

    // In the window the counts that make the cost short stand out in their own columns, and only there.
    const ui::TotalsTableModel& model = *totals->Model();
    for (int r = 0; r < model.rowCount(); ++r) {
        const auto& line = totals->Table().Lines()[static_cast<size_t>(r)];
        for (int c = 0; c < model.columnCount(); ++c) {
            const std::string heading =
                model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
            const bool expected = (heading == "Not costed" && line.row.notCosted > 0) ||
                                  (heading == "Missed jobs" && line.missed > 0);
            EXPECT_EQ(model.data(model.index(r, c), Qt::ForegroundRole).isValid(), expected)
                << r << " " << heading;
        }
    }
}

// The cost chart stacks the table's costs by printer or account; the ink chart holds each colour's
// millilitres.
TEST_F(AccountingWindowsTest, ChartsHoldTheTotals)
{
    auto totals = OpenTotals();
    using Series = ui::TotalsCharts::Series;
    const auto values = [](const QList<Series>& series) {
        std::map<std::string, std::vector<double>> out;
        for (const Series& s : series)
            out[s.name.toStdString()] = std::vector<double>(s.values.begin(), s.values.end());
        return out;
    };
    EXPECT_EQ(ui::TotalsCharts::CategoriesOf(totals->CostChart()), QStringList({"2020-01", "2020-02"}));
    for (TotalsGroup stack : {TotalsGroup::Printer, TotalsGroup::Account}) {
        totals->SetStack(stack);
        const auto expected = ExpectedLines(stack, MonthOf);
        std::map<std::string, std::vector<double>> want;
        for (const auto& [key, e] : expected) {
            auto& v = want[key.second];
            v.resize(2, 0.0);
            v[key.first == "2020-01" ? 0 : 1] = static_cast<double>(e.cents) / 100.0;
        }
        const auto shown = values(ui::TotalsCharts::SeriesOf(totals->CostChart()));
        ASSERT_EQ(shown.size(), want.size());
        for (const auto& [name, v] : want)
            for (size_t i = 0; i < 2; ++i)
                EXPECT_NEAR(shown.at(name)[i], v[i], 1e-9) << name << " " << i;
    }
    std::map<std::string, std::vector<double>> ink = {{"Cyan", {0, 0}}, {"Black", {0, 0}}};
    for (const auto* jobs : {&kJobsA, &kJobsB})
        for (const Job& job : *jobs) {
            const size_t month = MonthOf(job) == "2020-01" ? 0 : 1;
            if (job.cyan != "****")
                ink["Cyan"][month] += Hundredths(job.cyan) / 100.0;
            ink["Black"][month] += Hundredths(job.black) / 100.0;
        }
    const auto shownInk = values(ui::TotalsCharts::SeriesOf(totals->InkChart()));
    for (const auto& [name, v] : ink)
        for (size_t i = 0; i < 2; ++i)
            EXPECT_NEAR(shownInk.at(name)[i], v[i], 1e-9) << name << " " << i;
}

// By keyboard, Tab goes from the chart's stacking choice straight on to the buttons below the charts: the
// charts are pictures and take no focus, which would show nowhere.
TEST_F(AccountingWindowsTest, TabPassesTheChartsBy)
{
    auto totals = OpenTotals();
    totals->activateWindow();
    QWidget* stack = ui::DialogControls::Find(totals.get(), ui::CTotalsDlg::kStack);
    ASSERT_NE(stack, nullptr);
    stack->setFocus();
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::focusWidget() == stack; }));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(stack, &tab);
    EXPECT_EQ(QApplication::focusWidget(),
              ui::DialogControls::Find(totals.get(), ui::CTotalsDlg::kPriceList));
}

// The period labels under the bars: flat where they fit side by side, upright where they would run into each
// other (a narrow chart beside a legend of long printer names), never drawn over one another nor hidden.
TEST_F(AccountingWindowsTest, PeriodLabelsTurnWhenTheyDoNotFitSideBySide)
{
    const QStringList months = {"2026-01", "2026-02", "2026-03", "2026-04", "2026-05", "2026-06"};
    QChart* chart = ui::TotalsCharts::MakeStackedBars(
        "Cost", months, {{"Morvi in the print room", {1, 2, 3, 4, 5, 6}}}, "EUR");
    QChartView view(chart);
    view.show();
    const auto axis = [&] { return qobject_cast<QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0)); };
    ASSERT_NE(axis(), nullptr);
    // The boxes of the labels' texts in the scene (without the text items' margins), in the order of the
    // periods; the hidden ones left out.
    const auto labelBoxes = [&] {
        std::vector<QRectF> boxes;
        for (const QString& month : months)
            for (QGraphicsItem* item : view.scene()->items())
                if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item);
                    text && text->isVisible() && text->toPlainText() == month) {
                    const qreal m = text->document()->documentMargin();
                    boxes.push_back(text->sceneBoundingRect().adjusted(m, m, -m, -m));
                }
        return boxes;
    };
    const auto settle = [&](int width, int height) {
        view.resize(width, height);
        ASSERT_TRUE(processEventsUntil([&] { return chart->size().toSize() == view.viewport()->size(); }));
        // Laid out for the size, then again for a changed angle.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    };
    const auto apart = [](const std::vector<QRectF>& boxes) {
        for (size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i - 1].right() > boxes[i].left())
                return false;
        return true;
    };

    // From wide to narrow: every label shown and none over another, in every width.
    std::set<int> angles;
    for (int width : {1400, 900, 700, 600, 500, 420, 360}) {
        settle(width, 420);
        SCOPED_TRACE(width);
        angles.insert(axis()->labelsAngle());
        const std::vector<QRectF> boxes = labelBoxes();
        EXPECT_EQ(boxes.size(), months.size());
        EXPECT_TRUE(apart(boxes));
    }
    EXPECT_EQ(angles, std::set<int>({0, -90}));
    // Wide again: flat again.
    settle(1400, 420);
    EXPECT_EQ(axis()->labelsAngle(), 0);
}

// Save CSV writes the table as shown (read back with a standard reader); the PDF report is a PDF with pages.
TEST_F(AccountingWindowsTest, SavesCsvAndPdf)
{
    auto totals = OpenTotals();
    totals->SetGroup(TotalsGroup::Account);
    const std::string csv = Dir().file("totals.csv");
    ui::FileDialog::SetNextFileName(QString::fromStdString(csv));
    ASSERT_TRUE(totals->SaveCsv());
    const auto rows = ReadCsvWithPython(csv);
    ASSERT_EQ(rows.size(), totals->Table().Texts().size() + 1);
    EXPECT_EQ(rows[0], totals->Table().Headings());
    for (size_t i = 0; i < totals->Table().Texts().size(); ++i)
        EXPECT_EQ(rows[i + 1], totals->Table().Texts()[i]);
    EXPECT_THAT(rows.back()[0], "Total");

    const std::string pdf = Dir().file("report");
    ui::FileDialog::SetNextFileName(QString::fromStdString(pdf));
    ASSERT_TRUE(totals->SavePdf());
    std::ifstream in(pdf + ".pdf", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
    EXPECT_NE(bytes.find("%%EOF", bytes.size() - 16), std::string::npos);
    EXPECT_NE(bytes.find("/Type /Page"), std::string::npos);
    // The two charts are in it as images.
    EXPECT_NE(bytes.find("/Subtype /Image"), std::string::npos);

    // A folder that cannot be written: the user is told, no file appears.
    ui::MessageBox::TakeShown();
    ui::FileDialog::SetNextFileName(QString::fromStdString(Dir().file("missing/report.pdf")));
    EXPECT_FALSE(totals->SavePdf());
    const auto shown = ui::MessageBox::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_THAT(shown[0].text.toStdString(), HasSubstr("The report cannot be written"));
}

// The price list window refuses to save what it cannot keep, names the row and the fault, and leaves the
// files as they were.
TEST_F(AccountingWindowsTest, PriceListChecksEveryRowBeforeSaving)
{
    ui::CPriceListDlg::SetMayChangeSettings([] { return true; });
    const std::string pricesBefore = ReadFile(PricePath());
    const std::string rulesBefore = ReadFile(RulePath());
    using Edit = std::function<void(ui::CPriceListDlg&)>;
    const auto setPrice = [](int row, int column, const char* text) {
        return [=](ui::CPriceListDlg& dialog) {
            dialog.Prices()->setData(dialog.Prices()->index(row, column), QString(text), Qt::EditRole);
        };
    };
    struct Case {
        const char* what;
        Edit edit;
        const char* message;
    };
    const Case cases[] = {
        {"price", setPrice(0, ui::PriceListModel::kPrice, "1.2.3"),
         "Row 1: the price \"1.2.3\" is not a number"},
        {"negative", setPrice(2, ui::PriceListModel::kPrice, "-1"), "Row 3: the price \"-1\""},
        {"seven places", setPrice(2, ui::PriceListModel::kPrice, "0.1234567"), "Row 3: the price"},
        {"date", setPrice(1, ui::PriceListModel::kValidFrom, "2020-13-01"),
         "Row 2: the date \"2020-13-01\" is not a date"},
        {"ink name", setPrice(0, ui::PriceListModel::kName, " "), "Row 1: an ink price needs the ink's name"},
        {"media name", setPrice(3, ui::PriceListModel::kName, ""),
         "Row 4: a media price needs the media name"},
        {"waste", setPrice(5, ui::PriceListModel::kPrice, "1500"), "Row 6: a waste factor"},
        {"currency", [](ui::CPriceListDlg& d) { d.CurrencyEdit()->setText("E R"); },
         "The currency code must be"},
        // Two new rows for the same media are both dated today: the file's reader would refuse the list.
        {"second price the same day",
         [](ui::CPriceListDlg& d) {
             auto* prices = d.Prices();
             for (const int row : {prices->AddRow(3), prices->AddRow(4)})
                 prices->setData(prices->index(row, ui::PriceListModel::kName), QString("Canvas"), Qt::EditRole);
         },
         "Row 6: row 5 already has a price for the same kind, model and name from"},
        {"rule",
         [](ui::CPriceListDlg& d) {
             d.Rules()->setData(d.Rules()->index(1, ui::AccountRulesModel::kAccount), QString(""),
                                Qt::EditRole);
         },
         "Rule 2: the pattern and the account must not be empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::CPriceListDlg dialog;
        dialog.Open();
        ASSERT_FALSE(dialog.IsReadOnly());
        ASSERT_EQ(dialog.Prices()->rowCount(), 6);
        c.edit(dialog);
        ui::MessageBox::TakeShown();
        EXPECT_FALSE(dialog.Save());
        const auto shown = ui::MessageBox::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_THAT(shown[0].text.toStdString(), HasSubstr(c.message));
        EXPECT_EQ(ReadFile(PricePath()), pricesBefore);
        EXPECT_EQ(ReadFile(RulePath()), rulesBefore);
        ui::MessageBox::SetNextAnswer(ui::MessageBox::kOk); // drop the changes on closing
        dialog.reject();
    }
}

// A good edit is saved, read back by the core as typed; the viewers and the totals are told.
TEST_F(AccountingWindowsTest, PriceListSavesWhatWasTyped)
{
    ui::CPriceListDlg::SetMayChangeSettings([] { return true; });
    ui::CPriceListDlg dialog;
    int saved = 0;
    dialog.SetSavedHook([&] { ++saved; });
    dialog.Open();
    auto* prices = dialog.Prices();
    // An ink price without a model holds for every model, as the file writes it.
    prices->setData(prices->index(2, ui::PriceListModel::kModel), QString(""), Qt::EditRole);
    prices->setData(prices->index(3, ui::PriceListModel::kPrice), QString("2.125"), Qt::EditRole);
    const int added = prices->AddRow(3);
    prices->setData(prices->index(added, ui::PriceListModel::kName), QString("Canvas"), Qt::EditRole);
    prices->setData(prices->index(added, ui::PriceListModel::kUnit), 1, ui::PriceListModel::kValueRole);
    prices->setData(prices->index(added, ui::PriceListModel::kPrice), QString("0.75"), Qt::EditRole);
    prices->setData(prices->index(added, ui::PriceListModel::kValidFrom), QString("2020-02-01"),
                    Qt::EditRole);
    auto* rules = dialog.Rules();
    ASSERT_EQ(rules->MoveRow(1, -1), 0); // the user rule now wins over the document rule
    dialog.DecimalsBox()->setValue(3);
    EXPECT_TRUE(dialog.IsModified());
    ASSERT_TRUE(dialog.Save());
    EXPECT_FALSE(dialog.IsModified());
    EXPECT_EQ(saved, 1);

    accounting::PriceList back;
    accounting::AccountRules backRules;
    std::string error;
    ASSERT_TRUE(back.Load(PricePath(), &error)) << error;
    ASSERT_TRUE(backRules.Load(RulePath(), &error)) << error;
    EXPECT_EQ(back.currency.decimals, 3);
    ASSERT_EQ(back.entries.size(), 7u);
    EXPECT_EQ(back.entries[2].name, "Black");
    EXPECT_EQ(back.entries[2].model, "");
    EXPECT_NE(ReadFile(PricePath()).find("ink = * | Black |"), std::string::npos);
    EXPECT_EQ(back.entries[3].price, 2125000);
    EXPECT_EQ(back.entries[4].kind, accounting::PriceKind::Media); // a new row takes the kind above it
    EXPECT_EQ(back.entries[4].name, "Canvas");
    EXPECT_EQ(back.entries[4].unit, accounting::MediaUnit::LinearMetre);
    EXPECT_EQ(back.entries[4].price, 750000);
    EXPECT_EQ(back.entries[4].validFrom, "2020-02-01");
    ASSERT_EQ(backRules.rules.size(), 2u);
    EXPECT_EQ(backRules.rules[0].account, "Bolt");
    EXPECT_EQ(backRules.AccountOf("poster-bob.pdf", "bob", "PC"), "Bolt");

    // Export and import of the prices through the core's CSV.
    const std::string csv = Dir().file("prices.csv");
    ui::FileDialog::SetNextFileName(QString::fromStdString(csv));
    dialog.ExportCsv();
    prices->RemoveRows({0, 1, 2});
    ASSERT_EQ(prices->rowCount(), 4);
    ui::FileDialog::SetNextFileName(QString::fromStdString(csv));
    dialog.ImportCsv();
    EXPECT_EQ(prices->rowCount(), 7);
    EXPECT_EQ(prices->Rows()[4].name, "Canvas");
}

// A user who may not change the machine-wide settings sees both lists read-only and cannot save them.
TEST_F(AccountingWindowsTest, PriceListIsReadOnlyForOtherUsers)
{
    ui::CPriceListDlg::SetMayChangeSettings([] { return false; });
    const std::string pricesBefore = ReadFile(PricePath());
    ui::CPriceListDlg dialog;
    dialog.Open();
    EXPECT_TRUE(dialog.IsReadOnly());
    EXPECT_EQ(dialog.Prices()->rowCount(), 6);
    EXPECT_FALSE(dialog.Prices()->setData(dialog.Prices()->index(0, ui::PriceListModel::kPrice), QString("9"),
                                          Qt::EditRole));
    EXPECT_FALSE(dialog.Prices()->flags(dialog.Prices()->index(0, ui::PriceListModel::kPrice)) &
                 Qt::ItemIsEditable);
    EXPECT_FALSE(dialog.CurrencyEdit()->isEnabled());
    for (int id : {ui::CPriceListDlg::kSave, ui::CPriceListDlg::kAddPrice, ui::CPriceListDlg::kImportCsv,
                   ui::CPriceListDlg::kAddRule})
        EXPECT_FALSE(ui::DialogControls::Find(&dialog, id)->isEnabled()) << id;
    EXPECT_TRUE(ui::DialogControls::Find(&dialog, ui::CPriceListDlg::kExportCsv)->isEnabled());
    EXPECT_FALSE(dialog.Save());
    EXPECT_EQ(ReadFile(PricePath()), pricesBefore);

    // Rights lost while the window was open: the save is refused then too.
    bool may = true;
    ui::CPriceListDlg::SetMayChangeSettings([&] { return may; });
    ui::CPriceListDlg second;
    second.Open();
    ASSERT_FALSE(second.IsReadOnly());
    second.Prices()->setData(second.Prices()->index(0, ui::PriceListModel::kPrice), QString("9"),
                             Qt::EditRole);
    may = false;
    EXPECT_FALSE(second.Save());
    EXPECT_TRUE(second.IsReadOnly());
    EXPECT_EQ(ReadFile(PricePath()), pricesBefore);
}

namespace
{

// Answers the viewer's 0x420 with the printer entry and counts its loads, as the main window would.
class ViewerHost : public platform::MessageTarget
{
public:
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override
    {
        if (id == ui::WindowMessages::kGetPrinterEntry) {
            if (std::string(reinterpret_cast<const char*>(wParam)) != entry.printerName)
                return 0;
            *reinterpret_cast<comm::PrinterSnapshot*>(lParam) = comm::TakeSnapshot(entry);
            return 1;
        }
        if (id == ui::WindowMessages::kViewerLoading)
            ++loads;
        return 0;
    }
    comm::PrinterEntry entry;
    int loads = 0;
};

} // namespace

// The viewer's account and cost columns: hidden until chosen in the column settings, then worked out from the
// stored row (the same in inches), and saved to CSV as shown.
TEST_F(AccountingWindowsTest, ViewerShowsAccountAndCostColumns)
{
    ViewerHost host;
    host.entry.printerName = "Printer A";
    host.entry.driverName = "ORVAN Morvi 44";
    host.entry.entrySerial = "A1";
    host.entry.GetColumnArray = FakeColumnArray;
    host.entry.GetInkColumnString = FakeInkHeading;
    App().SetMainWindowTarget(host.Id());
    app::CProfile user(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);

    // Offered hidden: settings made before these columns existed show what they showed.
    {
        ui::CColumnSettingDlg columns;
        columns.Create();
        EXPECT_THAT(columns.HiddenKinds(), ElementsAre(store::JobLogComputedColumns::kAccountId,
                                                       store::JobLogComputedColumns::kCostId));
        EXPECT_EQ(columns.ShownKinds().size(), 18u);
    }
    // Chosen: the account first, the cost third; the other kinds keep their stored places among themselves.
    user.WriteInt("Joblog", "Item20Order", 0);
    user.WriteInt("Joblog", "Item21Order", 2);
    {
        ui::CColumnSettingDlg columns;
        columns.Create();
        ASSERT_GE(columns.ShownKinds().size(), 3u);
        EXPECT_EQ(columns.ShownKinds()[0], store::JobLogComputedColumns::kAccountId);
        EXPECT_EQ(columns.ShownKinds()[2], store::JobLogComputedColumns::kCostId);
        columns.accept(); // writes the same places back
        EXPECT_EQ(user.ReadInt("Joblog", "Item20Order", -1), 0);
        EXPECT_EQ(user.ReadInt("Joblog", "Item21Order", -1), 2);
        EXPECT_EQ(user.ReadInt("Joblog", "Item01Order", -1), 0);
        EXPECT_EQ(user.ReadInt("Joblog", "Item02Order", -1), 1);
    }

    ui::CJobLogDlg viewer;
    viewer.SetPrinterName("Printer A");
    ASSERT_TRUE(viewer.Create());
    ASSERT_TRUE(processEventsUntil([&] { return host.loads >= 2 && !viewer.IsLoading(); }));
    const auto column = [&](const std::string& heading) {
        const auto& headings = viewer.GetModel()->Table().Headings();
        return static_cast<int>(std::find(headings.begin(), headings.end(), heading) - headings.begin());
    };
    const auto& headings = viewer.GetModel()->Table().Headings();
    ASSERT_GE(headings.size(), 3u);
    EXPECT_EQ(headings[0], "Account");
    EXPECT_EQ(headings[2], "Cost");
    const auto costs = [&] {
        std::map<std::string, std::pair<std::string, std::string>> byDocument;
        const store::JobLogTable& table = viewer.GetModel()->Table();
        for (long row = 0; row < table.RowCount(); ++row)
            byDocument[std::string(table.Cell(row, column(Column(1))))] = {std::string(table.Cell(row, 0)),
                                                                           std::string(table.Cell(row, 2))};
        return byDocument;
    };
    const auto expectCosts = [&](const char* unit) {
        SCOPED_TRACE(unit);
        const auto shown = costs();
        ASSERT_EQ(shown.size(), kJobsA.size());
        for (const Job& job : kJobsA) {
            const auto cents = ExpectedCents(job);
            const std::string cost =
                cents ? Cents(*cents)
                : job.media != "Glossy"
                    ? ui::CTallywickUiApp::Text(71003).toStdString()  // media without a price
                    : ui::CTallywickUiApp::Text(71001).toStdString(); // an unknown ink amount
            EXPECT_EQ(shown.at(job.document).first, AccountOf(job)) << job.document;
            EXPECT_EQ(shown.at(job.document).second, cost) << job.document;
        }
    };
    expectCosts("millimetres");
    const std::string sizeInMillimetres(viewer.GetModel()->Table().Cell(0, column(Column(16))));

    // Inches change the sizes shown, never the costs.
    viewer.SetUnit(1);
    viewer.HandleMessage(ui::WindowMessages::kUnitChanged, 0, 0);
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.IsLoading(); }));
    EXPECT_NE(std::string(viewer.GetModel()->Table().Cell(0, column(Column(16)))), sizeInMillimetres);
    expectCosts("inches");

    // Save CSV carries the columns as shown.
    const std::string csv = Dir().file("viewer.csv");
    ui::FileDialog::SetNextFileName(QString::fromStdString(csv));
    viewer.SaveCsv();
    const auto rows = ReadCsvWithPython(csv);
    ASSERT_EQ(rows.size(), kJobsA.size() + 1);
    EXPECT_EQ(rows[0][0], "Account");
    EXPECT_EQ(rows[0][2], "Cost");
    const store::JobLogTable& table = viewer.GetModel()->Table();
    for (long row = 0; row < table.RowCount(); ++row) {
        EXPECT_EQ(rows[static_cast<size_t>(row) + 1][0], table.Cell(row, 0));
        EXPECT_EQ(rows[static_cast<size_t>(row) + 1][2], table.Cell(row, 2));
    }
}
