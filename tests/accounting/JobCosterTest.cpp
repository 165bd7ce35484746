// A job's cost from its stored row, checked against the test's own exact computation from the quantities and
// the prices that hold on the job's day: dated prices, a model's own price over the all-models one, what
// makes a job not costed, the paper of several copies, inch texts, rounding once per job half away from
// zero, and the zone's offset a clock reading is written with.
#include "ExactFraction.h"
#include "FakePlugin.h"
#include "ScopedEnv.h"
#include "TestPrices.h"

#include "accounting/CivilDays.h"
#include "accounting/JobCoster.h"
#include "accounting/LocalClock.h"
#include "store/SizeConversion.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace tallywick::accounting;
using tallywick::test::ExactFraction;

namespace
{

class JobCosterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        tallywick::test::UseFakeCatalogue();
        std::string error;
        ASSERT_TRUE(prices.FromText(tallywick::test::kTestPrices, &error)) << error;
    }

    // A stored row in the coster's column order.
    struct Row {
        const char* start = "24/03/14 10:00:00";
        const char* end = "24/03/14 10:30:00";
        const char* printTime = "00:30:00";
        const char* inks[4] = {"0.00ml", "0.00ml", "0.00ml", "0.00ml"};
        const char* size = "610 x 1000 mm";
        const char* copies = "1";
        const char* media = "Paper";
        const char* total = "-"; // the printer's total of every ink
    };
    static std::vector<std::string_view> Cells(const Row& row)
    {
        std::vector<std::string_view> cells = {"doc",         "user",     "pc",      row.start, row.end,
                                               row.printTime, row.copies, row.media, row.size,  row.total};
        for (const char* ink : row.inks)
            cells.emplace_back(ink);
        return cells;
    }

    PriceList prices;
    AccountRules rules;
    tallywick::store::JobLogPrinter printer =
        tallywick::test::FakePrinter({1, 2, 3, 7, 7, 7, 7, 8, 9, 10, 11, 13, 14, 16, 17});
};

TEST_F(JobCosterTest, ReadsTheColumnsItNeedsByTheirStoredNames)
{
    const JobCoster coster(prices, rules, "Morvi 44", printer);
    EXPECT_EQ(coster.Columns(),
              (std::vector<std::string>{"T50009", "T50010", "T50011", "Start", "End", "T50019", "T50021",
                                        "T50022", "T50024", "T50016", "Ink C", "Ink M", "Ink Y", "Ink K"}));
}

TEST_F(JobCosterTest, CostsEqualTheSumOfQuantitiesTimesThePricesOfTheDay)
{
    // The prices that hold for each job, read off the list above by hand; nullptr: none needed.
    struct Case {
        const char* what;
        const char* model;
        Row row;
        const char* inkPrice[4];
        const char* mediaPrice;
        bool perMetre;
        const char* fee;
        int64_t seconds;
    };
    const Case cases[] = {
        {"the day before the cyan price changes; Morvi's own magenta price",
         "Morvi 44",
         {.inks = {"12.34ml", "1.00ml", "0.00ml", "0.00ml"}, .copies = "2"},
         {"0.10", "0.2", nullptr, nullptr},
         "2.50",
         false,
         "0.50",
         1800},
        {"the day the cyan price changes",
         "Morvi 44",
         {.start = "24/03/15 10:00:00",
          .end = "24/03/15 10:30:00",
          .inks = {"12.34ml", "1.00ml", "0.00ml", "0.00ml"},
          .copies = "2"},
         {"0.12", "0.2", nullptr, nullptr},
         "2.50",
         false,
         "0.50",
         1800},
        {"another model pays the all-models magenta price",
         "Lusen 24",
         {.inks = {"0.00ml", "3.33ml", "7.77ml", "0.00ml"}},
         {nullptr, "0.9", "0.085", nullptr},
         "2.50",
         false,
         "0.50",
         1800},
        {"banner by the metre of length, all models' price in January",
         "Morvi 44",
         {.start = "24/01/31 23:00:00",
          .end = "24/02/01 00:15:00",
          .printTime = "01:15:00",
          .size = "2500 x 914 mm",
          .copies = "3",
          .media = "Banner"},
         {nullptr, nullptr, nullptr, nullptr},
         "1.10",
         true,
         "0.50",
         4500},
        {"banner in February: Morvi's own price",
         "Morvi 44",
         {.start = "24/02/01 00:00:00",
          .end = "24/02/01 00:00:07",
          .printTime = "00:00:07",
          .size = "2500 x 914 mm",
          .media = "Banner"},
         {nullptr, nullptr, nullptr, nullptr},
         "1.30",
         true,
         "0.50",
         7},
        {"banner in February on another model: all models' price",
         "Lusen 24",
         {.start = "24/02/01 00:00:00",
          .end = "24/02/01 00:00:07",
          .printTime = "00:00:07",
          .size = "2500 x 914 mm",
          .media = "Banner"},
         {nullptr, nullptr, nullptr, nullptr},
         "1.10",
         true,
         "0.50",
         7},
        {"Morvi's own fee from April",
         "Morvi 44",
         {.start = "24/04/02 09:00:00", .end = "24/04/02 09:01:00", .printTime = "00:01:00"},
         {nullptr, nullptr, nullptr, nullptr},
         "2.50",
         false,
         "0.75",
         60},
        {"25 hours: the times tell what the print time text drops",
         "Morvi 44",
         {.start = "24/03/01 20:00:00", .end = "24/03/02 21:00:00", .printTime = "01:00:00"},
         {nullptr, nullptr, nullptr, nullptr},
         "2.50",
         false,
         "0.50",
         90000},
        {"an end that is no time: the print time text",
         "Morvi 44",
         {.end = "-", .printTime = "00:10:00"},
         {nullptr, nullptr, nullptr, nullptr},
         "2.50",
         false,
         "0.50",
         600},
        {"copies the plug-in could not tell count once",
         "Morvi 44",
         {.copies = "-"},
         {nullptr, nullptr, nullptr, nullptr},
         "2.50",
         false,
         "0.50",
         1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JobCoster coster(prices, rules, c.model, printer);
        const JobCost cost = coster.Cost(Cells(c.row));
        ASSERT_TRUE(cost.costed) << static_cast<int>(cost.reason);

        // The exact cost, worked out here with fractions from the texts.
        ExactFraction ink;
        for (int k = 0; k < 4; ++k) {
            std::string amount = c.row.inks[k];
            amount.resize(amount.size() - 2); // "ml"
            if (c.inkPrice[k])
                ink = ink + ExactFraction::Of(amount) * ExactFraction::Of(c.inkPrice[k]);
            else
                ASSERT_EQ(amount, "0.00");
        }
        int length = 0, width = 0;
        ASSERT_EQ(std::sscanf(c.row.size, "%d x %d", &length, &width), 2);
        const int copies = std::string(c.row.copies) == "-" ? 1 : std::atoi(c.row.copies);
        const ExactFraction metres = ExactFraction::Whole(length) / ExactFraction::Whole(1000);
        const ExactFraction paper = c.perMetre
                                        ? metres * ExactFraction::Whole(copies)
                                        : metres * ExactFraction::Whole(width) / ExactFraction::Whole(1000) *
                                              ExactFraction::Whole(copies);
        const ExactFraction media = paper * ExactFraction::Of(c.mediaPrice);
        const ExactFraction time =
            ExactFraction::Whole(c.seconds) / ExactFraction::Whole(3600) * ExactFraction::Of("3");
        const ExactFraction waste = (ink + media) * ExactFraction::Of("0.05");
        const ExactFraction total = ink + media + time + ExactFraction::Of(c.fee) + waste;
        EXPECT_EQ(cost.total, total.Round(2));
        EXPECT_EQ(cost.ink, ink.Round(2));
        EXPECT_EQ(cost.media, media.Round(2));
        EXPECT_EQ(cost.time, time.Round(2));
        EXPECT_EQ(cost.fee, ExactFraction::Of(c.fee).Round(2));
        EXPECT_EQ(cost.waste, waste.Round(2));
    }
    // One worked by hand, so that the fractions above are not the only witness: 12.34 ml at 0.10 and 1 ml at
    // 0.20 (1.434), 2 x 0.61 m2 at 2.50 (3.05), half an hour at 3.00 (1.50), the fee (0.50), 5 % of 4.484
    // (0.2242): 6.7082, so 6.71.
    EXPECT_EQ(JobCoster(prices, rules, "Morvi 44", printer).Cost(Cells(cases[0].row)).total, 671);
}

TEST_F(JobCosterTest, JobsThatCannotBeCostedSayWhyAndCostNothing)
{
    const std::string inches = tallywick::store::SizeConversion::ConvertSize("610 x 1000 mm", 16, "in");
    struct Case {
        const char* what;
        Row row;
        NotCostedReason reason;
    } cases[] = {
        {"an ink the printer could not measure, and a total that is no number",
         {.inks = {"****", "1.00ml", "0.00ml", "0.00ml"}},
         NotCostedReason::InkUnknown},
        {"two inks the printer could not measure that used something between them",
         {.inks = {"****", "1.00ml", "****", "0.00ml"}, .total = "3.00ml"},
         NotCostedReason::InkUnknown},
        {"a total below the inks it counts",
         {.inks = {"****", "1.00ml", "0.00ml", "0.00ml"}, .total = "0.50ml"},
         NotCostedReason::InkUnknown},
        {"an ink amount that is no number",
         {.inks = {"0.00ml", "-", "0.00ml", "0.00ml"}},
         NotCostedReason::InkUnknown},
        {"an ink used that has no price",
         {.inks = {"0.00ml", "0.00ml", "0.00ml", "0.01ml"}},
         NotCostedReason::InkNoPrice},
        {"a media without a price", {.media = "Canvas"}, NotCostedReason::MediaNoPrice},
        {"a media the plug-in could not name", {.media = "-"}, NotCostedReason::MediaNoPrice},
        {"before the first price of the media",
         {.start = "23/12/31 10:00:00", .end = "23/12/31 10:30:00"},
         NotCostedReason::MediaNoPrice},
        {"before the first price of an ink used",
         {.start = "23/12/31 10:00:00", .inks = {"1.00ml", "0.00ml", "0.00ml", "0.00ml"}},
         NotCostedReason::InkNoPrice},
        {"a start without a date", {.start = "00/00/00 00:00:00"}, NotCostedReason::NoDate},
        {"a paper size the plug-in could not tell", {.size = "-"}, NotCostedReason::PaperUnknown},
        {"a paper size in inches, as the viewer shows it in feet mode",
         {.size = inches.c_str()},
         NotCostedReason::PaperUnknown},
        {"an hourly price and no print time",
         {.end = "24/03/14 10:00:00", .printTime = "--:--:--"},
         NotCostedReason::TimeUnknown},
    };
    const JobCoster coster(prices, rules, "Morvi 44", printer);
    for (const Case& c : cases) {
        const JobCost cost = coster.Cost(Cells(c.row));
        EXPECT_FALSE(cost.costed) << c.what;
        EXPECT_EQ(cost.reason, c.reason) << c.what;
        EXPECT_EQ(cost.total, 0) << c.what;
    }
    // The printer's total settles flagged inks where it leaves no choice: one flagged ink used the
    // difference, several flagged inks with nothing left over used nothing. The cost is then that of the
    // plain amounts.
    struct Settled {
        Row flagged;
        Row plain;
    } settled[] = {
        {{.inks = {"****", "1.00ml", "0.00ml", "0.00ml"}, .total = "13.34ml"},
         {.inks = {"12.34ml", "1.00ml", "0.00ml", "0.00ml"}}},
        {{.inks = {"****", "1.00ml", "****", "****"}, .total = "1.00ml"},
         {.inks = {"0.00ml", "1.00ml", "0.00ml", "0.00ml"}}},
    };
    for (const Settled& s : settled) {
        const JobCost flagged = coster.Cost(Cells(s.flagged));
        ASSERT_TRUE(flagged.costed) << s.flagged.total;
        EXPECT_EQ(flagged.ink, coster.Cost(Cells(s.plain)).ink) << s.flagged.total;
        EXPECT_GT(flagged.ink, 0);
        EXPECT_EQ(coster.Usage(Cells(s.flagged)).ink, coster.Usage(Cells(s.plain)).ink);
    }

    // The same job with its stored size is costed: the inch text is refused, never read as 24 x 39 mm.
    EXPECT_TRUE(coster.Cost(Cells({})).costed);
    EXPECT_NE(inches.find(" in"), std::string::npos) << inches;

    // Without an hourly price a job without a print time is costed all the same.
    PriceList noHour = prices;
    std::erase_if(noHour.entries, [](const PriceEntry& e) { return e.kind == PriceKind::Hour; });
    EXPECT_TRUE(JobCoster(noHour, rules, "Morvi 44", printer)
                    .Cost(Cells({.end = "24/03/14 10:00:00", .printTime = "--:--:--"}))
                    .costed);
    // An absurd price is refused rather than overflowing.
    PriceList absurd;
    absurd.entries.push_back(
        {PriceKind::Media, "", "Paper", MediaUnit::SquareMetre, 900000000000000000, "2024-01-01"});
    const JobCost huge = JobCoster(absurd, rules, "Morvi 44", printer)
                             .Cost(Cells({.size = "65535 x 65535 mm", .copies = "65535"}));
    EXPECT_FALSE(huge.costed);
    EXPECT_EQ(huge.reason, NotCostedReason::TooLarge);
}

TEST_F(JobCosterTest, RoundsOncePerJobHalfAwayFromZero)
{
    struct Case {
        int decimals;
        const char* size; // media "R" at mediaPrice per m2
        const char* mediaPrice;
        const char* ink; // Ink C at 0.5 per ml
        int64_t total;
    } cases[] = {
        {2, "5 x 1000 mm", "1", "0.00ml", 1},     // 0.005 -> 0.01
        {2, "15 x 1000 mm", "1", "0.00ml", 2},    // 0.015 -> 0.02
        {2, "25 x 1000 mm", "1", "0.00ml", 3},    // 0.025 -> 0.03, not to the even 0.02
        {2, "1 x 4999 mm", "1", "0.00ml", 0},     // 0.004999 -> 0.00
        {2, "5 x 1000 mm", "1", "0.01ml", 1},     // 0.005 + 0.005 = 0.01: rounded once, not 0.01 + 0.01
        {0, "500 x 1000 mm", "1", "0.00ml", 1},   // 0.5 -> 1
        {0, "2500 x 1000 mm", "1", "0.00ml", 3},  // 2.5 -> 3
        {0, "2499 x 1000 mm", "1", "0.00ml", 2},  // 2.499 -> 2
        {3, "1 x 5 mm", "100", "0.00ml", 1},      // 0.0005 -> 0.001
        {4, "1 x 1 mm", "0.000001", "0.00ml", 0}, // 1e-12 -> 0.0000
    };
    for (const Case& c : cases) {
        PriceList list;
        list.currency = {"XXX", c.decimals};
        std::string error;
        ASSERT_TRUE(list.FromText(std::string("currency = XXX | ") + std::to_string(c.decimals) +
                                      "\nmedia = * | R | m2 | " + c.mediaPrice + " | 2024-01-01\n" +
                                      "ink = * | Ink C | 0.5 | 2024-01-01\n",
                                  &error))
            << error;
        const JobCost cost =
            JobCoster(list, rules, "Morvi 44", printer)
                .Cost(Cells({.inks = {c.ink, "0.00ml", "0.00ml", "0.00ml"}, .size = c.size, .media = "R"}));
        ASSERT_TRUE(cost.costed) << c.size;
        EXPECT_EQ(cost.total, c.total) << c.size << " " << c.ink << " decimals " << c.decimals;
    }
}

TEST(JobCosterTimes, ReadsStoredTimesAndDates)
{
    EXPECT_EQ(JobCoster::DateOf("24/02/29 10:00:00"), 20240229);
    EXPECT_EQ(JobCoster::DateOf("23/02/29 10:00:00"), 0);
    EXPECT_EQ(JobCoster::DateOf("24/13/01 10:00:00"), 0);
    EXPECT_EQ(JobCoster::SecondsBetween("23/12/31 23:59:50", "24/01/01 00:00:10"), 20);
    EXPECT_EQ(JobCoster::SecondsBetween("24/01/01 00:00:10", "24/01/01 00:00:10"), -1);
    EXPECT_EQ(JobCoster::Seconds("123:04:05"), 123 * 3600 + 245);
    EXPECT_EQ(JobCoster::Seconds("--:--:--"), -1);
    EXPECT_EQ(JobCoster::Seconds("01:60:00"), -1);
}

// Stored times are the printer's clock readings. Where that clock follows the zone's changes of the clock, a
// job across one lasts what it really lasted, not the difference of the readings; in the repeated hour the
// shortest span that fits is taken; a reading the zone's clock never shows means the printer's clock does not
// follow the zone, and the readings' difference holds.
TEST(JobCosterTimes, PrintSecondsFollowTheZonesChangesOfTheClock)
{
    struct Case {
        const char* zone;
        const char* start;
        const char* end;
        int64_t seconds;
    } cases[] = {
        // Berlin: on 31 March 2024 02:00 becomes 03:00; on 27 October 2024 03:00 becomes 02:00.
        {"Europe/Berlin", "24/03/31 01:30:00", "24/03/31 03:30:00", 3600},
        {"Europe/Berlin", "24/03/30 22:00:00", "24/03/31 04:00:00", 5 * 3600},
        {"Europe/Berlin", "24/10/27 01:30:00", "24/10/27 03:30:00", 3 * 3600},
        {"Europe/Berlin", "24/10/26 22:00:00", "24/10/27 04:00:00", 7 * 3600},
        {"Europe/Berlin", "24/10/27 02:50:00", "24/10/27 02:10:00", 20 * 60}, // on through the repeated hour
        {"Europe/Berlin", "24/10/27 02:10:00", "24/10/27 02:50:00", 40 * 60},
        {"Europe/Berlin", "24/10/27 03:10:00", "24/10/27 02:50:00", -1},
        {"Europe/Berlin", "24/03/31 02:30:00", "24/03/31 03:30:00", 3600}, // 02:30 is never shown that day
        {"Europe/Berlin", "24/07/01 10:00:00", "24/07/01 11:00:05", 3605},
        {"America/New_York", "24/03/10 01:30:00", "24/03/10 03:30:00", 3600},
        {"America/New_York", "24/11/03 00:30:00", "24/11/03 02:30:00", 3 * 3600},
        {"UTC", "24/03/31 01:30:00", "24/03/31 03:30:00", 2 * 3600},
        {"UTC", "24/10/27 02:50:00", "24/10/27 02:10:00", -1},
    };
    for (const Case& c : cases) {
        tallywick::test::ScopedEnv zone("TZ", std::string(c.zone));
        EXPECT_EQ(JobCoster::SecondsBetween(c.start, c.end), c.seconds) << c.zone << " " << c.start << " " << c.end;
    }
    tzset();
}

// The offset a reading is written with in ISO 8601: the zone's at that moment; in the repeated hour that of
// the earlier instant; in the skipped hour the one in force before the clock went forward.
TEST(LocalClock, OffsetOfAReading)
{
    struct Case {
        const char* zone;
        int y, m, d, h, mi;
        int64_t offset;
    } cases[] = {
        {"Europe/Berlin", 2024, 1, 15, 12, 0, 3600},  {"Europe/Berlin", 2024, 7, 1, 12, 0, 7200},
        {"Europe/Berlin", 2024, 10, 27, 2, 30, 7200}, // repeated: the first 02:30 was still summer time
        {"Europe/Berlin", 2024, 10, 27, 3, 0, 3600},  {"Europe/Berlin", 2024, 3, 31, 2, 30, 3600}, // skipped
        {"Europe/Berlin", 2024, 3, 31, 3, 0, 7200},   {"America/New_York", 2024, 1, 15, 8, 0, -5 * 3600},
        {"Asia/Kolkata", 2024, 6, 1, 0, 0, 19800},    {"UTC", 2024, 7, 1, 12, 0, 0},
    };
    for (const Case& c : cases) {
        tallywick::test::ScopedEnv zone("TZ", std::string(c.zone));
        const int64_t wall =
            static_cast<int64_t>(DaysFromCivil(c.y, c.m, c.d)) * 86400 + c.h * 3600 + c.mi * 60;
        EXPECT_EQ(LocalClock::Offset(wall), c.offset) << c.zone << " " << c.m << "/" << c.d << " " << c.h;
    }
    tzset();
}

} // namespace
