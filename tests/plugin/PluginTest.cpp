// The six calls of each built model plug-in, checked through dlopen from a temporary installation. One table
// of cases serves every family; the families differ only in their FamilyCase row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugin/RecordBuilder.h"
#include "ScopedEnv.h"
#include "TestFiles.h"
#include "TestInstallation.h"

namespace tallywick::test {
namespace {

using plugin::RecordBuilder;

// Each family's values, with the byte positions written out as the family table of the record format gives
// them rather than computed from the ink count.
struct FamilyCase {
    // Family name passed to TestInstallation, printed by PrintTo and used by the instantiation's
    // name generator as the suffix of each test name, so it must stay a valid test-name
    // identifier.
    const char* name;
    // Ink count K, from which the fixture derives the record length and the column count: K = 9
    // gives 190 + 4 * 9 = 226 hex characters and 9 + 18 = 27 reported columns.
    int inks;
    // Catalogue numbers of each ink's heading in ink order; it must hold exactly inks entries,
    // since the heading test indexes it for every ink from 0 to K - 1.
    std::vector<int> inkHeadings;
    // Catalogue numbers expected in column 6 for code D 0x31 (index 0) and 0x51 (index 1); any
    // other code gives "Unknown".
    int column6Texts[2];
    // For Kavra, 74 + 2 * 9 = 92, the same L the damaged-record test computes; the paper width
    // word follows at L + 2.
    int paperLengthByte; // L
    // Six bytes in the order year, month, day, hour, minute, second; the end time's six bytes
    // follow at L + 10.
    int startByte;       // L + 4
    int codeDByte;       // L + 16
    int formByte;        // L + 17
    // The column-13 word written at divisorByte + 1 decodes so that 0x0102 shows as "258".
    int divisorByte;     // L + 18, then the column-13 number
    // Index into the hex text one past the record's last character: the record is firstFlagChar -
    // 1 characters long (Kavra: 226 = 190 + 4 * 9), so ink 0's two flag digits sit at
    // firstFlagChar - 1 and firstFlagChar, and only the second decides.
    int firstFlagChar;   // character tested for ink 0's flag
};

// clang-format off
const FamilyCase kFamilies[] = {
    {"Kavra", 9, {30010, 30012, 30015, 30009, 30008, 30011, 30017, 30018, 30016}, {30060, 30061},
     92, 96, 108, 109, 110, 227},
    {"Lusen", 5, {30011, 30010, 30008, 30012, 30009}, {30054, 30055},
     84, 88, 100, 101, 102, 211},
    {"Morvi", 11, {30010, 30013, 30012, 30015, 30009, 30008, 30011, 30017, 30014, 30018, 30016}, {30044, 30045},
     96, 100, 112, 113, 114, 235},
    {"Nesto", 11, {30010, 30013, 30012, 30015, 30009, 30008, 30011, 30017, 30014, 30018, 30016}, {30044, 30045},
     96, 100, 112, 113, 114, 235},
    {"Pirra", 9, {30010, 30012, 30015, 30009, 30008, 30011, 30017, 30018, 30016}, {30060, 30061},
     92, 96, 108, 109, 110, 227},
};
// clang-format on

void PrintTo(const FamilyCase& family, std::ostream* out)
{
    *out << family.name;
}

// Expected text of a catalogue entry, compared as "T" followed by the number, so T(30031) is
// "T30031"; the tests rely on the installation's catalogue holding that form for every number they
// use.
std::string T(int number)
{
    return "T" + std::to_string(number);
}
// An ink amount or total as the plug-in shows it: the digits followed by the installation's unit
// text, for example Amount("0.05") for five hundredths.
std::string Amount(const char* digits)
{
    return std::string(digits) + TestInstallation::kUnit;
}

// Runs once per FamilyCase row; SetUp builds and loads a new TestInstallation for every test.
class PluginTest : public ::testing::TestWithParam<FamilyCase>
{
protected:
    void SetUp() override
    {
        m_install = std::make_unique<TestInstallation>(Family().name);
        // A fatal assertion in SetUp skips the test body, so no test calls into a library that
        // failed to load.
        ASSERT_TRUE(m_install->Load());
    }

    const FamilyCase& Family() const { return GetParam(); }
    int K() const { return Family().inks; }
    // Hex characters per record, two per byte: the record's 95 + 2K bytes end with the column-13
    // word at L + 19 and L + 20, where L = 74 + 2K; K = 5 gives 210.
    int RecordChars() const { return 190 + 4 * K(); }
    // The count getColumnArray reports: six ids, one id 7 per ink and eleven more ids make K + 17
    // written entries, plus the trailing slot the plug-in leaves alone, K + 18 in all.
    int Columns() const { return K() + 18; }
    RecordBuilder Record() const { return RecordBuilder(K()); }
    plugin::PluginLibrary& Plugin() { return m_install->Plugin(); }
    // Text of one column or one ink for a record string, as the installation's helpers return it.
    std::string Column(const std::string& record, int id) { return m_install->Column(record, id); }
    std::string Ink(const std::string& record, int ink) { return m_install->Ink(record, ink); }

    // Held through a unique_ptr so the flat-layout test can release it before building its own
    // installation.
    std::unique_ptr<TestInstallation> m_install;
};

TEST_P(PluginTest, ReportsRecordLengthAndBuildsRequests)
{
    // Starts at -1, so a call that did not write the size is visible.
    int size = -1;
    // Returns 1, with the size set to the record's hex character count.
    EXPECT_EQ(Plugin().getJobRecodeSize(&size), 1);
    EXPECT_EQ(size, RecordChars());
    // A null out pointer is refused with 0.
    EXPECT_EQ(Plugin().getJobRecodeSize(nullptr), 0);

    struct Case {
        unsigned bufferSize;
        int recordIndex;
        int result;
        std::vector<unsigned char> bytes; // what the first five bytes hold afterwards
    };
    // Under five bytes the call fails and writes nothing; from five bytes up it writes exactly
    // five and returns 5. The fifth byte takes only the index's low byte (0x103 gives 0x03, -1
    // gives 0xFF), while the first four bytes are the same in every case.
    const Case cases[] = {
        {4, 3, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},       {0, 3, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {5, 3, 5, {0x6A, 0x69, 0x01, 0x00, 0x03}},       {5, 0, 5, {0x6A, 0x69, 0x01, 0x00, 0x00}},
        {512, 0x103, 5, {0x6A, 0x69, 0x01, 0x00, 0x03}}, {512, -1, 5, {0x6A, 0x69, 0x01, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE so bytes the call leaves alone are recognisable, including byte 5
        // checked below.
        std::vector<unsigned char> buffer(512, 0xEE);
        EXPECT_EQ(Plugin().addJobInfo(buffer.data(), c.bufferSize, c.recordIndex), c.result)
            << "size " << c.bufferSize << " index " << c.recordIndex;
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 5), c.bytes);
        EXPECT_EQ(buffer[5], 0xEE);
    }
    // A null buffer fails even with a large size.
    EXPECT_EQ(Plugin().addJobInfo(nullptr, 512, 0), 0);
}

TEST_P(PluginTest, ColumnArrayNeedsRoomForOneMoreThanItReports)
{
    std::vector<int> ids(60, -7);
    int count = -1;
    // Room for exactly the reported count is refused: the call returns 0 and leaves the count and
    // every entry untouched.
    EXPECT_EQ(Plugin().getColumnArray(ids.data(), Columns(), &count), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(ids, std::vector<int>(60, -7));

    // One slot more than the count is enough.
    ASSERT_EQ(Plugin().getColumnArray(ids.data(), Columns() + 1, &count), 1);
    EXPECT_EQ(count, Columns());
    std::vector<int> expected = {1, 2, 3, 4, 5, 6};
    expected.insert(expected.end(), static_cast<std::size_t>(K()), 7);
    // After the ink columns come 8 to 14, then 16, 17, 18 and finally 15, the order the plug-in
    // lists them in.
    for (int id : {8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 15})
        expected.push_back(id);
    expected.push_back(-7); // position N - 1 is left as the caller set it
    // The comparison covers Columns() entries, whose last is the untouched -7; the next check
    // shows the extra slot at index Columns() is untouched as well.
    EXPECT_EQ(std::vector<int>(ids.begin(), ids.begin() + Columns()), expected);
    EXPECT_EQ(ids[static_cast<std::size_t>(Columns())], -7);

    // The program's own call: 50 zeroed entries.
    int table[50] = {};
    // 50 entries are enough for every family: the largest, K = 11, needs 29 + 1.
    ASSERT_EQ(Plugin().getColumnArray(table, 50, &count), 1);
    // The entry the plug-in skips keeps the caller's zero.
    EXPECT_EQ(table[Columns() - 1], 0);

    // A null array or a null count pointer fails.
    EXPECT_EQ(Plugin().getColumnArray(nullptr, 50, &count), 0);
    EXPECT_EQ(Plugin().getColumnArray(table, 50, nullptr), 0);
}

TEST_P(PluginTest, RejectsArgumentsOutOfRange)
{
    // A well-formed record, so only the argument under test can make a call fail.
    const std::string record = RecordBuilder::Sample(K()).Hex();
    char buffer[256];
    struct Case {
        const char* what;
        int result;
        std::function<int(char*)> call;
    };
    const int k = K();
    auto& p = Plugin();
    // Column ids run 1 to 19, ink and heading indexes 0 to K - 1; each range is probed just inside
    // and just outside both ends, and null record and buffer pointers are refused.
    const Case cases[] = {
        {"column 0", 0, [&](char* b) { return p.getColumnString(record.c_str(), 0, b, 256); }},
        {"column 20", 0, [&](char* b) { return p.getColumnString(record.c_str(), 20, b, 256); }},
        {"column -1", 0, [&](char* b) { return p.getColumnString(record.c_str(), -1, b, 256); }},
        {"column 1", 1, [&](char* b) { return p.getColumnString(record.c_str(), 1, b, 256); }},
        {"column 19", 1, [&](char* b) { return p.getColumnString(record.c_str(), 19, b, 256); }},
        {"ink -1", 0, [&](char* b) { return p.getInkInfo(record.c_str(), -1, b, 256); }},
        {"ink K", 0, [&](char* b) { return p.getInkInfo(record.c_str(), k, b, 256); }},
        {"ink 0", 1, [&](char* b) { return p.getInkInfo(record.c_str(), 0, b, 256); }},
        {"ink K-1", 1, [&](char* b) { return p.getInkInfo(record.c_str(), k - 1, b, 256); }},
        {"heading -1", 0, [&](char* b) { return p.getInkColumnString(-1, b, 256); }},
        {"heading K", 0, [&](char* b) { return p.getInkColumnString(k, b, 256); }},
        {"heading 0", 1, [&](char* b) { return p.getInkColumnString(0, b, 256); }},
        {"heading K-1", 1, [&](char* b) { return p.getInkColumnString(k - 1, b, 256); }},
        {"null record", 0, [&](char* b) { return p.getColumnString(nullptr, 1, b, 256); }},
        {"null record ink", 0, [&](char* b) { return p.getInkInfo(nullptr, 0, b, 256); }},
        {"null buffer", 0, [&](char*) { return p.getColumnString(record.c_str(), 1, nullptr, 256); }},
        {"null buffer ink", 0, [&](char*) { return p.getInkInfo(record.c_str(), 0, nullptr, 256); }},
        {"null buffer heading", 0, [&](char*) { return p.getInkColumnString(0, nullptr, 256); }},
    };
    for (const Case& c : cases) {
        // Refilled before every call, so a failed call that wrote anything shows in the first
        // byte.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c.call(buffer), c.result) << c.what;
        // Successful calls are allowed to write, so only failures are checked for an untouched
        // buffer.
        if (c.result == 0) {
            EXPECT_EQ(buffer[0], 'x') << c.what << " wrote into the buffer";
        }
    }
}

TEST_P(PluginTest, InkHeadingsComeFromTheFamilyTableAndAreDistinct)
{
    // Collected so that each is checked against the family table and all together for uniqueness.
    std::vector<std::string> headings;
    for (int ink = 0; ink < K(); ++ink) {
        headings.push_back(m_install->InkHeading(ink));
        EXPECT_EQ(headings.back(), T(Family().inkHeadings[static_cast<std::size_t>(ink)])) << "ink " << ink;
    }
    std::sort(headings.begin(), headings.end());
    // After sorting, equal headings would be neighbours; finding none means every ink has its own
    // heading.
    EXPECT_EQ(std::adjacent_find(headings.begin(), headings.end()), headings.end());
}

TEST_P(PluginTest, DecodesEveryColumnOfAFullRecord)
{
    RecordBuilder r = Record();
    r.Field1("Site plan rev C.pdf").Field2("drafting").Field3("PC-OFFICE-2");
    // Each code maps to a listed text: code A 2 gives T(30031), code B 1 T(30038), code D 0x51 the
    // family's second column-6 text, media 0x03 "Coated Test Paper" and form 2 "FormSheet".
    r.CodeA(2).CodeB(1).CodeC(1).MediaCode(0x03).CodeD(0x51);
    for (int ink = 0; ink < K(); ++ink)
        r.Ink(ink, 100 * ink + 7);
    r.PaperLength(297).PaperWidth(210).Form(2).Divisor(1).Column13(513);
    // 09:05:00 to 10:06:30 on the same day, a duration of 01:01:30 in column 11.
    r.Start(10, 3, 7, 9, 5, 0).End(10, 3, 7, 10, 6, 30);
    // The trailing line feed checks that text after the record changes no column and no ink.
    const std::string record = r.Hex() + "\n";

    int total = 0;
    for (int ink = 0; ink < K(); ++ink)
        total += 100 * ink + 7;
    char totalText[32];
    // The total in hundredths as units and two decimals: K = 5 gives 7 + 107 + 207 + 307 + 407 =
    // 1035, shown as "10.35".
    std::snprintf(totalText, sizeof totalText, "%d.%02d", total / 100, total % 100);

    // Column 13 shows its word as a decimal number, 16 length and width, 17 their product (297 *
    // 210 = 62370), 19 the media code in lower-case hex without padding, and column 7 is empty.
    const std::pair<int, std::string> expected[] = {
        {1, "Site plan rev C.pdf"},
        {2, "drafting"},
        {3, "PC-OFFICE-2"},
        {4, T(30031)},
        {5, T(30038)},
        {6, T(Family().column6Texts[1])},
        {7, ""},
        {8, Amount(totalText)},
        {9, "10/03/07 09:05:00"},
        {10, "10/03/07 10:06:30"},
        {11, "01:01:30"},
        {12, "FormSheet"},
        {13, "513"},
        {14, "Coated Test Paper"},
        {15, T(30043)},
        {16, "297 x 210"},
        {17, "62370"},
        {18, T(80120)},
        {19, "3"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(Column(record, id), text) << "column " << id;
    for (int ink = 0; ink < K(); ++ink) {
        char amount[32];
        // Ink i's 100 * i + 7 hundredths read as i units and 7 hundredths, so ink 3 is "3.07".
        std::snprintf(amount, sizeof amount, "%d.%02d", ink, 7);
        EXPECT_EQ(Ink(record, ink), Amount(amount)) << "ink " << ink;
    }
    // Lower-case digits decode alike.
    for (const auto& [id, text] : expected)
        EXPECT_EQ(Column(r.Hex(true), id), text) << "column " << id << " from lower-case digits";
}

TEST_P(PluginTest, ReadsLaterFieldsAtTheFamilysOwnBytePositions)
{
    const FamilyCase& f = Family();
    RecordBuilder r = Record();
    // The paper length and width words are written by raw position instead of through the
    // builder's setters, so a wrong offset for this family in the plug-in shows here.
    r.SetWord(f.paperLengthByte, 1000).SetWord(f.paperLengthByte + 2, 950);
    const int start[] = {10, 3, 7, 9, 5, 0};
    const int end[] = {10, 3, 7, 9, 6, 15};
    for (int i = 0; i < 6; ++i) {
        // Start and end stamps of six bytes each, the end directly after the start.
        r.SetByte(f.startByte + i, start[i]);
        r.SetByte(f.startByte + 6 + i, end[i]);
    }
    // Code D 0x31 selects the family's first column-6 text, form 3 a roll, and divisor 8 divides
    // the length for the roll lookup.
    r.SetByte(f.codeDByte, 0x31).SetByte(f.formByte, 3).SetByte(f.divisorByte, 8);
    // The column-13 word follows the divisor byte; 0x0102 is 258.
    r.SetWord(f.divisorByte + 1, 0x0102);
    const std::string record = r.Hex();
    // With no flag text yet, the record ends just before the family's first flag character.
    ASSERT_EQ(record.size(), static_cast<std::size_t>(f.firstFlagChar - 1));
    EXPECT_EQ(Column(record, 16), "1000 x 950");
    EXPECT_EQ(Column(record, 9), "10/03/07 09:05:00");
    EXPECT_EQ(Column(record, 10), "10/03/07 09:06:15");
    // 09:05:00 to 09:06:15 is 75 seconds.
    EXPECT_EQ(Column(record, 11), "00:01:15");
    EXPECT_EQ(Column(record, 6), T(f.column6Texts[0]));
    EXPECT_EQ(Column(record, 12), "FormRoll");
    EXPECT_EQ(Column(record, 13), "258");
    EXPECT_EQ(Column(record, 18), T(80103)); // roll row 3 holds lengths 100 to 199: 1000 / 8 = 125
    // "10" puts '1' at firstFlagChar - 1 and '0' at firstFlagChar, the low digit that hides ink 0.
    const std::string withFlag = record + "10";
    EXPECT_EQ(withFlag[static_cast<std::size_t>(f.firstFlagChar)], '0');
    EXPECT_EQ(Ink(withFlag, 0), "****");
}

TEST_P(PluginTest, CodeColumnsNameListedValuesAndFallBackOtherwise)
{
    struct Case {
        int column;
        int value;
        std::string text;
    };
    // Column 4 names values 1 to 6 and 255, column 5 values 1 to 5, column 6 the two family codes,
    // column 12 forms 2 and 3, column 15 values 1 and 2; every other value falls back to
    // "Unknown". The texts for column 5 values 4 and 5 and column 15 value 2 keep blanks, a
    // backslash followed by t, and a line feed.
    const Case cases[] = {
        {4, 1, T(30030)},
        {4, 2, T(30031)},
        {4, 3, T(30032)},
        {4, 4, T(30033)},
        {4, 5, T(30034)},
        {4, 6, T(30035)},
        {4, 255, T(30036)},
        {4, 0, "Unknown"},
        {4, 7, "Unknown"},
        {5, 1, T(30038)},
        {5, 2, T(30037)},
        {5, 3, T(30039)},
        {5, 4, "  inner  and trailing  "},
        {5, 5, "Tab\\tstays"},
        {5, 6, "Unknown"},
        {5, 0, "Unknown"},
        {6, 0x31, T(Family().column6Texts[0])},
        {6, 0x51, T(Family().column6Texts[1])},
        {6, 0x32, "Unknown"},
        {12, 2, "FormSheet"},
        {12, 3, "FormRoll"},
        {12, 1, "Unknown"},
        {12, 0, "Unknown"},
        {15, 1, T(30043)},
        {15, 2, "Line one\nLine two"},
        {15, 0, "Unknown"},
        {15, 3, "Unknown"},
    };
    for (const Case& c : cases) {
        RecordBuilder r = Record();
        // Each case sets only the one code its column reads; column 15 reads code C, reached
        // through the default branch.
        switch (c.column) {
        case 4:
            r.CodeA(c.value);
            break;
        case 5:
            r.CodeB(c.value);
            break;
        case 6:
            r.CodeD(c.value);
            break;
        case 12:
            r.Form(c.value);
            break;
        default:
            r.CodeC(c.value);
            break;
        }
        EXPECT_EQ(Column(r.Hex(), c.column), c.text) << "column " << c.column << " value " << c.value;
    }
}

TEST_P(PluginTest, CopiesOnlyWhenTheTextAndItsTerminatorFit)
{
    // Field 1 is "ABCDEFGH", eight characters, so its copy needs nine bytes.
    const std::string record = Record().Field1("ABCDEFGH").Hex();
    const std::string heading = T(Family().inkHeadings[0]);
    struct Case {
        const char* what;
        std::string text;
        std::function<int(char*, int)> call;
    };
    auto& p = Plugin();
    const Case cases[] = {
        {"column", "ABCDEFGH", [&](char* b, int n) { return p.getColumnString(record.c_str(), 1, b, n); }},
        {"ink", Amount("0.00"), [&](char* b, int n) { return p.getInkInfo(record.c_str(), 0, b, n); }},
        {"heading", heading, [&](char* b, int n) { return p.getInkColumnString(0, b, n); }},
        {"empty column 7", "", [&](char* b, int n) { return p.getColumnString(record.c_str(), 7, b, n); }},
    };
    for (const Case& c : cases) {
        const int length = static_cast<int>(c.text.size());
        // Sizes up to the text length alone fail, -1 and 0 included, and leave the buffer
        // untouched.
        for (int size : {-1, 0, length}) {
            std::string buffer(300, 'x');
            EXPECT_EQ(c.call(buffer.data(), size), 0) << c.what << " size " << size;
            EXPECT_EQ(buffer, std::string(300, 'x')) << c.what << " size " << size;
        }
        // Any size with room for the terminator succeeds, even 1 << 30, far beyond the 300 bytes
        // present; the size is only a limit, and writing stops after the terminator.
        for (int size : {length + 1, 256, 1 << 30}) {
            std::string buffer(300, 'x');
            EXPECT_EQ(c.call(buffer.data(), size), 1) << c.what << " size " << size;
            EXPECT_EQ(buffer.substr(0, c.text.size() + 1), c.text + std::string(1, '\0')) << c.what;
            EXPECT_EQ(buffer[c.text.size() + 1], 'x') << c.what << ": wrote past the terminator";
        }
    }
}

TEST_P(PluginTest, TextFieldsSkipZerosAndDropCutCharactersAndTrailingBlanks)
{
    struct Case {
        std::vector<int> bytes; // the 16-byte field from its start; the rest stays 0
        std::string text;
    };
    // Field 2 starts at byte 8 and is 16 bytes long. Zero bytes are skipped rather than ending the
    // text, trailing spaces are dropped while a trailing tab stays, and a multi-byte character
    // whose bytes run past the field's last non-zero byte is dropped.
    const Case cases[] = {
        {{0x41, 0x00, 0x42, 0x20, 0x20}, "AB"},
        {{}, ""},
        {{0x20, 0x41, 0x20, 0x09}, " A \t"},
        {{0x41, 0x20, 0x20, 0xC3}, "A"},   // a two-byte character cut after its lead byte
        {{0x41, 0xC3, 0xA9}, "A\xC3\xA9"}, // a whole two-byte character stays
        {{0x41, 0xE2, 0x82}, "A"},         // a three-byte character cut after two bytes
        {{0x41, 0xE2, 0x82, 0xAC}, "A\xE2\x82\xAC"},
        {{0x41, 0xF0, 0x9F, 0x98}, "A"},
        {{0x41, 0x80}, "A\x80"}, // a stray continuation byte is not a cut character
        {{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
          0x51},
         "ABCDEFGHIJKLMNOP"}, // the 17th byte belongs to the next field
    };
    for (const Case& c : cases) {
        RecordBuilder r = Record();
        // Field 2 begins at record byte 8, so the case's i-th byte goes to byte 8 + i.
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            r.SetByte(8 + static_cast<int>(i), c.bytes[i]);
        EXPECT_EQ(Column(r.Hex(), 2), c.text) << "field starting " << (c.bytes.empty() ? 0 : c.bytes[0]);
    }
    // The last byte of a field cut after a lead byte, with zeros in between.
    RecordBuilder cut = Record();
    // Byte 24 starts field 1 and byte 55 is its last, so the lead byte 0xC3 is parted from its
    // continuation 0xA9, which lands at byte 56, the start of field 3.
    cut.SetByte(24, 'A').SetByte(55, 0xC3).SetByte(56, 0xA9);
    // The zeros between 'A' and the cut lead byte are skipped and the lead byte dropped.
    EXPECT_EQ(Column(cut.Hex(), 1), "A");
    // Field 3 keeps its lone continuation byte, since a stray continuation byte is not a cut
    // character.
    EXPECT_EQ(Column(cut.Hex(), 3), "\xA9");
}

TEST_P(PluginTest, InkAmountsTotalsAndInkFlags)
{
    RecordBuilder r = Record();
    // Amounts are 16-bit hundredths: 1234 gives 12.34, and 65535, the largest, gives 655.35.
    r.Ink(0, 0).Ink(1, 5).Ink(2, 1234);
    // Every family has at least five inks, so the last ink is never one of the first three.
    if (K() > 3)
        r.Ink(K() - 1, 65535);
    const std::string record = r.Hex();
    EXPECT_EQ(Ink(record, 0), Amount("0.00"));
    EXPECT_EQ(Ink(record, 1), Amount("0.05"));
    EXPECT_EQ(Ink(record, 2), Amount("12.34"));
    EXPECT_EQ(Ink(record, K() - 1), Amount("655.35"));
    // The total is 0 + 5 + 1234 + 65535 = 66774 hundredths, every other ink being zero.
    EXPECT_EQ(Column(record, 8), Amount("667.74"));

    // Flags after the record: digit "0" as the low digit of ink i's flag hides that ink only.
    std::string flagged = record + "00";
    // Each ink has two flag characters after the record; "00" covers ink 0 only.
    EXPECT_EQ(flagged.size(), static_cast<std::size_t>(RecordChars() + 2));
    EXPECT_EQ(Ink(flagged, 0), "****");
    EXPECT_EQ(Ink(flagged, 1), Amount("0.05"));
    // A hidden ink still counts toward the total.
    EXPECT_EQ(Column(flagged, 8), Amount("667.74"));

    std::string flags = record;
    // Odd inks get "10", whose low digit 0 hides them; even inks get "01" and stay visible.
    for (int ink = 0; ink < K(); ++ink)
        flags += ink % 2 ? "10" : "01";
    for (int ink = 0; ink < K(); ++ink)
        EXPECT_EQ(Ink(flags, ink) == "****", ink % 2 == 1) << "ink " << ink;

    // A line feed after the record is no flag, and flags beyond the text's end are not read.
    EXPECT_EQ(Ink(record + "\n", 0), Amount("0.00"));
    EXPECT_EQ(Ink(record + "\n", K() - 1), Amount("655.35"));
    EXPECT_EQ(Ink(record + "0", 0), Amount("0.00")); // the high digit of the flag alone
}

TEST_P(PluginTest, DurationIsEndMinusStartWithinADay)
{
    using Stamp = std::array<int, 6>;
    struct Case {
        Stamp start;
        Stamp end;
        const char* duration;
    };
    // Invalid months, days, hours or minutes, and 29 February in a year without one, give dashes,
    // as does an end not later than the start. A valid span keeps only its part below one day, so
    // 25 hours show as 01:00:00, and years 99 and 100 are simply consecutive.
    const Case cases[] = {
        {{10, 3, 7, 9, 5, 0}, {10, 3, 7, 9, 12, 41}, "00:07:41"},
        {{10, 3, 7, 23, 59, 50}, {10, 3, 8, 0, 0, 10}, "00:00:20"},
        {{10, 3, 7, 9, 0, 0}, {10, 3, 8, 10, 0, 0}, "01:00:00"}, // 25 hours: whole days are dropped
        {{10, 3, 7, 9, 0, 0}, {10, 3, 7, 9, 0, 0}, "--:--:--"},  // end equal to start
        {{10, 3, 7, 9, 0, 1}, {10, 3, 7, 9, 0, 0}, "--:--:--"},  // end before start
        {{10, 13, 7, 9, 0, 0}, {10, 3, 8, 9, 0, 0}, "--:--:--"}, // month 13
        {{10, 3, 7, 9, 0, 0}, {10, 13, 8, 9, 0, 0}, "--:--:--"},
        {{23, 2, 29, 9, 0, 0}, {23, 3, 1, 9, 0, 0}, "--:--:--"}, // no 29 February in 2023
        {{24, 2, 29, 9, 0, 0}, {24, 3, 1, 9, 0, 1}, "00:00:01"}, // but in 2024
        {{10, 3, 7, 24, 0, 0}, {10, 3, 8, 9, 0, 0}, "--:--:--"}, // hour 24
        {{10, 3, 7, 9, 60, 0}, {10, 3, 8, 9, 0, 0}, "--:--:--"},
        {{10, 3, 0, 9, 0, 0}, {10, 3, 8, 9, 0, 0}, "--:--:--"}, // day 0
        {{99, 12, 31, 23, 0, 0}, {100, 1, 1, 1, 30, 30}, "02:30:30"},
        {{0, 1, 1, 0, 0, 0}, {255, 12, 31, 23, 59, 59}, "23:59:59"}, // the widest span the bytes allow
    };
    for (const Case& c : cases) {
        RecordBuilder r = Record();
        r.Start(c.start[0], c.start[1], c.start[2], c.start[3], c.start[4], c.start[5]);
        r.End(c.end[0], c.end[1], c.end[2], c.end[3], c.end[4], c.end[5]);
        char start[64];
        // Columns 9 and 10 print the raw bytes as two-digit fields even for invalid dates, and
        // wider values such as year 100 print in full.
        std::snprintf(start, sizeof start, "%02d/%02d/%02d %02d:%02d:%02d", c.start[0], c.start[1],
                      c.start[2], c.start[3], c.start[4], c.start[5]);
        char end[64];
        std::snprintf(end, sizeof end, "%02d/%02d/%02d %02d:%02d:%02d", c.end[0], c.end[1], c.end[2],
                      c.end[3], c.end[4], c.end[5]);
        EXPECT_EQ(Column(r.Hex(), 11), c.duration) << start << " to " << end;
        EXPECT_EQ(Column(r.Hex(), 9), start);
        EXPECT_EQ(Column(r.Hex(), 10), end);
    }
}

TEST_P(PluginTest, PaperSizeNamesByFormKindAndDivisor)
{
    struct Case {
        int form;
        int length;
        int width;
        int divisor;
        std::string name;
    };
    // Form 2 looks up sheet sizes, in one table when the length is not less than the width and in
    // another when it is less; form 3 looks up roll sizes with the length divided by the divisor,
    // where divisor 0 counts as 1; any other form gives "Unknown" without a lookup.
    const Case cases[] = {
        {2, 297, 210, 1, T(80120)},                                // upright: length not less than width
        {2, 297, 220, 1, "Unknown"},                               // the row's widths end before 220
        {2, 210, 297, 1, T(80140)},                                // sideways: length less than width
        {2, 200, 300, 1, T(80140)},    {2, 300, 300, 1, T(80122)}, // equal sides count as upright
        {2, 845, 595, 1, T(80123)},                                // a later row of the same file
        {3, 5000, 600, 1, T(80101)}, // a roll row for any length; PaperSize10 before PaperSize1 is not used
        {3, 1, 500, 1, T(80101)},      {3, 5000, 700, 1, "Unknown"},  // maximum width is exclusive
        {3, 5000, 499, 1, "Unknown"},  {3, 5000, 1150, 1, "Unknown"}, // PaperSize4 lies beyond the count
        {3, 3000, 950, 20, T(80103)}, // row 3 still read after the damaged row 2; length 3000 / 20 = 150
        {3, 3000, 950, 1, "Unknown"},  {3, 3000, 950, 0, "Unknown"}, // divisor 0 counts as 1
        {3, 150, 950, 0, T(80103)},    {3, 3999, 950, 20, T(80103)}, // integer division: 199
        {3, 4000, 950, 20, "Unknown"}, {1, 297, 210, 1, "Unknown"},  // any other form: no lookup
        {4, 297, 210, 1, "Unknown"},   {0, 297, 210, 1, "Unknown"},
    };
    for (const Case& c : cases) {
        RecordBuilder r = Record();
        // Column 13 is set to 0xFFFF so every case also checks that it decodes as "65535",
        // whatever the other fields hold.
        r.Form(c.form).PaperLength(c.length).PaperWidth(c.width).Divisor(c.divisor).Column13(0xFFFF);
        EXPECT_EQ(Column(r.Hex(), 18), c.name) << "form " << c.form << " length " << c.length << " width "
                                               << c.width << " divisor " << c.divisor;
        EXPECT_EQ(Column(r.Hex(), 16), std::to_string(c.length) + " x " + std::to_string(c.width));
        // The area is length times width, in the same units.
        EXPECT_EQ(Column(r.Hex(), 17), std::to_string(c.length * c.width));
        EXPECT_EQ(Column(r.Hex(), 13), "65535");
    }
    // Paper sizes up to 65535 mm: the area needs more than 32 bits.
    const std::string huge = Record().PaperLength(65535).PaperWidth(65535).Hex();
    EXPECT_EQ(Column(huge, 16), "65535 x 65535");
    // 65535 * 65535 = 4294836225, above the signed 32-bit maximum of 2147483647.
    EXPECT_EQ(Column(huge, 17), "4294836225");
}

TEST_P(PluginTest, MediaNamesAndCodes)
{
    struct Case {
        int code;
        const char* name;
        const char* hex;
    };
    // Column 14 names the code through the Media.ini key MediaID followed by two upper-case hex
    // digits; column 19 shows the code as lower-case hex with no leading zero.
    const Case cases[] = {
        {0x03, "Coated Test Paper", "3"},
        {0x0A, "Ten Media", "a"}, // the key MediaID0A; "MediaID0a" differs in case; the first line wins
        {0x0B, "Unknown", "b"},   // "MediaID0B Eleven" has no "="
        {0x0C, "Unknown", "c"},   // "MediaID0C:Twelve" neither
        {0x00, "Unknown", "0"},
        {0xFF, "Unknown", "ff"},
    };
    for (const Case& c : cases) {
        const std::string record = Record().MediaCode(c.code).Hex();
        EXPECT_EQ(Column(record, 14), c.name) << "code " << c.code;
        EXPECT_EQ(Column(record, 19), c.hex) << "code " << c.code;
    }
}

TEST_P(PluginTest, CatalogueAndMediaEditsShowAtTheNextCall)
{
    // Code A 1 names entry 30030, media 0x03 is named through Media.ini, and code B 9 is the value
    // looked up under 00030049 below.
    const std::string record = Record().CodeA(1).MediaCode(0x03).CodeB(9).Hex();
    EXPECT_EQ(Column(record, 4), T(30030));
    // Catalogue keys are the entry number written as eight digits; the rewritten file holds only
    // 30030, so entry 30049 can come only from L_Const.ini.
    writeFile(m_install->SettingsFolder() / "Localize.ini", "00030030=Edited\n");
    writeFile(m_install->SettingsFolder() / "L_Const.ini", "00030049=Const fallback\n");
    writeFile(m_install->PluginFolder() / "Media.ini", "MediaID03=Edited media\n");
    // The edits show without reloading the plug-in, unlike the paper size tables, which need a new
    // load.
    EXPECT_EQ(Column(record, 4), "Edited");
    EXPECT_EQ(Column(record, 14), "Edited media");
    EXPECT_EQ(Column(record, 5), "Const fallback");
    EXPECT_EQ(Ink(record, 0), "0.00"); // no unit text: the amount alone

    // Without any catalogue every text is empty, yet each call succeeds.
    std::filesystem::remove(m_install->SettingsFolder() / "Localize.ini");
    std::filesystem::remove(m_install->SettingsFolder() / "L_Const.ini");
    // Listed values give empty texts when no catalogue exists, not the "Unknown" fallback.
    EXPECT_EQ(Column(record, 4), "");
    EXPECT_EQ(Column(record, 5), "");
    EXPECT_EQ(m_install->InkHeading(0), "");
}

// The program names the catalogue of its user's language in TALLYWICK_CATALOGUE; the plug-in's texts come
// from it. Any other value means the installation's Localize.ini, never another file.
TEST_P(PluginTest, TextsComeFromTheCatalogueTheProgramChose)
{
    const std::string record = Record().CodeA(1).MediaCode(0x03).CodeB(9).Hex();
    writeFile(m_install->SettingsFolder() / "Localize.ini", "00030030=installed\n");
    writeFile(m_install->SettingsFolder() / "en" / "Localize.ini", "00030030=english\n");
    writeFile(m_install->SettingsFolder() / "ja" / "Localize.ini", "00030030=japanese\n");
    writeFile(m_install->SettingsFolder() / "other.ini", "00030030=other\n");
    const struct {
        const char* chosen; // nullptr: unset
        const char* text;
    } cases[] = {{nullptr, "installed"},
                 {"Localize.ini", "installed"},
                 {"en/Localize.ini", "english"},
                 {"ja/Localize.ini", "japanese"},
                 {"other.ini", "installed"},
                 {"../Settings/other.ini", "installed"},
                 {"", "installed"}};
    // Only a catalogue in a language folder below the settings folder is honoured here;
    // "Localize.ini" itself, another file, a path that leaves the folder and the empty string all
    // give the installed catalogue.
    for (const auto& c : cases) {
        // Holds the chosen text, or nullopt to leave the variable unset, and lives only for one
        // pass of the loop.
        tallywick::test::ScopedEnv chosen{"TALLYWICK_CATALOGUE",
                                          c.chosen ? std::optional<std::string>(c.chosen) : std::nullopt};
        // The catalogue follows the variable from one call to the next without a reload.
        EXPECT_EQ(Column(record, 4), c.text) << (c.chosen ? c.chosen : "unset");
    }
}

TEST_P(PluginTest, DamagedRecordsDecodeMissingAndNonHexBytesAsZero)
{
    const std::string sample = RecordBuilder::Sample(K()).Hex();
    // Byte of the paper length word, as in the family table: K = 9 gives 92.
    const int L = 74 + 2 * K();
    // Each text is handed over in a heap block of exactly its size, so that the sanitizer build sees any read
    // past its end.
    auto column = [&](const std::string& text, int id) {
        // The copy includes the terminator, so the plug-in may read up to the null byte and no
        // further.
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.c_str(), text.size() + 1);
        char buffer[256] = {};
        // Gives "<failed>" when the call returns anything but 1, so a failure is told apart from
        // an empty text.
        return Plugin().getColumnString(exact.get(), id, buffer, sizeof buffer) == 1
                   ? std::string(buffer)
                   : std::string("<failed>");
    };
    auto ink = [&](const std::string& text, int index) {
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.c_str(), text.size() + 1);
        char buffer[256] = {};
        return Plugin().getInkInfo(exact.get(), index, buffer, sizeof buffer) == 1 ? std::string(buffer)
                                                                                   : std::string("<failed>");
    };

    struct Case {
        const char* what;
        std::string text;
        int column;
        std::string expected;
    };
    std::string nonHexMedia = sample;
    // Byte 72 holds the media code, at hex characters 144 and 145; "ZZ" decodes as zero.
    nonHexMedia.replace(2 * 72, 2, "ZZ");
    std::string halfHexMedia = sample;
    // One valid and one invalid digit still make the whole byte zero.
    halfHexMedia.replace(2 * 72, 2, "0G");
    std::string nonHexLetters = RecordBuilder(K()).Field2("AB").Hex();
    // Hex characters 16 and 17 are byte 8, the first byte of field 2.
    nonHexLetters.replace(2 * 8, 2, "4x"); // the 'A' becomes 0 and is skipped
    // An empty text decodes every byte as zero: code columns fall back, dates print zeros, the
    // duration shows dashes since end equals start. Cuts inside a word zero the whole word: 2L + 1
    // characters leave part of the length word, 2L + 4 complete it but not the width, and 2L + 20
    // end after the start stamp's last byte, before the end stamp.
    const Case cases[] = {
        {"empty", "", 1, ""},
        {"empty", "", 4, "Unknown"},
        {"empty", "", 8, Amount("0.00")},
        {"empty", "", 9, "00/00/00 00:00:00"},
        {"empty", "", 11, "--:--:--"},
        {"empty", "", 13, "0"},
        {"empty", "", 16, "0 x 0"},
        {"empty", "", 17, "0"},
        {"empty", "", 18, "Unknown"},
        {"empty", "", 19, "0"},
        {"one character", "F", 19, "0"},
        {"non-hex media code", nonHexMedia, 19, "0"},
        {"half-hex media code", halfHexMedia, 19, "0"},
        {"non-hex letter", nonHexLetters, 2, "B"},
        {"cut inside the paper length", sample.substr(0, 2 * static_cast<std::size_t>(L) + 1), 16, "0 x 0"},
        {"cut after the paper length", sample.substr(0, 2 * static_cast<std::size_t>(L) + 4), 16, "1189 x 0"},
        {"cut before the end time", sample.substr(0, 2 * static_cast<std::size_t>(L) + 20), 11, "--:--:--"},
        {"cut before the end time", sample.substr(0, 2 * static_cast<std::size_t>(L) + 20), 10,
         "00/00/00 00:00:00"},
        {"record only", sample, 11, "00:07:41"},
        {"huge", sample + std::string(1 << 20, '0'), 11, "00:07:41"},
        {"non-ASCII bytes", std::string(400, '\xFF'), 16, "0 x 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(column(c.text, c.column), c.expected) << c.what << ", column " << c.column;
    for (int id = 1; id <= 19; ++id) {
        // Every column must succeed for every cut in steps of 7 characters, from the empty text to
        // the whole record.
        for (std::size_t cut = 0; cut <= sample.size(); cut += 7)
            EXPECT_NE(column(sample.substr(0, cut), id), "<failed>") << "column " << id << " cut at " << cut;
    }
    EXPECT_EQ(ink("", 0), Amount("0.00"));
    // 2 * 74 + 3 characters stop one digit short of the end of the word at byte 74, and ink 0
    // reads 0.00.
    EXPECT_EQ(ink(sample.substr(0, 2 * 74 + 3), 0), Amount("0.00"));
    // The padding puts zeros in every flag position, so the last ink's low flag digit is 0 and the
    // ink is hidden.
    EXPECT_EQ(ink(sample + std::string(1 << 20, '0'), K() - 1), "****");
}

TEST_P(PluginTest, PaperSizeEditsShowAfterTheNextLoad)
{
    // A roll of length 5000 and width 600 with divisor 1, which matches the installed row 1.
    const std::string record = Record().Form(3).PaperLength(5000).PaperWidth(600).Divisor(1).Hex();
    EXPECT_EQ(Column(record, 18), T(80101));
    // Of the two new rows only the second matches this record, so after a reload it names entry
    // 80151.
    writeFile(m_install->PluginFolder() / "PaperSizeRoll.ini",
              "PaperSizeCount=2\nPaperSize1=1000,2000,-1,-1,80150\nPaperSize2=550,650,-1,-1,80151\n");
    EXPECT_EQ(Column(record, 18), T(80101)); // the table was read at load
    m_install->Unload();
    // Only a new load reads the rewritten table.
    ASSERT_TRUE(m_install->Load());
    EXPECT_EQ(Column(record, 18), T(80151));

    // A count that is not a number reads no rows.
    writeFile(m_install->PluginFolder() / "PaperSizeRoll.ini",
              "PaperSizeCount=many\nPaperSize1=550,650,-1,-1,80151\n");
    m_install->Unload();
    ASSERT_TRUE(m_install->Load());
    EXPECT_EQ(Column(record, 18), "Unknown");

    // Lines longer than one 1023-character piece are read in pieces; each piece is tested like a line.
    const std::string pad(1023 - 8, 'x');
    // The first key follows 1023 'y' characters, so it begins the second piece of its line and
    // counts; in the next line "comment " plus 1015 'x' also puts the key at a piece start, but
    // the first matching piece wins, giving 80152.
    writeFile(m_install->PluginFolder() / "PaperSizeRoll.ini",
              "PaperSizeCount=1\n" + std::string(1023, 'y') + "PaperSize1=550,650,-1,-1,80152\n" +
                  "comment " + pad + "PaperSize1=550,650,-1,-1,80153\n");
    m_install->Unload();
    ASSERT_TRUE(m_install->Load());
    EXPECT_EQ(Column(record, 18), T(80152));

    // Without any paper size file the plug-in still loads; names fall back.
    for (const char* file : {"PaperSizeRoll.ini", "PaperSizeSheetV.ini", "PaperSizeSheetH.ini"})
        std::filesystem::remove(m_install->PluginFolder() / file);
    m_install->Unload();
    ASSERT_TRUE(m_install->Load());
    EXPECT_EQ(Column(record, 18), "Unknown");
}

TEST_P(PluginTest, PluginDirectlyInTheInstallationFolderReadsItsCatalogueThere)
{
    // Released first, so this test runs with the flat installation alone.
    m_install.reset();
    TestInstallation flat(Family().name, TestInstallation::Layout::Flat);
    ASSERT_TRUE(flat.Load());
    const std::string record =
        Record().CodeA(3).MediaCode(0x0A).Form(2).PaperLength(297).PaperWidth(210).Hex();
    // Code A 3, media 0x0A and the sheet lookup all resolve from files beside the plug-in in this
    // layout.
    EXPECT_EQ(flat.Column(record, 4), T(30032));
    EXPECT_EQ(flat.Column(record, 14), "Ten Media");
    EXPECT_EQ(flat.Column(record, 18), T(80120));
    EXPECT_EQ(flat.InkHeading(0), T(Family().inkHeadings[0]));
}

TEST_P(PluginTest, OwnFolderIsTheFolderOfTheNameItWasLoadedBy)
{
    const std::string record = Record().CodeA(3).MediaCode(0x0A).Hex();
    // Unloaded before its file is moved and replaced by a link.
    m_install->Unload();

    // Through a link: the data beside the link count, not those beside the file it points to.
    const std::filesystem::path elsewhere = m_install->Root() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The file moves to elsewhere and a symbolic link takes its old path, so Load opens the
    // plug-in by the link's name.
    std::filesystem::rename(m_install->PluginPath(), elsewhere / m_install->PluginPath().filename());
    std::filesystem::create_symlink(elsewhere / m_install->PluginPath().filename(), m_install->PluginPath());
    ASSERT_TRUE(m_install->Load());
    // elsewhere holds no data files, so these texts can only come from the link's folder.
    EXPECT_EQ(Column(record, 4), T(30032));
    EXPECT_EQ(Column(record, 14), "Ten Media");
    m_install->Unload();

    // By a relative name: the folder stays right after the working folder changes.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The working folder becomes Root so that the "./" name resolves when opened.
    std::filesystem::current_path(m_install->Root());
    std::string error;
    const std::string relative = m_install->PluginPath().lexically_relative(m_install->Root()).string();
    // Opened directly with the relative name; error receives a text when opening fails.
    const int opened = Plugin().Open("./" + relative, &error);
    // Restored before the checks, so the texts below are found only if the plug-in fixed its
    // folder while the relative name still resolved.
    std::filesystem::current_path(previous);
    ASSERT_EQ(opened, 1) << error;
    EXPECT_EQ(Column(record, 4), T(30032));
    EXPECT_EQ(Column(record, 14), "Ten Media");
}

TEST_P(PluginTest, ConcurrentCallsGiveTheSameTextsAsOneThread)
{
    std::vector<std::string> records;
    for (int i = 0; i < 8; ++i) {
        RecordBuilder r = RecordBuilder::Sample(K());
        // Codes, media, form, paper length and ink 0 vary, so the eight records differ.
        r.CodeA(i % 7 + 1).MediaCode(i % 2 ? 0x03 : 0x0A).Form(2 + i % 2).PaperLength(297 + i).Ink(0, i * 11);
        // Two of every three records end in a line feed alone; the others carry "00", which hides
        // ink 0.
        records.push_back(r.Hex() + (i % 3 ? "\n" : "00\n"));
    }
    // One line holding every column, ink amount and heading of a record, joined with "|".
    auto row = [&](const std::string& record) {
        std::string text;
        for (int id = 1; id <= 19; ++id)
            text += Column(record, id) + "|";
        for (int ink = 0; ink < K(); ++ink)
            text += Ink(record, ink) + "|" + m_install->InkHeading(ink) + "|";
        return text;
    };
    std::vector<std::string> reference;
    // The reference texts are built on this thread before any other thread starts.
    for (const std::string& record : records)
        reference.push_back(row(record));

    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    // One counter per thread, so no two threads write the same element.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t i = 0; i < records.size(); ++i)
                    if (row(records[i]) != reference[i])
                        ++mismatches[static_cast<std::size_t>(t)];
        });
    for (std::thread& thread : threads)
        thread.join();
    // Every thread is joined before the counters are read.
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

// Runs every test once per kFamilies row, named by the family name.
INSTANTIATE_TEST_SUITE_P(Families, PluginTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) { return info.param.name; });

} // namespace
} // namespace tallywick::test
