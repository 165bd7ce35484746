// Totals with costs over a real job log of thousands of rows across four months, read through the driver
// manager and our driver, against the test's own exact computation of every job: a price change in the middle
// of a month, accounts by ordered rules, "****" amounts, inks and media without a price, copies, missed jobs,
// a date range, and the viewer's inch setting, which changes nothing.
#include "ExactFraction.h"
#include "FakePlugin.h"
#include "ScopedEnv.h"
#include "StoreTestSupport.h"
#include "TestPrices.h"

#include "accounting/CostTotals.h"
#include "app/CProfile.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogSetup.h"
#include "store/JobLogViewSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace tallywick;
using namespace tallywick::accounting;
using tallywick::test::ExactFraction;

namespace
{

const char* const kRules = "user = anna | Studio A\n"
                           "document = order-1 | Order One\n"
                           "computer = PC-3 | Office\n";

// One generated job, as the test knows it before it is stored.
struct Job {
    int number;
    std::string start, end, document, user, computer, media;
    int date; // yyyymmdd
    int64_t seconds;
    int inks[4];     // hundredths used
    bool flagged[4]; // stored as "****"; the stored total still counts them
    int length, width, copies;
};

class CostTotalsTest : public testing::Test, public test::StoreTestBase
{
protected:
    void SetUp() override
    {
        test::UseFakeCatalogue();
        fs::create_directories(dir.path() / "Joblog");
        CopyTemplate("Joblog/BASE.mdb");
        store::JobLogSetup::SetInstallationFolder(dir.path().string());
        store::DatabaseErrors::SetIgnoredStates({"23000"});
        RegisterDataSource();
        std::string error;
        ASSERT_TRUE(prices.FromText(test::kTestPrices, &error)) << error;
        ASSERT_TRUE(rules.FromText(kRules, &error)) << error;
    }
    void TearDown() override { store::JobLogSetup::SetInstallationFolder(""); }

    // 3,000 jobs from 1 January to the end of April 2024, one every 58 minutes or so.
    static std::vector<Job> MakeJobs()
    {
        static const char* const users[] = {"anna", "bob", "carl"};
        static const int widths[] = {610, 914, 1067};
        std::vector<Job> jobs;
        int number = 65000; // the numbers wrap at 65535 on the way
        for (int i = 0; i < 3000; ++i) {
            Job job;
            number = (number + 1 + (i % 500 == 499 ? 2 : 0)) % 65536; // now and then two jobs never collected
            job.number = number;
            const long startMinute = i * 58L + i % 7;
            job.seconds = 60 + (i * 37) % 3000;
            const auto stamp = [](long second, int* date) {
                // 2024 is a leap year; days of each month from January.
                static const int days[] = {31, 29, 31, 30, 31, 30};
                long day = second / 86400;
                int month = 0;
                while (day >= days[month])
                    day -= days[month++];
                char text[96];
                std::snprintf(text, sizeof text, "24/%02d/%02ld %02ld:%02ld:%02ld", month + 1, day + 1,
                              second / 3600 % 24, second / 60 % 60, second % 60);
                if (date)
                    *date = 20240000 + (month + 1) * 100 + static_cast<int>(day + 1);
                return std::string(text);
            };
            job.start = stamp(startMinute * 60, &job.date);
            job.end = stamp(startMinute * 60 + job.seconds, nullptr);
            job.document = "order-" + std::to_string(i % 5);
            job.user = users[i % 3];
            job.computer = "PC-" + std::to_string(i % 4);
            job.media = i % 50 == 0 ? "Canvas" : i % 2 ? "Paper" : "Banner";
            job.inks[0] = (i * 13) % 500;
            job.inks[1] = (i * 7) % 300;
            job.inks[2] = i % 11 == 0 ? 0 : (i * 3) % 200;
            job.inks[3] = i % 97 == 0 ? 5 : 0;
            // Now and then cyan is flagged, and every other time yellow with it.
            job.flagged[0] = i % 89 == 0;
            job.flagged[1] = false;
            job.flagged[2] = i % 89 == 0 && i % 178 != 0;
            job.flagged[3] = i % 13 == 0 && job.inks[3] == 0;
            job.length = 500 + i % 1500;
            job.width = widths[i % 3];
            job.copies = 1 + i % 3;
            jobs.push_back(job);
        }
        return jobs;
    }

    void Store(const std::vector<Job>& jobs)
    {
        {
            store::CMainMDBFileAccess log("Morvi 44", "SN1");
            ASSERT_EQ(log.CreateDatabase(printer), 1);
        }
        std::string sql = "BEGIN;";
        for (const Job& j : jobs) {
            char row[1024];
            const auto amount = [](int v) {
                return std::to_string(v / 100) + "." + (v % 100 < 10 ? "0" : "") + std::to_string(v % 100) +
                       "ml";
            };
            const auto ink = [&](int k) { return j.flagged[k] ? std::string("****") : amount(j.inks[k]); };
            std::snprintf(
                row, sizeof row,
                "INSERT INTO JobLog([Job No], [T50009], [T50010], [T50011], [Ink C], [Ink M], [Ink Y], "
                "[Ink K], [T50016], [Start], [End], [T50019], [T50021], [T50022], [T50024], [T50025]) "
                "VALUES ('%d', '%s', '%s', '%s', '%s', '%s', '%s', '%s', '%s', '%s', '%s', "
                "'%02lld:%02lld:%02lld', "
                "'%d', '%s', '%d x %d mm', '0 mm2');",
                j.number, j.document.c_str(), j.user.c_str(), j.computer.c_str(), ink(0).c_str(),
                ink(1).c_str(), ink(2).c_str(), ink(3).c_str(),
                amount(j.inks[0] + j.inks[1] + j.inks[2] + j.inks[3]).c_str(), j.start.c_str(), j.end.c_str(),
                static_cast<long long>(j.seconds / 3600), static_cast<long long>(j.seconds / 60 % 60),
                static_cast<long long>(j.seconds % 60), j.copies, j.media.c_str(), j.length, j.width);
            sql += row;
        }
        ASSERT_TRUE(Sqlite((dir.path() / "Joblog" / "Morvi 44_SN1.mdb").string(), sql + "COMMIT;"));
    }

    // What the totals must hold, worked out here job by job with the prices of each job's day as the list
    // above reads.
    static std::map<CostKey, CostRow> Expected(const std::vector<Job>& jobs, const std::string& from = "",
                                               const std::string& to = "~")
    {
        std::map<CostKey, CostRow> rows;
        for (const Job& j : jobs) {
            if (j.end < from || j.end > to)
                continue;
            const std::string account = j.user == "anna"          ? "Studio A"
                                        : j.document == "order-1" ? "Order One"
                                        : j.computer == "PC-3"    ? "Office"
                                                                  : "";
            CostRow& row = rows[{"2024-" + j.start.substr(3, 2), "Morvi 44", account, j.media}];
            ++row.jobs;
            row.areaMm2 += static_cast<int64_t>(j.length) * j.width * j.copies;
            row.printSeconds += j.seconds;
            const char* names[] = {"Ink C", "Ink M", "Ink Y", "Ink K"};
            // The stored total settles the flagged inks when one alone is flagged or they used nothing.
            int flagged = 0, hidden = 0;
            for (int k = 0; k < 4; ++k) {
                flagged += j.flagged[k];
                hidden += j.flagged[k] ? j.inks[k] : 0;
            }
            const bool settled = flagged <= 1 || hidden == 0;
            for (int k = 0; k < 4; ++k)
                row.ink[names[k]] += j.flagged[k] && !settled ? 0 : j.inks[k];
            row.totalInk += j.inks[0] + j.inks[1] + j.inks[2] + j.inks[3];
            if (!settled || j.inks[3] > 0 || j.media == "Canvas") {
                ++row.notCosted;
                ++row.reasons[!settled        ? NotCostedReason::InkUnknown
                              : j.inks[3] > 0 ? NotCostedReason::InkNoPrice
                                              : NotCostedReason::MediaNoPrice];
                continue;
            }
            const auto ml = [](int hundredths) {
                return ExactFraction::Whole(hundredths) / ExactFraction::Whole(100);
            };
            const ExactFraction ink =
                ml(j.inks[0]) * ExactFraction::Of(j.date >= 20240315 ? "0.12" : "0.10") +
                ml(j.inks[1]) * ExactFraction::Of("0.2") + ml(j.inks[2]) * ExactFraction::Of("0.085");
            const ExactFraction metres =
                ExactFraction::Whole(j.length * j.copies) / ExactFraction::Whole(1000);
            const ExactFraction media =
                j.media == "Paper" ? metres * ExactFraction::Whole(j.width) / ExactFraction::Whole(1000) *
                                         ExactFraction::Of("2.50")
                                   : metres * ExactFraction::Of(j.date >= 20240201 ? "1.30" : "1.10");
            const ExactFraction total = ink + media +
                                        ExactFraction::Whole(j.seconds) / ExactFraction::Whole(1200) +
                                        ExactFraction::Of(j.date >= 20240401 ? "0.75" : "0.50") +
                                        (ink + media) * ExactFraction::Of("0.05");
            row.cost += total.Round(2);
        }
        return rows;
    }

    static void ExpectSame(const std::map<CostKey, CostRow>& actual,
                           const std::map<CostKey, CostRow>& expected)
    {
        ASSERT_EQ(actual.size(), expected.size());
        for (const auto& [key, want] : expected) {
            SCOPED_TRACE(key.period + " / " + key.account + " / " + key.media);
            const auto found = actual.find(key);
            ASSERT_NE(found, actual.end());
            const CostRow& got = found->second;
            EXPECT_EQ(got.jobs, want.jobs);
            EXPECT_EQ(got.notCosted, want.notCosted);
            EXPECT_EQ(got.reasons, want.reasons);
            EXPECT_EQ(got.areaMm2, want.areaMm2);
            EXPECT_EQ(got.printSeconds, want.printSeconds);
            EXPECT_EQ(got.ink, want.ink);
            EXPECT_EQ(got.totalInk, want.totalInk);
            EXPECT_EQ(got.cost, want.cost);
        }
    }

    CostTotals Totals(const std::optional<store::JobLogDateRange>& range = std::nullopt)
    {
        CostTotals totals(prices, rules);
        store::CMainMDBFileAccess log("Morvi 44", "SN1");
        EXPECT_EQ(log.OpenDatabase(true), 1);
        std::string error;
        EXPECT_TRUE(totals.Add(log, printer, "Morvi 44", "Morvi 44", TotalsPeriod::Month, range, &error))
            << error;
        return totals;
    }

    PriceList prices;
    AccountRules rules;
    store::JobLogPrinter printer = test::FakePrinter({1, 2, 3, 7, 7, 7, 7, 8, 9, 10, 11, 13, 14, 16, 17});
};

TEST_F(CostTotalsTest, ThousandsOfJobsAcrossMonthsAddUpToTheirOwnCosts)
{
    const std::vector<Job> jobs = MakeJobs();
    Store(jobs);
    const CostTotals totals = Totals();
    const auto expected = Expected(jobs);
    ExpectSame(totals.Rows(), expected);
    // Every month and every kind of job is there, so the sums above cover what they claim.
    std::set<std::string> months;
    long notCosted = 0, costed = 0;
    for (const auto& [key, row] : expected) {
        months.insert(key.period);
        notCosted += row.notCosted;
        costed += row.jobs - row.notCosted;
    }
    EXPECT_EQ(months, (std::set<std::string>{"2024-01", "2024-02", "2024-03", "2024-04"}));
    EXPECT_GT(notCosted, 60);
    EXPECT_GT(costed, 2800);
    // Flagged inks: most are settled by the total and costed, a few are not.
    long flaggedJobs = 0, inkUnknown = 0;
    for (const Job& j : jobs)
        flaggedJobs += j.flagged[0] || j.flagged[2] || j.flagged[3];
    for (const auto& [key, row] : expected)
        inkUnknown +=
            row.reasons.count(NotCostedReason::InkUnknown) ? row.reasons.at(NotCostedReason::InkUnknown) : 0;
    EXPECT_GT(inkUnknown, 10);
    EXPECT_GT(flaggedJobs - inkUnknown, 200);

    // Grouped by account alone: the sums over printers and media; the four accounts and no more.
    std::map<std::string, int64_t> byAccount;
    for (const auto& [key, row] : expected)
        byAccount[key.account] += row.cost;
    const auto grouped = totals.Grouped(CostTotals::kAccount);
    std::map<std::string, int64_t> gotByAccount;
    for (const auto& [key, row] : grouped) {
        EXPECT_EQ(key.printer, "");
        EXPECT_EQ(key.media, "");
        gotByAccount[key.account] += row.cost;
    }
    EXPECT_EQ(gotByAccount, byAccount);
    EXPECT_EQ(byAccount.size(), 4u);

    // Missed jobs: two before each of jobs 499, 999, ... 2999, the wrap from 65535 to 0 counting as none.
    long missed = 0;
    for (const auto& [key, count] : totals.Missed()) {
        EXPECT_EQ(key.first, "Morvi 44");
        missed += count;
    }
    EXPECT_EQ(missed, 2 * 6);
    EXPECT_EQ(totals.MissedIn("2024-01"), 2); // job 499 starts on 21 January, job 999 on 10 February
}

TEST_F(CostTotalsTest, ADateRangeAndTheViewersInchSettingGiveTheSameCosts)
{
    const std::vector<Job> jobs = MakeJobs();
    Store(jobs);
    const std::optional<store::JobLogDateRange> range = store::JobLogDateRange({2024, 2, 10}, {2024, 3, 20});
    ExpectSame(Totals(range).Rows(), Expected(jobs, "24/02/10 00:00:00", "24/03/20 23:59:59"));

    // The viewer in feet mode shows sizes in inches; totals read the stored millimetres all the same.
    test::ScopedEnv hive("TALLYWICK_HKCU", dir.file("hkcu.ini"));
    app::CProfile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey).WriteInt("Joblog", "Unit", 1);
    ASSERT_EQ(store::JobLogViewSettings::Unit(), 1);
    ExpectSame(Totals().Rows(), Expected(jobs));
}

// A start time that is not real (second 60, hour 24) puts its own job under "unknown" and no other: neither
// the jobs of its day after it nor the job itself follow the day of a neighbour.
TEST_F(CostTotalsTest, AStartTimeThatIsNotRealCountsAloneAsUnknown)
{
    std::vector<Job> jobs = MakeJobs();
    jobs.resize(70); // 1 to 3 January
    std::map<std::string, long> expected;
    size_t lastOfSecond = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", jobs[i].date / 10000, jobs[i].date / 100 % 100,
                      jobs[i].date % 100);
        ++expected[day];
        if (jobs[i].date == 20240102)
            lastOfSecond = i;
    }
    ASSERT_EQ(expected.size(), 3u);
    // The first job of 1 January and the last one of 2 January, as the log returns them.
    jobs[0].start = "24/01/01 00:00:60";
    jobs[lastOfSecond].start = "24/01/02 24:00:00";
    --expected["2024-01-01"];
    --expected["2024-01-02"];
    expected["unknown"] = 2;
    Store(jobs);

    CostTotals totals(prices, rules);
    store::CMainMDBFileAccess log("Morvi 44", "SN1");
    ASSERT_EQ(log.OpenDatabase(true), 1);
    std::string error;
    ASSERT_TRUE(totals.Add(log, printer, "Morvi 44", "Morvi 44", TotalsPeriod::Day, std::nullopt, &error))
        << error;
    std::map<std::string, long> counted;
    long noDate = 0;
    for (const auto& [key, row] : totals.Rows()) {
        counted[key.period] += row.jobs;
        if (row.reasons.count(NotCostedReason::NoDate))
            noDate += row.reasons.at(NotCostedReason::NoDate);
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(noDate, 2);
}

TEST_F(CostTotalsTest, PeriodsAreDaysIsoWeeksOrMonthsOfTheStart)
{
    struct Case {
        const char* start;
        TotalsPeriod period;
        const char* key;
    } cases[] = {
        {"21/01/03 10:00:00", TotalsPeriod::Week, "2020-W53"},
        {"24/12/30 10:00:00", TotalsPeriod::Week, "2025-W01"},
        {"24/03/05 10:00:00", TotalsPeriod::Day, "2024-03-05"},
        {"24/03/05 10:00:00", TotalsPeriod::Month, "2024-03"},
        {"24/02/30 10:00:00", TotalsPeriod::Month, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CostTotals::PeriodOf(c.start, c.period), c.key) << c.start;
}

} // namespace
