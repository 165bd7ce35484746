// The totals report without a desktop: `tallyctl report` run as a program on a copy of the installation,
// its PDF rendered by pdftoppm (its text and pictures read by pdftotext and pdfimages) and its CSV against
// `tallyctl totals` over the same dates and grouping; the mail handed to a sendmail of the test's own; the
// periods; the systemd units checked by systemd-analyze; and tallyctl itself free of Qt Widgets.
#include "MonitorFixture.h"

#include "accounting/AccountRules.h"
#include "accounting/PriceList.h"
#include "ChildProgram.h"
#include "CsvReadBack.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogSetup.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "tools/tallyctl/JobLogCatalog.h"
#include "tools/tallyctl/ReportMail.h"
#include "tools/tallyctl/TallyCtl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tallywick;
using namespace tallywick::test;
using testing::HasSubstr;

namespace
{

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncates any existing file; binary mode writes the text byte for byte, scripts included.
void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// tm_year counts from 1900 and tm_mon from 0, hence the corrections; localtime_r gives the local
// calendar day the report program would also see.
store::JobLogDate Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// The month before the one of date, as year and month.
std::pair<int, int> MonthBefore(int year, int month)
{
    // January wraps to December of the year before: year Y, month 1 gives Y-1 and 12.
    return month == 1 ? std::pair{year - 1, 12} : std::pair{year, month - 1};
}

// Any character outside the alphabet is skipped, so CRLF line breaks and '=' padding are ignored.
// Each digit adds 6 bits, and a byte is emitted once 8 are pending, so "TWFu" gives "Man"; fewer
// than 8 leftover bits are dropped.
std::string Base64Decode(const std::string& text)
{
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        if (digit < 0)
            continue;
        // Only the low bits that are still pending are ever read back, so bits shifted out of the
        // top of value do no harm.
        value = (value << 6) | static_cast<unsigned>(digit);
        if ((bits += 6) >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// Each test gets an installation with one Morvi 44 printer whose registered serial is MV1, plus
// the loaded model plugin that MakeLogs uses for column titles.
class ReportTest : public MonitorTest
{
protected:
    ReportTest()
    {
        WritePrinterTable({{"Morvi 44", "Morvi 44", "socket://127.0.0.1:9"}});
        WriteSetting("Settings/RegSetting.ini",
                     "[Setting]\nSetup=1\n\n[Morvi 44]\nWatchSetting=1\nSerialNo=MV1\n");
        std::string error;
        plugin = tools::ModelPlugin::Load("Morvi 44", &error);
        EXPECT_TRUE(plugin) << error;
    }

    // Column titles come from JobLogSetup by number, so the rows below name columns exactly as the
    // job log does.
    std::string Text(int n) { return store::JobLogSetup::Text(n); }

    // A Morvi log with jobs in the last month and the one before it (which a report of last month leaves
    // out), two media, documents for two accounts and one ink amount the printer could not tell.
    void MakeLogs()
    {
        const store::JobLogDate today = Today();
        const auto [lastYear, lastMonth] = MonthBefore(today.year, today.month);
        // Two steps back give the month that the last-month report must leave out.
        const auto [earlierYear, earlierMonth] = MonthBefore(lastYear, lastMonth);
        // The title of the plugin printer's first ink column, used both as a log column and as the
        // price entry's name.
        const std::string ink0 = store::JobLogColumnText::GetInkColumnTitle(plugin->Printer(), 0);
        for (const char* serial : {"MV1", "MV2"}) {
            store::CMainMDBFileAccess log("Morvi 44", serial);
            // CreateDatabase reports success as 1; the file it makes is then filled directly
            // through SQLite.
            ASSERT_EQ(log.CreateDatabase(plugin->Printer()), 1);
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(log.GetFilePath().c_str(), &db), SQLITE_OK);
            // All 40 inserts share one transaction, so each log is written in a single commit.
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < 40; ++i) {
                // Jobs with i divisible by 4 (0, 4, …, 36, ten of them) go to the earlier month,
                // so 30 of each log's 40 jobs fall in last month.
                const bool last = i % 4 != 0;
                char start[32], ink[16], size[32];
                // The format matches the range texts parsed in ReportPeriodTest. The day 1 + i %
                // 28 stays within 1 to 28, valid in every month; for example i = 29 gives day 2 at
                // 05:10:00.
                std::snprintf(start, sizeof start, "%02d/%02d/%02d %02d:10:00",
                              (last ? lastYear : earlierYear) % 100, last ? lastMonth : earlierMonth,
                              1 + i % 28, i % 24);
                // Job 9 gets "****", the ink amount the printer could not tell. Others follow the
                // pattern, for example i = 5 gives "5.65ml".
                std::snprintf(ink, sizeof ink, i == 9 ? "****" : "%d.%02dml", i % 7, (i * 13) % 100);
                // Widths and lengths grow with i, for example i = 0 gives "300 x 400 mm", so each
                // job has a different area to price.
                std::snprintf(size, sizeof size, "%d x %d mm", 300 + i * 10, 400 + i * 5);
                // i % 3 nonzero gives an acme document and zero gives a bolt one, and odd i use
                // Coated Paper while even i use Canvas. The same ink text fills both ink columns.
                const std::map<std::string, std::string> row = {
                    {Text(100001), std::to_string(i + 1)},
                    {Text(50017), start},
                    {Text(50018), start},
                    {Text(50009), (i % 3 ? "acme-poster-" : "bolt-banner-") + std::to_string(i)},
                    {Text(50019), "00:12:30"},
                    {Text(50022), i % 2 ? "Coated Paper" : "Canvas"},
                    {Text(50024), size},
                    {Text(50016), ink},
                    {ink0, ink}};
                std::string names, values;
                for (const auto& [name, value] : row) {
                    // Brackets keep titles that contain spaces valid as SQLite column names, and
                    // %Q quotes each value with its inner quotes doubled.
                    names += (names.empty() ? "[" : ", [") + name + "]";
                    char* quoted = sqlite3_mprintf("%Q", value.c_str());
                    values += (values.empty() ? "" : ", ") + std::string(quoted);
                    sqlite3_free(quoted);
                }
                const std::string sql = "INSERT INTO JobLog(" + names + ") VALUES (" + values + ")";
                ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                    << sqlite3_errmsg(db);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        // Ink is priced by area for this model only, Coated Paper by area, Canvas by length, and
        // every job carries a fee, so each grouping has costs to compare.
        accounting::PriceList prices;
        prices.currency = {"EUR", 2};
        using accounting::PriceKind;
        prices.entries.push_back(
            {PriceKind::Ink, "Morvi 44", ink0, accounting::MediaUnit::SquareMetre, 120000, "2000-01-01"});
        prices.entries.push_back({PriceKind::Media, "", "Coated Paper", accounting::MediaUnit::SquareMetre,
                                  2100000, "2000-01-01"});
        prices.entries.push_back(
            {PriceKind::Media, "", "Canvas", accounting::MediaUnit::LinearMetre, 9500000, "2000-01-01"});
        prices.entries.push_back(
            {PriceKind::JobFee, "", "", accounting::MediaUnit::SquareMetre, 500000, "2000-01-01"});
        // The patterns match the document names written above, so every job falls into exactly one
        // of the two accounts.
        accounting::AccountRules rules;
        rules.rules = {{accounting::JobField::Document, "acme-*", "Acme Signs"},
                       {accounting::JobField::Document, "bolt-*", "Bolt Events"}};
        std::string error;
        // Both files are saved inside the installation copy that tallyctl is pointed at through
        // --installation.
        ASSERT_TRUE(prices.Save(accounting::PriceList::PathIn(install.string()), &error)) << error;
        ASSERT_TRUE(rules.Save(accounting::AccountRules::PathIn(install.string()), &error)) << error;
    }

    // The built tallyctl run as a program, as a timer or a script runs it; its output in output.
    int RunTallyctl(std::vector<std::string> arguments, const ChildProgram::Environment& environment,
                    std::string* output)
    {
        // The binary and --installation go first, so every run reads this test's copy rather than
        // a real installation.
        arguments.insert(arguments.begin(),
                         {(builtInstallation() / "tallyctl").string(), "--installation", install.string()});
        return ChildProgram::Run(arguments, environment, output, 60000);
    }

    std::unique_ptr<tools::ModelPlugin> plugin;
};

// The cases check months across a year boundary and February in a leap year. This-month covers the
// whole month, explicit ranges end at 23:59:59, and reversed, out-of-range, one-digit-month,
// unknown and open-ended periods are refused, as is last-month on the final day given.
TEST(ReportPeriodTest, PeriodsAreWholeMonthsOrTheDatesGiven)
{
    struct Case {
        const char* text;
        store::JobLogDate today;
        bool valid;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {"last-month", {2026, 12, 17}, true, "26/11/01 00:00:00", "26/11/30 23:59:59"},
        {"last-month", {2026, 1, 1}, true, "25/12/01 00:00:00", "25/12/31 23:59:59"},
        {"last-month", {2024, 3, 31}, true, "24/02/01 00:00:00", "24/02/29 23:59:59"},
        {"this-month", {2026, 2, 3}, true, "26/02/01 00:00:00", "26/02/28 23:59:59"},
        {"2025-04", {2026, 12, 17}, true, "25/04/01 00:00:00", "25/04/30 23:59:59"},
        {"2026-11-03..2026-11-20", {2026, 12, 17}, true, "26/11/03 00:00:00", "26/11/20 23:59:59"},
        {"2026-11-20..2026-11-03", {2026, 12, 17}, false, "", ""},
        {"2026-13", {2026, 12, 17}, false, "", ""},
        {"2026-1", {2026, 12, 17}, false, "", ""},
        {"last-week", {2026, 12, 17}, false, "", ""},
        {"2026-11-03..", {2026, 12, 17}, false, "", ""},
        {"last-month", {2000, 1, 5}, false, "", ""},
    };
    for (const Case& c : cases) {
        std::optional<store::JobLogDateRange> range;
        // The range is compared only for valid periods, and only when one was produced.
        EXPECT_EQ(tools::TallyCtl::ParsePeriod(c.text, c.today, &range), c.valid) << c.text;
        if (c.valid && range) {
            EXPECT_EQ(range->StartText(), c.start) << c.text;
            EXPECT_EQ(range->EndText(), c.end) << c.text;
        }
    }
}

// Only bare addresses separated by commas with no blanks pass; a line break that would start a Bcc
// header, a display name, a blank, a trailing comma or an empty string are all refused.
TEST(ReportMailTest, RecipientsCannotAddHeaders)
{
    EXPECT_TRUE(tools::ReportMail::ValidRecipients("office@example.org"));
    EXPECT_TRUE(tools::ReportMail::ValidRecipients("office@example.org,boss@example.org"));
    for (const char* bad : {"", "office", "@example.org", "office@", "a@b@c", "office@example.org,",
                            "office@example.org\r\nBcc: all@example.org", "office@example.org\nBcc:x@y",
                            "Office <office@example.org>", "office @example.org"})
        EXPECT_FALSE(tools::ReportMail::ValidRecipients(bad)) << bad;
}

// The report's CSV is the window's; its figures equal those of `tallyctl totals` over the same month and
// grouping, the month before stays out, and the PDF renders to pages with something drawn on them.
TEST_F(ReportTest, ThePdfRendersAndTheTotalsEqualTallyctlTotals)
{
    if (!ChildProgram::OnPath("pdftoppm"))
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed: scripts/install-deps.sh installs it";
    MakeLogs();
    const store::JobLogDate today = Today();
    // The same month the report's last-month covers; its last day below comes from the parsed
    // range, so 28, 29, 30 or 31 come out right.
    const auto [year, month] = MonthBefore(today.year, today.month);
    std::optional<store::JobLogDateRange> range;
    ASSERT_TRUE(tools::TallyCtl::ParsePeriod("last-month", today, &range));
    char from[40], to[40];
    std::snprintf(from, sizeof from, "%04d-%02d-01", year, month);
    std::snprintf(to, sizeof to, "%04d-%02d-%02d", year, month, range->End().day);

    struct Group {
        const char* name;
        const char* heading; // the window's heading of the group column
    };
    // The report's headings are capitalised while totals names its columns with the group's own
    // word, so each group carries both.
    for (const Group group :
         {Group{"printer", "Printer"}, Group{"account", "Account"}, Group{"media", "Media"}}) {
        SCOPED_TRACE(group.name);
        const fs::path pdf = dir.path() / (std::string(group.name) + ".pdf");
        const fs::path csv = dir.path() / (std::string(group.name) + ".csv");
        std::string output;
        // Run from another folder, as a timer runs it.
        ASSERT_EQ(RunTallyctl({"report", "--period", "last-month", "--group", group.name, "--pdf",
                               pdf.string(), "--csv", csv.string()},
                              {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}}, &output),
                  0)
            << output;

        std::string totalsOut;
        ASSERT_EQ(RunTallyctl({"totals", "--group", group.name, "--from", from, "--to", to, "--format", "csv",
                               "--raw-csv"},
                              {}, &totalsOut),
                  0)
            << totalsOut;
        // Standard output and error share the file: keep the CSV lines (they hold commas).
        const fs::path totalsCsv = dir.path() / "totals.csv";
        std::string kept;
        std::istringstream lines(totalsOut);
        // Lines starting with "tallyctl:" are the program's own messages; everything else is CSV.
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("tallyctl:", 0) != 0)
                kept += line + "\n";
        WriteFile(totalsCsv, kept);

        const auto report = ReadCsvWithPython(csv.string());
        const auto totals = ReadCsvWithPython(totalsCsv.string());
        // The report needs at least a heading, one group row and the Total line, and totals needs
        // a heading and one row.
        ASSERT_GE(report.size(), 3u);
        ASSERT_GE(totals.size(), 2u);
        const auto column = [](const std::vector<std::string>& headings, const std::string& name) {
            const auto at = std::find(headings.begin(), headings.end(), name);
            EXPECT_NE(at, headings.end()) << name;
            return static_cast<size_t>(at - headings.begin());
        };
        const size_t rPeriod = column(report[0], "Period"), rGroup = column(report[0], group.heading),
                     rJobs = column(report[0], "Jobs"), rNotCosted = column(report[0], "Not costed"),
                     rCost = column(report[0], "Cost (EUR)");
        const size_t tPeriod = column(totals[0], "period"), tGroup = column(totals[0], group.name),
                     tJobs = column(totals[0], "jobs"), tNotCosted = column(totals[0], "not costed"),
                     tCost = column(totals[0], "cost (EUR)");
        // Rows are keyed by period and group, so row order does not matter; each key holds jobs,
        // not costed and cost.
        std::map<std::pair<std::string, std::string>, std::vector<std::string>> fromReport, fromTotals;
        for (size_t i = 1; i < report.size(); ++i) {
            // The Total line is left out, since totals would have to hold the same line for the
            // maps to be equal.
            if (report[i][rPeriod] == "Total")
                continue;
            // Every report row must be labelled with the month as YYYY-MM, the first seven
            // characters of from.
            EXPECT_EQ(report[i][rPeriod], std::string(from).substr(0, 7));
            fromReport[{report[i][rPeriod], report[i][rGroup]}] = {report[i][rJobs], report[i][rNotCosted],
                                                                   report[i][rCost]};
        }
        for (size_t i = 1; i < totals.size(); ++i)
            fromTotals[{totals[i][tPeriod], totals[i][tGroup]}] = {totals[i][tJobs], totals[i][tNotCosted],
                                                                   totals[i][tCost]};
        EXPECT_EQ(fromReport, fromTotals);
        // 30 of each log's 40 jobs are in the month; the Total line says so.
        EXPECT_EQ(report.back()[rPeriod], "Total");
        // 30 jobs in the month from each of the two logs make 60.
        EXPECT_EQ(report.back()[rJobs], "60");

        // The PDF holds the table: every group and the Total line's cost as text (a narrow cell wraps its
        // text, so blanks and line ends are left out on both sides).
        std::string pdfText;
        ASSERT_EQ(ChildProgram::Run({"pdftotext", "-raw", pdf.string(), "-"}, {}, &pdfText), 0);
        // isspace gets an unsigned char so that bytes above 127 are valid arguments.
        const auto squeezed = [](std::string text) {
            text.erase(
                std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
                text.end());
            return text;
        };
        const std::string pdfTextSqueezed = squeezed(pdfText);
        for (const auto& [key, figures] : fromReport)
            EXPECT_THAT(pdfTextSqueezed, HasSubstr(squeezed(key.second))) << pdfText;
        // The Total line as the window shows it: the cost right after the grouping columns, then the jobs.
        EXPECT_THAT(pdfTextSqueezed, HasSubstr(squeezed("Total" + report.back()[rCost] + report.back()[rJobs])))
            << pdfText;
        EXPECT_THAT(pdfTextSqueezed, HasSubstr(report.back()[rCost])) << pdfText;
        // Both charts are drawn into it as pictures.
        std::string images;
        ASSERT_EQ(ChildProgram::Run({"pdfimages", "-list", pdf.string()}, {}, &images), 0);
        // pdfimages -list prints two heading lines and then one line per image, so at least four
        // lines means at least two pictures.
        EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 2 + 2) << images; // two heading lines

        // Rendered: at least one page, and a page with a good share of dark pixels (text, table lines, bars).
        const fs::path pages = dir.path() / (std::string(group.name) + "-page");
        // A low resolution in grayscale keeps the files small; each page becomes a PGM file whose
        // name starts with the prefix matched below.
        ASSERT_EQ(ChildProgram::Run({"pdftoppm", "-r", "40", "-gray", pdf.string(), pages.string()}, {}), 0);
        int rendered = 0;
        double darkest = 0;
        for (const auto& item : fs::directory_iterator(dir.path())) {
            const std::string name = item.path().filename().string();
            if (name.rfind(std::string(group.name) + "-page", 0) != 0)
                continue;
            ++rendered;
            // Binary PGM: "P5\n<w> <h>\n255\n" then a byte per pixel.
            std::istringstream image(ReadFile(item.path()));
            std::string magic;
            int width = 0, height = 0, maximum = 0;
            // After the header, get() takes the single whitespace byte before the pixels. One byte
            // per pixel is assumed, which holds for a maximum of 255.
            image >> magic >> width >> height >> maximum;
            image.get();
            ASSERT_EQ(magic, "P5");
            std::string pixels(static_cast<size_t>(width * height), '\0');
            image.read(pixels.data(), static_cast<std::streamsize>(pixels.size()));
            // Pixels below mid-grey count as dark, and the best page must have more than 1 % of
            // them.
            const auto dark = std::count_if(pixels.begin(), pixels.end(),
                                            [](char p) { return static_cast<unsigned char>(p) < 128; });
            darkest = std::max(darkest, static_cast<double>(dark) / static_cast<double>(pixels.size()));
        }
        EXPECT_GE(rendered, 1);
        EXPECT_GT(darkest, 0.01);
    }
}

// With a recipient the report's files go to the mail program as one message (sendmail -t reads the
// recipients from it); without one nothing is run; an address with a line break is refused before anything
// is written.
TEST_F(ReportTest, MailCarriesThePdfOnlyWhenARecipientIsConfigured)
{
    MakeLogs();
    const fs::path sendmail = dir.path() / "fake-sendmail";
    const fs::path message = dir.path() / "message.eml";
    const fs::path arguments = dir.path() / "arguments";
    // The fake mail program records its arguments in one file and the message it reads on standard
    // input in another.
    WriteFile(sendmail,
              "#!/bin/sh\necho \"$@\" > '" + arguments.string() + "'\ncat > '" + message.string() + "'\n");
    ::chmod(sendmail.c_str(), 0700);
    const fs::path folder = dir.path() / "reports" / "monthly";
    const ChildProgram::Environment base = {{"TALLYWICK_SENDMAIL", sendmail.string()},
                                            {"TALLYWICK_REPORT_MAIL", std::nullopt}};
    std::string output;

    // With the recipient variable unset, the files appear under their period names in a folder
    // that did not exist before, and no mail is written.
    ASSERT_EQ(RunTallyctl({"report", "--period", "2020-01", "--folder", folder.string()}, base, &output), 0)
        << output;
    EXPECT_TRUE(fs::exists(folder / "totals-2020-01.pdf"));
    EXPECT_TRUE(fs::exists(folder / "totals-2020-01.csv"));
    EXPECT_FALSE(fs::exists(message)) << "mailed without a recipient";

    ChildProgram::Environment bad = base;
    // A recipient with a line break gives status 2 before any file is written, and nothing is
    // mailed.
    bad["TALLYWICK_REPORT_MAIL"] = "office@example.org\nBcc: everyone@example.org";
    EXPECT_EQ(RunTallyctl({"report", "--period", "2020-02", "--folder", folder.string()}, bad, &output), 2);
    EXPECT_FALSE(fs::exists(folder / "totals-2020-02.pdf"));
    EXPECT_FALSE(fs::exists(message));

    const store::JobLogDate today = Today();
    const auto [year, month] = MonthBefore(today.year, today.month);
    char label[40];
    std::snprintf(label, sizeof label, "%04d-%02d", year, month);
    ChildProgram::Environment configured = base;
    configured["TALLYWICK_REPORT_MAIL"] = "office@example.org,boss@example.org";
    ASSERT_EQ(
        RunTallyctl({"report", "--period", "last-month", "--group", "account", "--folder", folder.string()},
                    configured, &output),
        0)
        << output;
    const fs::path pdf = folder / (std::string("totals-") + label + ".pdf");
    ASSERT_TRUE(fs::exists(pdf));
    // -t takes the recipients from the message's headers, and -oi keeps a line holding a single
    // dot from ending the message.
    EXPECT_EQ(ReadFile(arguments), "-t -oi\n");
    const std::string mail = ReadFile(message);
    // Header lines end in CRLF, and the To line carries both addresses exactly as configured.
    EXPECT_THAT(mail, HasSubstr("To: office@example.org,boss@example.org\r\n"));
    EXPECT_THAT(mail, HasSubstr(std::string("Subject: Tallywick totals ") + label + "\r\n"));
    EXPECT_EQ(mail.find("Bcc:"), std::string::npos);
    // The PDF part, decoded, is the file written.
    const std::string header = std::string("filename=\"totals-") + label + ".pdf\"";
    const size_t part = mail.find(header);
    ASSERT_NE(part, std::string::npos) << mail.substr(0, 2000);
    // The attachment's body starts after the blank line that follows its headers and ends at the
    // next boundary line.
    const size_t body = mail.find("\r\n\r\n", part) + 4;
    const size_t end = mail.find("\r\n--", body);
    ASSERT_NE(end, std::string::npos);
    const std::string attached = Base64Decode(mail.substr(body, end - body));
    EXPECT_EQ(attached, ReadFile(pdf));
    EXPECT_EQ(attached.substr(0, 5), "%PDF-");

    // A mail program that fails makes the run fail, the files still written.
    WriteFile(sendmail, "#!/bin/sh\ncat > /dev/null\nexit 75\n");
    EXPECT_EQ(
        RunTallyctl({"report", "--period", "2020-03", "--folder", folder.string()}, configured, &output), 1);
    EXPECT_THAT(output, HasSubstr("cannot mail the report"));
    EXPECT_TRUE(fs::exists(folder / "totals-2020-03.pdf"));
}

TEST_F(ReportTest, BadReportArgumentsGiveOneLineAndStatusTwo)
{
    // The lists cover no output named, an unknown period, a period together with --from, an
    // unknown grouping, and --folder together with --pdf; each must give status 2 and exactly one
    // line.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"report"},
             {"report", "--period", "yesterday", "--csv", "x.csv"},
             {"report", "--period", "2026-01", "--from", "2026-01-01", "--csv", "x"},
             {"report", "--group", "colour", "--csv", "x.csv"},
             {"report", "--folder", "d", "--pdf", "x.pdf"}}) {
        std::string output;
        EXPECT_EQ(RunTallyctl(arguments, {}, &output), 2) << arguments.back();
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

// A copy of tallyctl outside the installation finds the installation's tallywick-report; with none at all it
// still writes the CSV and says why there is no PDF.
TEST_F(ReportTest, ACopyOfTallyctlElsewhereUsesTheInstallationsReportProgram)
{
    MakeLogs();
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(builtInstallation() / "tallyctl", elsewhere / "tallyctl");
    // The copy is made executable for its owner so it can be run from outside the installation.
    fs::permissions(elsewhere / "tallyctl", fs::perms::owner_all);
    const auto run = [&](const std::vector<std::string>& arguments, std::string* output) {
        std::vector<std::string> all = {(elsewhere / "tallyctl").string(), "--installation",
                                        install.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ChildProgram::Run(all, {}, output, 60000);
    };
    std::string output;
    const fs::path pdf = dir.path() / "copy.pdf";
    ASSERT_EQ(run({"report", "--period", "last-month", "--pdf", pdf.string()}, &output), 0) << output;
    EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");

    // Without tallywick-report in the installation, a PDF request fails with 1, names that program
    // and leaves no file, while a CSV-only report still succeeds and ends in its Total line.
    fs::remove(install / "tallywick-report");
    const fs::path lonely = dir.path() / "lonely.pdf";
    EXPECT_EQ(run({"report", "--period", "last-month", "--pdf", lonely.string()}, &output), 1);
    EXPECT_THAT(output, HasSubstr("the PDF report is drawn by tallywick-report"));
    EXPECT_FALSE(fs::exists(lonely));
    const fs::path csv = dir.path() / "lonely.csv";
    ASSERT_EQ(run({"report", "--period", "last-month", "--csv", csv.string()}, &output), 0) << output;
    EXPECT_THAT(ReadFile(csv), HasSubstr("Total,"));
}

// tallyctl links no Qt Widgets; the report program beside it does the drawing.
TEST(ReportProgramTest, TallyctlLinksNoQtWidgets)
{
    std::string tallyctl, report;
    // ldd lists the shared libraries each program loads. Requiring Widgets in the report program
    // shows that the absence check on tallyctl is not passing vacuously.
    ASSERT_EQ(ChildProgram::Run({"ldd", (builtInstallation() / "tallyctl").string()}, {}, &tallyctl), 0);
    ASSERT_EQ(ChildProgram::Run({"ldd", (builtInstallation() / "tallywick-report").string()}, {}, &report),
              0);
    EXPECT_EQ(tallyctl.find("libQt6Widgets"), std::string::npos) << tallyctl;
    EXPECT_EQ(tallyctl.find("libQt6Gui"), std::string::npos) << tallyctl;
    EXPECT_NE(report.find("libQt6Widgets"), std::string::npos) << report;
}

// The staged units as systemd reads them: the user pair with a user manager's view, the system pair as the
// system's; the timer fires on the first of each month at 06:00. A unit whose program is missing is refused,
// so the check can fail.
TEST(ReportUnitsTest, SystemdAnalyzeVerifiesTheStagedUnits)
{
    if (!ChildProgram::OnPath("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed (package systemd)";
    // A private runtime folder with mode 0700 gives systemd-analyze --user a user manager's view
    // without using the caller's own session.
    TempDir runtime;
    ::chmod(runtime.path().c_str(), 0700);
    const ChildProgram::Environment environment = {{"XDG_RUNTIME_DIR", runtime.path().string()}};
    const fs::path units = builtInstallation() / "systemd";
    std::string output;
    EXPECT_EQ(ChildProgram::Run({"systemd-analyze", "--user", "verify",
                                 (units / "tallywick-report.service").string(),
                                 (units / "tallywick-report.timer").string()},
                                environment, &output),
              0)
        << output;
    EXPECT_EQ(
        ChildProgram::Run({"systemd-analyze", "verify", (units / "system/tallywick-report.service").string(),
                           (units / "system/tallywick-report.timer").string()},
                          environment, &output),
        0)
        << output;

    for (const fs::path& timer :
         {units / "tallywick-report.timer", units / "system/tallywick-report.timer"}) {
        const std::string text = ReadFile(timer);
        std::smatch found;
        // The schedule is taken from each timer file; Persistent=true must be there too.
        ASSERT_TRUE(std::regex_search(text, found, std::regex("OnCalendar=([^\n]+)"))) << timer;
        EXPECT_THAT(text, HasSubstr("Persistent=true"));
        // With three iterations, the output's Next elapse line and its Iter. lines each carry a
        // date and a time.
        ASSERT_EQ(ChildProgram::Run({"systemd-analyze", "calendar", "--iterations=3", found[1].str()},
                                    environment, &output),
                  0)
            << output;
        int elapses = 0;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            std::smatch when;
            if (std::regex_search(line, when,
                                  std::regex("(Next elapse|Iter\\. #\\d+): \\w+ (\\d{4}-\\d{2}-\\d{2}) "
                                             "(\\d{2}:\\d{2}:\\d{2})"))) {
                // Characters from position 8 of YYYY-MM-DD are the day, which must be 01, with the
                // time at 06:00:00.
                EXPECT_EQ(when[2].str().substr(8), "01") << line;
                EXPECT_EQ(when[3].str(), "06:00:00") << line;
                ++elapses;
            }
        }
        // Exactly three matched lines show that the regular expression read every elapse that was
        // printed.
        EXPECT_EQ(elapses, 3) << output;
    }

    // The same unit naming a program that is not there.
    TempDir copy;
    std::string service = ReadFile(units / "system/tallywick-report.service");
    const size_t at = service.find("ExecStart=");
    ASSERT_NE(at, std::string::npos);
    // Inserting after the 10 characters of "ExecStart=" puts /nowhere in front of the program's
    // path, which must make verify fail and name that path.
    service.insert(at + 10, "/nowhere");
    WriteFile(copy.path() / "tallywick-report.service", service);
    EXPECT_NE(
        ChildProgram::Run({"systemd-analyze", "verify", (copy.path() / "tallywick-report.service").string()},
                          environment, &output),
        0);
    EXPECT_THAT(output, HasSubstr("/nowhere"));
}

} // namespace
