// Tests of the installation files' own line reader: a table of its cases on real files.
#include "app/CIniReader.h"

#include "OpenCounter.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using tallywick::app::CIniReader;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace {

struct ReaderCase {
    const char* name;
    std::string file;
    const char* section;  // nullptr: GetValue
    const char* key;
    const char* expected;  // nullptr: not found
};

const std::string kLong1023(1023, 'a');

const ReaderCase kCases[] = {
    {"plain", "PRINTER_NUM=6\n", nullptr, "PRINTER_NUM", "6"},
    {"crlf", "PRINTER_NUM=6\r\n", nullptr, "PRINTER_NUM", "6"},
    {"last line without break", "a=1\nPRINTER_NUM=6", nullptr, "PRINTER_NUM", "6"},
    {"first match wins", "k=1\nk=2\n", nullptr, "k", "1"},
    {"nothing trimmed from value", "k= v \n", nullptr, "k", " v "},
    {"blank before equals not found", "k =1\n", nullptr, "k", nullptr},
    {"blank before equals found with it", "k =1\n", nullptr, "k ", "1"},
    {"leading blank not found", " k=1\n", nullptr, "k", nullptr},
    {"case sensitive", "Key=1\n", nullptr, "KEY", nullptr},
    {"longer key is not a match", "PRINTER10=x\nPRINTER1=y\n", nullptr, "PRINTER1", "y"},
    {"empty value", "k=\n", nullptr, "k", ""},
    {"equals in value", "k=a=b\n", nullptr, "k", "a=b"},
    {"sections ignored without section", "[Any]\nPRINTER_NUM=6\n", nullptr, "PRINTER_NUM", "6"},
    {"comment syntax is none", ";k=1\n", nullptr, ";k", "1"},
    {"lone carriage return kept", "k=a\rb\n", nullptr, "k", "a\rb"},
    {"utf-8 value", "00000000=\xE6\x97\xA5\xE6\x9C\xAC\n", nullptr, "00000000", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"section value", "k=0\n[LOG]\nOUTPUTLOG=1\n", "LOG", "OUTPUTLOG", "1"},
    {"key outside section not found", "OUTPUTLOG=1\n[LOG]\n", "LOG", "OUTPUTLOG", nullptr},
    {"next section ends it", "[LOG]\n[Other]\nOUTPUTLOG=1\n", "LOG", "OUTPUTLOG", nullptr},
    {"bracket line ends it", "[LOG]\n[\nOUTPUTLOG=1\n", "LOG", "OUTPUTLOG", nullptr},
    {"trailing blank header no match", "[LOG ]\nOUTPUTLOG=1\n", "LOG", "OUTPUTLOG", nullptr},
    {"header text after bracket no match", "[LOG];x\nOUTPUTLOG=1\n", "LOG", "OUTPUTLOG", nullptr},
    {"section case sensitive", "[log]\nOUTPUTLOG=1\n", "LOG", "OUTPUTLOG", nullptr},
    {"crlf header", "[LOG]\r\nOUTPUTLOG=1\r\n", "LOG", "OUTPUTLOG", "1"},
    {"section found again later", "[LOG]\n[B]\n[LOG]\nk=2\n", "LOG", "k", "2"},
    {"model section with blank", "[Morvi 44]\nDLL_NAME=libMorvi.so\n", "Morvi 44", "DLL_NAME", "libMorvi.so"},
    // Lines longer than 1023 characters are read in pieces, each piece a line of its own.
    {"second piece of a long line", std::string(1023, 'x') + "k=1\n", nullptr, "k", "1"},
    {"empty file", "", nullptr, "k", nullptr},
};

class CIniReaderCases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(CIniReaderCases, FindsWhatTheRulesSay)
{
    const ReaderCase& c = GetParam();
    TempDir dir;
    writeFile(dir.path() / "t.ini", c.file);
    CIniReader reader;
    ASSERT_TRUE(reader.Open(dir.file("t.ini")));
    std::string value = "<unchanged>";
    const int result = c.section ? reader.GetSectionValue(c.section, c.key, value) : reader.GetValue(c.key, value);
    if (c.expected) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(value, c.expected);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(value, "<unchanged>");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CIniReaderCases, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(CIniReader, LongValueIsCutAtThePieceLength)
{
    TempDir dir;
    writeFile(dir.path() / "t.ini", "k=" + std::string(1100, 'v') + "\n");
    CIniReader reader;
    ASSERT_TRUE(reader.Open(dir.file("t.ini")));
    std::string value;
    ASSERT_EQ(reader.GetValue("k", value), 0);
    EXPECT_EQ(value, std::string(1021, 'v'));

    // CR LF counts as one character, so a line of 1022 characters and its break is one whole piece.
    writeFile(dir.path() / "t.ini", "k=" + std::string(1020, 'v') + "\r\n");
    ASSERT_TRUE(reader.Open(dir.file("t.ini")));
    ASSERT_EQ(reader.GetValue("k", value), 0);
    EXPECT_EQ(value, std::string(1020, 'v'));
}

TEST(CIniReader, OpenCloseAndReuse)
{
    TempDir dir;
    writeFile(dir.path() / "a.ini", "k=a\n");
    writeFile(dir.path() / "b.ini", "k=b\n");
    CIniReader reader;
    std::string value = "x";
    EXPECT_EQ(reader.GetValue("k", value), -1);  // nothing open
    EXPECT_FALSE(reader.Open(dir.file("missing.ini")));
    EXPECT_FALSE(reader.IsOpen());
    ASSERT_TRUE(reader.Open(dir.file("a.ini")));
    ASSERT_EQ(reader.GetValue("k", value), 0);
    EXPECT_EQ(value, "a");
    // Each lookup reads from the start again.
    ASSERT_EQ(reader.GetValue("k", value), 0);
    ASSERT_TRUE(reader.Open(dir.file("b.ini")));
    ASSERT_EQ(reader.GetValue("k", value), 0);
    EXPECT_EQ(value, "b");
    reader.Close();
    EXPECT_EQ(reader.GetValue("k", value), -1);
}

// A file asked again and again is read once; whatever changes it (rewritten in place with the same size at
// once, again and again, replaced by a rename, emptied, removed) is seen at the next open.
TEST(CIniReader, AFileIsReadOnceAndEveryChangeIsSeenAtTheNextOpen)
{
    TempDir dir;
    const std::string path = dir.file("Localize.ini");
    writeFile(path, "k=one\n");
    // Written a while ago: a file changed in the last seconds is read at every open.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(10));
    std::string value;
    auto read = [&] {
        CIniReader reader;
        value = "(none)";
        if (reader.Open(path))
            reader.GetValue("k", value);
        return value;
    };
    ASSERT_EQ(read(), "one");
    tallywick::test::OpenCounter opens(path);
    ASSERT_TRUE(opens.Watching());
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(read(), "one");
    EXPECT_EQ(opens.Take(), 0);

    for (const char* text : {"k=two\n", "k=2wo\n", "k=tw2\n"}) { // same size, same inode, within a tick
        writeFile(path, text);
        EXPECT_EQ(read(), std::string(text).substr(2, 3));
    }
    writeFile(dir.file("new.ini"), "k=three\n");
    std::filesystem::rename(dir.file("new.ini"), path);
    EXPECT_EQ(read(), "three");
    // Just changed: read afresh at every open until it has settled.
    tallywick::test::OpenCounter freshOpens(path);
    ASSERT_TRUE(freshOpens.Watching());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read(), "three");
    EXPECT_EQ(freshOpens.Take(), 3);
    writeFile(path, "");
    EXPECT_EQ(read(), "(none)");
    std::filesystem::remove(path);
    EXPECT_EQ(read(), "(none)");
}

} // namespace
