// Tests of the font entry rules: parsing, the height formula, the cache key and the L_Font.ini lookup.
#include "app/FontEntry.h"
#include "app/CTallywickApp.h"
#include "app/Installation.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using tallywick::app::CTallywickApp;
using tallywick::app::FontEntry;
using tallywick::app::Installation;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace {

TEST(FontEntry, Parse)
{
    const struct {
        const char* text;
        int fields;
        FontEntry expected;
    } cases[] = {
        {"12,1,0,0", 4, {12, 1, 0, 0}},
        {" 12 , 1 , 0 , 0 ", 4, {12, 1, 0, 0}},
        {"1 2,1,1,1", 4, {12, 1, 1, 1}},
        {"9,2,0,0", 4, {9, 2, 0, 0}},
        {"10", 1, {10, 0, 0, 0}},
        {"10,1", 2, {10, 1, 0, 0}},
        {"10,x,1,1", 1, {10, 0, 0, 0}},
        {"-3,1,0,0", 4, {-3, 1, 0, 0}},
        {"", 0, {0, 0, 0, 0}},
        {"abc", 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Every field starts at 7, so each case also shows that Parse sets any field it did not
        // read to 0 instead of leaving the old value: "10,1" reads 2 fields and leaves italic and
        // underline at 0, and "abc" reads none and zeroes all four.
        FontEntry entry {7, 7, 7, 7};
        // Parse returns how many leading fields it read; it stops at the first field that is not a
        // number ("10,x,1,1" gives 1), and spaces inside a number are dropped ("1 2" reads as 12).
        EXPECT_EQ(FontEntry::Parse(c.text, &entry), c.fields) << c.text;
        EXPECT_EQ(entry.size, c.expected.size) << c.text;
        EXPECT_EQ(entry.bold, c.expected.bold) << c.text;
        EXPECT_EQ(entry.italic, c.expected.italic) << c.text;
        EXPECT_EQ(entry.underline, c.expected.underline) << c.text;
    }
}

TEST(FontEntry, FlagsOnlyWhenOne)
{
    // Only the value 1 turns a flag on, so the 2s in this entry count as off and give the normal
    // weight of 400.
    const FontEntry on {12, 1, 1, 1};
    const FontEntry other {12, 2, 2, 2};
    EXPECT_EQ(on.Weight(), 700);
    EXPECT_TRUE(on.IsItalic());
    EXPECT_TRUE(on.IsUnderline());
    EXPECT_EQ(other.Weight(), 400);
    EXPECT_FALSE(other.IsItalic());
    EXPECT_FALSE(other.IsUnderline());
}

TEST(FontEntry, HeightFormula)
{
    const struct {
        int size;
        int ppi;
        int height;
    } cases[] = {{9, 96, -12}, {12, 96, -16}, {10, 96, -13}, {9, 120, -12}, {10, 120, -14}, {9, 144, -12},
                 {11, 120, -15}, {14, 96, -19}, {0, 96, 0}, {9, 0, -12}};
    for (const auto& c : cases)
        EXPECT_EQ(FontEntry::Height(c.size, c.ppi), c.height) << c.size << " pt at " << c.ppi;
}

TEST(FontEntry, MulDivRoundsHalfAwayFromZero)
{
    // Rounds half away from zero: 3*12/8 is 4.5 and becomes 5, -4.5 becomes -5, and 11*120/72 is
    // 18.33 and becomes 18; a zero divisor gives -1.
    EXPECT_EQ(FontEntry::MulDiv(9, 96, 72), 12);
    EXPECT_EQ(FontEntry::MulDiv(11, 120, 72), 18);   // 18.33
    EXPECT_EQ(FontEntry::MulDiv(3, 12, 8), 5);       // 4.5
    EXPECT_EQ(FontEntry::MulDiv(-3, 12, 8), -5);
    EXPECT_EQ(FontEntry::MulDiv(1, 1, 0), -1);
}

TEST(FontEntry, CacheKey)
{
    // The key is the height in lowercase hex, with -12 written as the 32-bit "fffffff4", then the
    // weight in decimal, then the italic and underline digits; 16 gives "10" + "700" + "1" + "1".
    EXPECT_EQ(FontEntry::CacheKey(-12, 400, 0, 0), "fffffff440000");
    EXPECT_EQ(FontEntry::CacheKey(16, 700, 1, 1), "1070011");
}

TEST(FontEntry, ReadFromTheInstallation)
{
    TempDir dir;
    writeFile(dir.path() / "Settings/L_Font.ini", "00999999=9,0,0,0\n00000001= 12 , 1 , 0 , 0 \n00000002=0,1,0,0\n"
                                                  "00000003=-1,1,1,1\n");
    // Read finds Settings/L_Font.ini under the install folder set here, so this has to come before
    // the lookups below.
    Installation::SetInstallFolder(dir.path().string());
    FontEntry entry;
    ASSERT_TRUE(FontEntry::Read(1, &entry));
    EXPECT_EQ(entry.size, 12);
    EXPECT_EQ(entry.Weight(), 700);
    // The 00999999 line, with size 9, is the one read for the base font number.
    ASSERT_TRUE(FontEntry::Read(FontEntry::kBaseFontNumber, &entry));
    EXPECT_EQ(entry.size, 9);
    EXPECT_FALSE(FontEntry::Read(2, &entry));   // size 0: not usable
    // Entry 3 has size -1, and Read rejects it just as it rejects size 0.
    EXPECT_FALSE(FontEntry::Read(3, &entry));
    EXPECT_FALSE(FontEntry::Read(4, &entry));   // missing

    const FontEntry::Description base {"Sans", -11, 400, true, true};
    FontEntry::Description font;
    ASSERT_TRUE(FontEntry::Apply(1, 96, base, &font));
    EXPECT_EQ(font.face, "Sans");
    // Size 12 at 96 ppi gives -16, and the entry's 0 flags turn off the italic and underline that
    // the base has on, while the face still comes from the base.
    EXPECT_EQ(font.height, -16);
    EXPECT_EQ(font.weight, 700);
    EXPECT_FALSE(font.italic);
    EXPECT_FALSE(font.underline);
    EXPECT_FALSE(FontEntry::Apply(2, 96, base, &font));
    // After a failed Apply, the output holds the base's height and italic rather than what the
    // earlier call left in it.
    EXPECT_EQ(font.height, -11);
    EXPECT_TRUE(font.italic);
}

} // namespace
