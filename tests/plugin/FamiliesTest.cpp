// How the five builds relate: identical pairs, and one record text read by families of different ink counts.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "plugin/RecordBuilder.h"
#include "TestInstallation.h"

namespace tallywick::test {
namespace {

using plugin::RecordBuilder;

std::string Row(TestInstallation& install, const std::string& record, int inks)
{
    std::string text;
    for (int id = 1; id <= 19; ++id)
        text += install.Column(record, id) + "|";
    for (int ink = 0; ink < inks; ++ink)
        text += install.Ink(record, ink) + "|" + install.InkHeading(ink) + "|";
    return text;
}

TEST(PluginFamilies, IdenticalPairsGiveTheSameTexts)
{
    const std::pair<const char*, const char*> pairs[] = {{"Kavra", "Pirra"}, {"Morvi", "Nesto"}};
    for (const auto& [first, second] : pairs) {
        TestInstallation a(first);
        TestInstallation b(second);
        ASSERT_TRUE(a.Load());
        ASSERT_TRUE(b.Load());
        int inks = 0;
        a.Plugin().getJobRecodeSize(&inks);
        inks = (inks - 190) / 4;
        for (int variant = 0; variant < 4; ++variant) {
            RecordBuilder r = RecordBuilder::Sample(inks);
            r.CodeD(variant % 2 ? 0x31 : 0x51).Form(2 + variant % 2).MediaCode(variant == 3 ? 0x0A : 0x03);
            const std::string record = r.Hex() + (variant == 2 ? "0000\n" : "\n");
            EXPECT_EQ(Row(a, record, inks), Row(b, record, inks)) << first << " and " << second;
        }
    }
}

TEST(PluginFamilies, NineAndElevenInkBuildsReadLaterFieldsFourBytesApart)
{
    TestInstallation kavra("Kavra");
    TestInstallation morvi("Morvi");
    ASSERT_TRUE(kavra.Load());
    ASSERT_TRUE(morvi.Load());

    // A Kavra record (L = 92): Morvi (L = 96) reads its later fields 4 bytes further on, here out of Kavra's
    // start, end, code D and form bytes, and finds nothing where its own form byte would be.
    RecordBuilder r = RecordBuilder::Sample(9);
    r.PaperLength(1000).PaperWidth(600).Form(3).Start(10, 3, 7, 9, 0, 0).End(10, 3, 7, 9, 30, 0).CodeD(0x31);
    const std::string record = r.Hex();
    for (int id : {1, 2, 3, 4, 5, 14, 15, 19})
        EXPECT_EQ(kavra.Column(record, id), morvi.Column(record, id)) << "column " << id;
    const std::tuple<int, std::string, std::string> later[] = {
        {6, "T30060", "Unknown"},
        {9, "10/03/07 09:00:00", "00/00/10 03:07:09"},
        {10, "10/03/07 09:30:00", "30/00/49 03:01:00"},
        {11, "00:30:00", "--:--:--"},
        {12, "FormRoll", "Unknown"},
        {13, "1", "0"},
        {16, "1000 x 600", "2563 x 1801"},
        {17, "600000", "4615963"},
    };
    for (const auto& [id, kavraText, morviText] : later) {
        EXPECT_EQ(kavra.Column(record, id), kavraText) << "column " << id;
        EXPECT_EQ(morvi.Column(record, id), morviText) << "column " << id;
    }
}

TEST(PluginFamilies, InkFlagsAreTestedAfterEachFamilysOwnRecordLength)
{
    TestInstallation kavra("Kavra");
    TestInstallation morvi("Morvi");
    ASSERT_TRUE(kavra.Load());
    ASSERT_TRUE(morvi.Load());
    RecordBuilder r(9);
    for (int ink = 0; ink < 9; ++ink)
        r.Ink(ink, 100 + ink);
    const std::string record = r.Hex() + "00"; // 228 characters, character 227 is "0"
    ASSERT_EQ(record.size(), 228u);
    EXPECT_EQ(kavra.Ink(record, 0), "****");
    EXPECT_EQ(kavra.Ink(record, 1), "1.01ml");
    // For Morvi (234 characters) the text is no longer than its record: every ink shows its amount.
    for (int ink = 0; ink < 11; ++ink)
        EXPECT_NE(morvi.Ink(record, ink), "****") << "ink " << ink;
    EXPECT_EQ(morvi.Ink(record, 0), "1.00ml");
}

} // namespace
} // namespace tallywick::test
