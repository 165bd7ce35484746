// Money texts, the price list and account rules files: formats, errors with their line, CSV import and
// export, and the first matching account rule.
#include "accounting/AccountRules.h"
#include "accounting/Money.h"
#include "accounting/PriceList.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tallywick::accounting;
using tallywick::test::TempDir;

namespace
{

TEST(Money, FormatsExactlyTheCurrencysDecimals)
{
    struct Case {
        int64_t minor;
        int decimals;
        const char* text;
    } cases[] = {
        {123450, 2, "1234.50"},
        {-123450, 2, "-1234.50"},
        {5, 2, "0.05"},
        {-5, 2, "-0.05"},
        {0, 2, "0.00"},
        {1234, 0, "1234"},
        {7, 3, "0.007"},
        {123456789, 4, "12345.6789"},
        {std::numeric_limits<int64_t>::min(), 0, "-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatMoney(c.minor, {"EUR", c.decimals}), c.text) << c.minor;
    EXPECT_EQ(FormatPrice(85000), "0.085");
    EXPECT_EQ(FormatPrice(4200000), "4.20");
    EXPECT_EQ(FormatPrice(1), "0.000001");
}

TEST(Money, ReadsDecimalTextsExactly)
{
    struct Case {
        const char* text;
        int places;
        bool ok;
        int64_t value;
    } cases[] = {
        {"12", 6, true, 12000000},
        {"0.085", 6, true, 85000},
        {" 4.20 ", 6, true, 4200000},
        {"-0.5", 2, true, -50},
        {".5", 2, true, 50},
        {"3.", 2, true, 300},
        {"0.1234567", 6, false, 0},
        {"1.2.3", 6, false, 0},
        {"", 6, false, 0},
        {"abc", 6, false, 0},
        {"1,5", 6, false, 0},
        {"12 34", 6, false, 0},
        {"9223372036854", 6, true, 9223372036854000000},
        {"9223372036855", 6, false, 0},
        // A binary double would make 0.1 + 0.2 a hair off; here 0.3 is 300000 millionths, no more.
        {"0.3", 6, true, 300000},
    };
    for (const Case& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(ParseDecimal(c.text, c.places, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // With a rest: "12.34ml" is 1234 hundredths followed by the unit.
    int64_t value = 0;
    std::string_view rest;
    ASSERT_TRUE(ParseDecimal("12.34ml", 2, &value, &rest));
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(rest, "ml");
    EXPECT_FALSE(ParseDecimal("****", 2, &value, &rest));
}

const char* const kPriceFile = "# prices of the shop\n"
                               "currency = JPY | 0\n"
                               "\n"
                               "ink = Morvi 44 | Cyan | 0.085 | 2024-01-01\n"
                               "INK = * | Cyan | 0.1 | 2023-06-30\n"
                               "  ; an indented comment\n"
                               "media = * | Glossy Photo | m2 | 420 | 2024-01-01\n"
                               "media = Lusen 24 | Banner | m | 110.5 | 2024-02-29\n"
                               "fee = * | 50 | 2024-01-01\n"
                               "hour = Morvi 44 | 300 | 2024-01-01\n"
                               "waste = * | 5.5 | 2024-01-01\n";

TEST(PriceListFile, ReadsEveryKindAndWritesWhatItReads)
{
    PriceList list;
    std::string error;
    ASSERT_TRUE(list.FromText(kPriceFile, &error)) << error;
    EXPECT_EQ(list.currency.code, "JPY");
    EXPECT_EQ(list.currency.decimals, 0);
    const std::vector<PriceEntry> expected = {
        {PriceKind::Ink, "Morvi 44", "Cyan", MediaUnit::SquareMetre, 85000, "2024-01-01"},
        {PriceKind::Ink, "", "Cyan", MediaUnit::SquareMetre, 100000, "2023-06-30"},
        {PriceKind::Media, "", "Glossy Photo", MediaUnit::SquareMetre, 420000000, "2024-01-01"},
        {PriceKind::Media, "Lusen 24", "Banner", MediaUnit::LinearMetre, 110500000, "2024-02-29"},
        {PriceKind::JobFee, "", "", MediaUnit::SquareMetre, 50000000, "2024-01-01"},
        {PriceKind::Hour, "Morvi 44", "", MediaUnit::SquareMetre, 300000000, "2024-01-01"},
        {PriceKind::Waste, "", "", MediaUnit::SquareMetre, 5500000, "2024-01-01"},
    };
    EXPECT_EQ(list.entries, expected);

    // Saved and loaded again: the same list; a missing file is an empty list.
    TempDir dir;
    ASSERT_TRUE(list.Save(dir.file("PriceList.txt"), &error)) << error;
    PriceList again;
    ASSERT_TRUE(again.Load(dir.file("PriceList.txt"), &error)) << error;
    EXPECT_EQ(again.entries, expected);
    EXPECT_EQ(again.currency.code, "JPY");
    PriceList missing;
    ASSERT_TRUE(missing.Load(dir.file("none.txt"), &error));
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(PriceList::PathIn("/opt/tw"), "/opt/tw/Settings/PriceList.txt");
}

// Saving the price list (and the account rules, the same writer) treats the file as any saved file: a new one
// gets what the umask allows, an existing one keeps whom it was shared with, and a link stays a link with the
// file it names written.
TEST(PriceListFile, SavingKeepsPermissionsAndLinksAndHonoursTheUmask)
{
    PriceList list;
    std::string error;
    ASSERT_TRUE(list.FromText(kPriceFile, &error)) << error;
    TempDir dir;
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 01000000u;
    };

    const mode_t oldMask = ::umask(027);
    const bool fresh = list.Save(dir.file("new.txt"), &error);
    ::umask(oldMask);
    ASSERT_TRUE(fresh) << error;
    EXPECT_EQ(modeOf(dir.file("new.txt")), 0640u) << "a new file: what the umask allows";

    tallywick::test::writeFile(dir.file("private.txt"), "currency = JPY | 0\n");
    ASSERT_EQ(::chmod(dir.file("private.txt").c_str(), 0600), 0);
    ASSERT_TRUE(list.Save(dir.file("private.txt"), &error)) << error;
    EXPECT_EQ(modeOf(dir.file("private.txt")), 0600u) << "an existing file keeps its permissions";

    tallywick::test::writeFile(dir.file("kept/PriceList.txt"), "currency = JPY | 0\n");
    ASSERT_EQ(::chmod(dir.file("kept/PriceList.txt").c_str(), 0664), 0);
    std::filesystem::create_directories(dir.file("Settings"));
    std::filesystem::create_symlink("../kept/PriceList.txt", dir.file("Settings/PriceList.txt"));
    ASSERT_TRUE(list.Save(dir.file("Settings/PriceList.txt"), &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("Settings/PriceList.txt"))) << "the link stays";
    EXPECT_EQ(modeOf(dir.file("kept/PriceList.txt")), 0664u);
    PriceList again;
    ASSERT_TRUE(again.Load(dir.file("kept/PriceList.txt"), &error)) << error;
    EXPECT_EQ(again.entries, list.entries) << "the file the link names was written";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("Settings")),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left beside the link";
}

TEST(PriceListFile, ReportsTheLineOfEveryKindOfError)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"ink = * | Cyan | 0.1 | 2024-01-01\nthis line has no equals\n", "line 2: expected \"key = value\""},
        {"\n\npaper = * | 1 | 2024-01-01\n",
         "line 3: \"paper\" is none of currency, ink, media, fee, hour, waste"},
        {"ink = * | Cyan | 0,1 | 2024-01-01\n",
         "line 1: price \"0,1\" is not a number with at most 6 decimals"},
        {"ink = * | Cyan | 0.0000001 | 2024-01-01\n",
         "line 1: price \"0.0000001\" is not a number with at most 6 decimals"},
        {"ink = * | Cyan | -1 | 2024-01-01\n", "line 1: a price cannot be negative"},
        {"fee = * | 1 | 2024-02-30\n",
         "line 1: date \"2024-02-30\" is not a day written YYYY-MM-DD from 2000 to 2099"},
        {"fee = * | 1 | 24-02-01\n",
         "line 1: date \"24-02-01\" is not a day written YYYY-MM-DD from 2000 to 2099"},
        {"media = * | Canvas | cm | 1 | 2024-01-01\n", "line 1: unit \"cm\" is neither m2 nor m"},
        {"media = * | Canvas | 1 | 2024-01-01\n",
         "line 1: a media price has 5 fields separated by '|', not 4"},
        {"ink = * |  | 1 | 2024-01-01\n", "line 1: an ink price needs a name"},
        {"currency = EUR | 5\n", "line 1: expected \"currency = <code> | <decimals 0 to 4>\""},
        {"fee = * | 1 | 2024-01-01\nfee = * | 2 | 2024-01-01\n",
         "line 2: a second fee price for the same model from 2024-01-01"},
    };
    for (const Case& c : cases) {
        PriceList list;
        list.entries.push_back({PriceKind::JobFee, "", "", MediaUnit::SquareMetre, 1, "2020-01-01"});
        std::string error;
        EXPECT_FALSE(list.FromText(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(list.entries.size(), 1u) << "a failed read changes nothing";
    }
    // The file's path comes first when a file is read.
    TempDir dir;
    tallywick::test::writeFile(dir.file("p.txt"), "fee = * | x | 2024-01-01\n");
    PriceList list;
    std::string error;
    EXPECT_FALSE(list.Load(dir.file("p.txt"), &error));
    EXPECT_EQ(error, dir.file("p.txt") + ": line 1: price \"x\" is not a number with at most 6 decimals");
}

TEST(PriceListCsv, ExportAndImportGiveTheSameList)
{
    PriceList list;
    std::string error;
    ASSERT_TRUE(list.FromText(kPriceFile, &error)) << error;
    // Names a spreadsheet would quote.
    list.entries.push_back(
        {PriceKind::Media, "", "Matte, \"heavy\"", MediaUnit::SquareMetre, 1, "2024-05-01"});
    TempDir dir;
    ASSERT_TRUE(list.ExportCsv(dir.file("prices.csv"), &error)) << error;
    const std::string csv = tallywick::test::readFile(dir.file("prices.csv"));
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), "kind,model,name,unit,price,valid_from\r\n");
    EXPECT_NE(csv.find("media,Lusen 24,Banner,m,110.50,2024-02-29\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\"Matte, \"\"heavy\"\"\""), std::string::npos) << csv;

    PriceList imported;
    imported.currency = list.currency;
    ASSERT_TRUE(imported.ImportCsv(dir.file("prices.csv"), &error)) << error;
    EXPECT_EQ(imported.entries, list.entries);

    // A spreadsheet's own file: byte order mark, empty model for every model, blank lines, bare line feeds.
    tallywick::test::writeFile(dir.file("sheet.csv"), "\xEF\xBB\xBFkind,model,name,unit,price,valid_from\n"
                                                      "fee,,,,0.5,2024-01-01\n\n"
                                                      "ink,Morvi 44,Cyan,,0.085,2024-01-01\n");
    ASSERT_TRUE(imported.ImportCsv(dir.file("sheet.csv"), &error)) << error;
    ASSERT_EQ(imported.entries.size(), 2u);
    EXPECT_EQ(imported.entries[0].model, "");
    EXPECT_EQ(imported.entries[1].price, 85000);

    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"kind,model\n", "line 1: expected the header \"kind,model,name,unit,price,valid_from\""},
        {"kind,model,name,unit,price,valid_from\nfee,,,,1,2024-01-01\n\nink,*,Cyan,,1\n",
         "line 4: expected 6 fields, found 5"},
        {"kind,model,name,unit,price,valid_from\nfee,,,m2,1,2024-01-01\n",
         "line 2: only a media price has a unit"},
        {"kind,model,name,unit,price,valid_from\n\"ink\n\",*,C,,1,2024-01-01\nfee,*,,,x,2024-01-01\n",
         "line 2: \"ink\n\" is none of ink, media, fee, hour, waste"},
        {"kind,model,name,unit,price,valid_from\nfee,*,,,\"1,2024-01-01\n",
         "line 2: a quoted field is not closed"},
    };
    for (const Case& c : cases) {
        tallywick::test::writeFile(dir.file("bad.csv"), c.text);
        PriceList bad;
        EXPECT_FALSE(bad.ImportCsv(dir.file("bad.csv"), &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The window saves only what the file's reader takes back: a second price for the same thing on the same day
// (a new row is dated today) is refused by Save as Load would refuse it, and the file stays as it was.
TEST(PriceListFile, SaveRefusesWhatLoadWouldRefuse)
{
    PriceList list;
    list.entries = {{PriceKind::Media, "", "Glossy", MediaUnit::SquareMetre, 1000000, "2024-01-01"},
                    {PriceKind::JobFee, "", "", MediaUnit::SquareMetre, 500000, "2024-01-01"},
                    {PriceKind::Media, "", "Glossy", MediaUnit::LinearMetre, 2000000, "2024-01-01"}};
    size_t at = 9, first = 9;
    EXPECT_EQ(PriceList::CheckList(list.entries, &at, &first),
              "a second media price for the same name and model from 2024-01-01");
    EXPECT_EQ(at, 2u);
    EXPECT_EQ(first, 0u);
    TempDir dir;
    const std::string path = dir.file("PriceList.txt");
    tallywick::test::writeFile(path, "fee = * | 1 | 2023-01-01\n");
    std::string error;
    EXPECT_FALSE(list.Save(path, &error));
    EXPECT_EQ(error, "a second media price for the same name and model from 2024-01-01");
    EXPECT_EQ(tallywick::test::readFile(path), "fee = * | 1 | 2023-01-01\n");

    // Another day, or another model, is another price: saved and read back.
    list.entries[2].validFrom = "2024-02-01";
    EXPECT_EQ(PriceList::CheckList(list.entries, &at, &first), "");
    ASSERT_TRUE(list.Save(path, &error)) << error;
    PriceList again;
    ASSERT_TRUE(again.Load(path, &error)) << error;
    EXPECT_EQ(again.entries, list.entries);

    // Any other fault is the entry's own.
    list.entries[1].validFrom = "2024-02-30";
    EXPECT_NE(PriceList::CheckList(list.entries, &at, &first), "");
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(first, 1u);
}

// A media name a spreadsheet would run is marked in the exported CSV and comes back unmarked on import.
TEST(PriceListCsv, NamesASpreadsheetWouldRunAreMarkedAndReadBackAsTheyWere)
{
    PriceList list;
    list.entries = {{PriceKind::Media, "", "=1+1", MediaUnit::SquareMetre, 1000000, "2024-01-01"},
                    {PriceKind::Media, "-Banner", "@Roll", MediaUnit::LinearMetre, 2000000, "2024-01-01"},
                    {PriceKind::Media, "", "'=kept", MediaUnit::SquareMetre, 3000000, "2024-01-01"}};
    TempDir dir;
    std::string error;
    ASSERT_TRUE(list.ExportCsv(dir.file("prices.csv"), &error)) << error;
    const std::string csv = tallywick::test::readFile(dir.file("prices.csv"));
    EXPECT_NE(csv.find("media,*,'=1+1,m2,1.00,2024-01-01\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("media,'-Banner,'@Roll,m,2.00,2024-01-01\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("media,*,''=kept,m2,3.00,2024-01-01\r\n"), std::string::npos) << csv;
    PriceList imported;
    ASSERT_TRUE(imported.ImportCsv(dir.file("prices.csv"), &error)) << error;
    EXPECT_EQ(imported.entries, list.entries);
}

// Under a sanitizer the child keeps the parent's huge reserved address space and maps more as it goes
// (ThreadSanitizer its trace parts), so a cap on the address space would fail the child at random. GCC names
// the sanitizers in macros; clang 14 only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALLYWICK_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TALLYWICK_TEST_SANITIZED 1
#endif
#endif
#ifndef TALLYWICK_TEST_SANITIZED
#define TALLYWICK_TEST_SANITIZED 0
#endif

// Runs read in a child process and gives its exit status: 0 when it refused, 1 when it read, -1 when it had
// not ended after 10 s (it is then killed), so that a reader waiting on a FIFO or reading a device without end
// fails the test instead of hanging it or filling the memory.
int ReadInChild(const std::function<bool()>& read)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
#if !TALLYWICK_TEST_SANITIZED
        const rlimit memory{rlim_t{2} << 30, rlim_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ::_exit(read() ? 1 : 0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// The price list, the account rules and a CSV to import are read only when they are regular files of a sane
// size: a FIFO put in their place never holds the reader, a link to a device never fills its memory.
TEST(AccountingFiles, WhatIsNotARegularFileIsRefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("fifo"), zero = dir.file("zero"), folder = dir.file("folder"),
                      huge = dir.file("huge");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    std::filesystem::create_directory(folder);
    tallywick::test::writeFile(huge, "fee = * | 1 | 2024-01-01\n");
    std::filesystem::resize_file(huge, (16u << 20) + 1); // sparse: no disk taken
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo, "not a regular file"},
        {zero, "not a regular file"},
        {folder, "not a regular file"},
        {huge, "larger than 16777216 bytes"},
    };
    const std::function<bool(const std::string&, std::string*)> readers[] = {
        [](const std::string& path, std::string* error) { return PriceList().Load(path, error); },
        [](const std::string& path, std::string* error) { return AccountRules().Load(path, error); },
        [](const std::string& path, std::string* error) { return PriceList().ImportCsv(path, error); },
    };
    for (const Case& c : cases) {
        for (size_t r = 0; r < std::size(readers); ++r) {
            SCOPED_TRACE(c.path + " reader " + std::to_string(r));
            std::string error;
            ASSERT_EQ(ReadInChild([&] { return readers[r](c.path, &error); }), 0);
            // Safe in this process now that it refused there.
            EXPECT_FALSE(readers[r](c.path, &error));
            EXPECT_EQ(error, c.path + ": " + c.reason);
        }
    }
}

TEST(AccountRules, PatternsMatchTheWholeTextWithoutRegardToCase)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"*poster*", "Spring POSTER v2", true},
        {"poster", "poster v2", false},
        {"*", "", true},
        {"PC-?", "pc-7", true},
        {"PC-?", "PC-17", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"??", "\xE5\x9B\xB3\xE9\x9D\xA2", true}, // two Japanese characters
        {"?", "\xE5\x9B\xB3\xE9\x9D\xA2", false},
        {"*.pdf", "plan.PDF", true},
        {"*.pdf", "plan.pdf.txt", false},
        {"**x", "x", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccountRules::Matches(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(AccountRules, TheFirstRuleThatMatchesWins)
{
    AccountRules rules;
    std::string error;
    ASSERT_TRUE(rules.FromText("# customers\n"
                               "user = anna | Studio A\n"
                               "document = *invoice* | Finance\n"
                               "computer = PC-1? | Office\n"
                               "document = * | Walk-in\n",
                               &error))
        << error;
    struct Case {
        const char* document;
        const char* user;
        const char* computer;
        const char* account;
    } cases[] = {
        {"invoice 12", "ANNA", "PC-10", "Studio A"}, // the user rule comes first
        {"invoice 12", "bob", "PC-10", "Finance"},
        {"plan", "bob", "PC-10", "Office"},
        {"plan", "bob", "PC-100", "Walk-in"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.AccountOf(c.document, c.user, c.computer), c.account) << c.document;

    // Without the catch-all rule a job can match nothing: the account is empty, shown as "Unassigned".
    rules.rules.pop_back();
    EXPECT_EQ(rules.AccountOf("plan", "bob", "PC-100"), "");

    // Saved and read back in the same order.
    TempDir dir;
    ASSERT_TRUE(rules.Save(dir.file("AccountRules.txt"), &error)) << error;
    AccountRules again;
    ASSERT_TRUE(again.Load(dir.file("AccountRules.txt"), &error)) << error;
    EXPECT_EQ(again.rules, rules.rules);

    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"user = anna | A\nprinter = x | B\n", "line 2: \"printer\" is none of document, user, computer"},
        {"user = anna\n", "line 1: expected \"<field> = <pattern> | <account>\""},
        {"user = anna | \n", "line 1: a rule needs an account"},
        {"\nuser =  | A\n", "line 2: a rule needs a pattern"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(again.FromText(b.text, &error)) << b.text;
        EXPECT_EQ(error, b.error);
    }
    EXPECT_EQ(again.rules, rules.rules) << "a failed read changes nothing";
}

} // namespace

namespace
{

// The demo's price list prices every ink heading and every media name of the five families, in both
// languages, so that the demo's jobs are costed; its rules read.
TEST(DemoPriceList, CoversEveryInkAndMediaOfTheDemoPrinters)
{
    const std::filesystem::path install = tallywick::test::builtInstallation();
    PriceList list;
    AccountRules rules;
    std::string error;
    ASSERT_TRUE(list.Load((install / "demo/PriceList.txt").string(), &error)) << error;
    ASSERT_TRUE(rules.Load((install / "demo/AccountRules.txt").string(), &error)) << error;
    EXPECT_FALSE(rules.rules.empty());
    std::set<std::string> inks, media;
    for (const PriceEntry& e : list.entries)
        (e.kind == PriceKind::Ink ? inks : media).insert(e.name);

    // Ink headings: catalogue texts 30008 to 30018 in the English and the Japanese catalogue.
    const std::filesystem::path source = tallywick::test::testDataDir() / "../../install";
    for (const char* catalogue : {"Settings/Localize.ini", "ja/Localize.ini"}) {
        std::istringstream lines(tallywick::test::readFile(source / catalogue));
        int found = 0;
        for (std::string line; std::getline(lines, line);) {
            const int number = std::atoi(line.substr(0, 8).c_str());
            if (line.size() > 9 && line[8] == '=' && number >= 30008 && number <= 30018) {
                EXPECT_TRUE(inks.count(line.substr(9))) << catalogue << ": " << line;
                ++found;
            }
        }
        EXPECT_EQ(found, 11) << catalogue;
    }
    for (const char* family : {"Kavra", "Lusen", "Morvi", "Nesto", "Pirra"}) {
        std::istringstream lines(tallywick::test::readFile(install / "DLL" / family / "Media.ini"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("MediaID", 0) == 0) {
                EXPECT_TRUE(media.count(line.substr(line.find('=') + 1))) << family << ": " << line;
            }
    }
}

} // namespace
