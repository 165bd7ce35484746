// The JSON writer of the export and the command line against awkward texts: bytes that are not UTF-8 (a
// Shift-JIS document name), broken and forbidden sequences, control characters, and numbers JSON does not
// allow. Every result is checked by the test's own strict reader.
#include "JsonCheck.h"

#include "store/JobLogExport.h"
#include "store/JsonText.h"

#include <gtest/gtest.h>

using tallywick::store::JobLogExport;
using tallywick::store::JsonText;
using tallywick::test::JsonCheck;

namespace
{

TEST(JsonText, EveryTextIsAValidStringWithEachStrayByteReplaced)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::string decoded; // what a JSON reader gets back
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x96\xA8", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x96\xA8"},
        // "テスト" in Shift-JIS: six bytes, none of them a UTF-8 character.
        {"\x83\x65\x83\x58\x83\x67.pdf", fffd + "e" + fffd + "X" + fffd + "g.pdf"},
        {"latin \xE9t\xE9", "latin " + fffd + "t" + fffd},
        {"\xC0\xAF", fffd + fffd},                        // an overlong '/'
        {"\xED\xA0\x80", fffd + fffd + fffd},             // a surrogate in UTF-8 form
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"cut \xE3\x81", "cut " + fffd + fffd},           // a character cut short
        {"\xFF\xFE", fffd + fffd},
        {std::string("nul\0tab\tcr\rlf\n\x1F\x7F", 16), std::string("nul\0tab\tcr\rlf\n\x1F\x7F", 16)},
        {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
        {"\xE2\x80\xA8 line separator", "\xE2\x80\xA8 line separator"},
    };
    for (const Case& c : cases) {
        std::string out;
        JsonText::AppendString(out, c.text);
        std::vector<std::string> strings;
        JsonCheck::Type type = JsonCheck::Type::None;
        ASSERT_TRUE(JsonCheck::Valid(out, &type, &strings)) << out;
        EXPECT_EQ(type, JsonCheck::Type::String) << out;
        ASSERT_EQ(strings.size(), 1u);
        EXPECT_EQ(strings[0], c.decoded) << out;
    }
}

TEST(JsonText, OnlyWhatJsonCallsANumberIsWrittenAsOne)
{
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"0", "0"},         {"-12", "-12"},     {"1234.50", "1234.50"}, {"-0.5", "-0.5"}, {"1e5", "1e5"},
        {"2.5E-3", "2.5E-3"}, {"-.5", "null"},  {".5", "null"},         {"5.", "null"},   {"0012", "null"},
        {"-", "null"},      {"", "null"},       {"+1", "null"},         {"1,5", "null"},  {" 1", "null"},
        {"NaN", "null"},    {"Infinity", "null"}, {"0x1F", "null"},     {"1e", "null"},   {"12.34ml", "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        JsonText::AppendNumber(out, c.text);
        EXPECT_EQ(out, c.written) << c.text;
        JsonCheck::Type type = JsonCheck::Type::None;
        ASSERT_TRUE(JsonCheck::Valid(out, &type)) << out;
        EXPECT_EQ(type, std::string(c.written) == "null" ? JsonCheck::Type::Null : JsonCheck::Type::Number);
    }
}

TEST(JsonText, ARowIsOneObjectOfStringsWhateverTheCellsHold)
{
    std::string out;
    JobLogExport::AppendJsonRow(out, {"Document", "Serial", "Job"}, {"\x83\x65\x83\x58\x83\x67", "-.5", "12"});
    std::vector<std::string> strings;
    JsonCheck::Type type = JsonCheck::Type::None;
    ASSERT_TRUE(JsonCheck::Valid(out, &type, &strings)) << out;
    EXPECT_EQ(type, JsonCheck::Type::Object);
    EXPECT_EQ(out, "{\"Document\":\"\xEF\xBF\xBD" "e\xEF\xBF\xBDX\xEF\xBF\xBDg\",\"Serial\":\"-.5\",\"Job\":\"12\"}");
}

} // namespace
