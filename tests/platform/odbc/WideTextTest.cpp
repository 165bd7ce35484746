// UTF-8 and UTF-16 conversions and output buffers cut between whole characters.
#include "platform/odbc/WideText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tallywick::platform::odbc;

namespace {

std::vector<SQLWCHAR> Units(const std::u16string& s)
{
    std::vector<SQLWCHAR> units(s.begin(), s.end());
    units.push_back(0);
    return units;
}

TEST(WideText, ConvertsEveryPlaneBothWays)
{
    const std::string text = "Job ポスター Ä 𠮷野家"; // 𠮷 lies outside the basic plane: a surrogate pair
    const std::u16string wide = WideFromUtf8(text);
    EXPECT_EQ(wide, u"Job ポスター Ä 𠮷野家");
    std::vector<SQLWCHAR> units = Units(wide);
    EXPECT_EQ(Utf8FromWide(units.data(), SQL_NTS), text);
    EXPECT_EQ(Utf8FromWide(units.data(), 3), "Job");
}

TEST(WideText, BrokenInputBecomesReplacementCharacters)
{
    const struct {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"a\xff" "b", u"a\uFFFDb"},        // not a lead byte
        {"a\xe3\x83", u"a\uFFFD\uFFFD"},   // cut short at the end
        {"\xc0\xaf", u"\uFFFD\uFFFD"},     // an overlong form
        {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"}, // a surrogate written as UTF-8
    };
    for (const auto& k : cases)
        EXPECT_EQ(WideFromUtf8(k.utf8), k.wide) << k.utf8;
    const SQLWCHAR lone[] = {'x', 0xD842, 'y', 0};
    EXPECT_EQ(Utf8FromWide(lone, SQL_NTS), "x\xEF\xBF\xBDy");
}

TEST(WideText, OutputIsCutBetweenCharactersAndReportsTheFullLength)
{
    // ANSI: "日本語" is 9 bytes; room for 7 bytes and the NUL keeps two characters.
    SQLCHAR narrow[8];
    SQLSMALLINT length = 0;
    EXPECT_EQ(CopyOut("日本語", narrow, sizeof narrow, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(narrow), "日本");
    EXPECT_EQ(length, 9);
    EXPECT_EQ(CopyOut("日本語", nullptr, 0, &length), SQL_SUCCESS); // the length alone

    // Wide, in characters: "a𠮷" is 3 units; room for 2 and the NUL would split the pair, so only "a" stays.
    SQLWCHAR wide[3];
    EXPECT_EQ(CopyOutWide("a𠮷", wide, 3, false, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(wide[0], 'a');
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(length, 3);
    // Wide, in bytes: the same buffer is 6 bytes, and the length comes in bytes.
    EXPECT_EQ(CopyOutWide("ab", wide, sizeof wide, true, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(wide[1], 'b');
}

} // namespace
