// The test installation: the built plug-in copied next to hand-written data files.
#include "TestInstallation.h"

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace fs = std::filesystem;

namespace tallywick::test {

namespace {

// Catalogue: most texts in Localize.ini as "T<number>"; a few only in L_Const.ini, one empty in Localize.ini
// and given in L_Const.ini, one in both (Localize.ini wins), and values that keep their blanks or hold "\n".
std::string Localize()
{
    // Before the loop come a section header line, the keys 00030049 and 00030052 holding the texts
    // of kFallback and kUnit, and a 00030039 line with a blank before "="; the loop later writes
    // its own plain 00030039 line as well.
    std::string text = "[Ignored section]\n00030049=Unknown\n00030052=ml\n00030039 =Wrong\n";
    // Each key is "000" followed by the number, so 30008 gives "00030008=T30008"; this keeps eight
    // digits only for five-digit numbers.
    for (int number = 30008; number <= 30061; ++number) {
        // The loop skips these three: 30049 and 30052 are already written above, and 30046 is
        // given only in L_Const.ini.
        if (number == 30046 || number == 30049 || number == 30052)
            continue;
        // 30047 is present here with an empty value, and L_Const.ini gives it "FormRoll".
        if (number == 30047) {
            text += "00030047=\n";
            continue;
        }
        if (number == 30040) {
            // The value keeps its inner and trailing blanks, and the line ends in CRLF.
            text += "00030040=  inner  and trailing  \r\n";
            continue;
        }
        if (number == 30041) {
            // The escaped backslash puts the two characters backslash and "t" in the file, not a
            // tab.
            text += "00030041=Tab\\tstays\n";
            continue;
        }
        if (number == 30042) {
            // Again these are the two characters backslash and "n", not a line break, on a CRLF
            // line.
            text += "00030042=Line one\\nLine two\r\n";
            continue;
        }
        text += "000" + std::to_string(number) + "=T" + std::to_string(number) + "\n";
    }
    // The ids 80100 to 80160 cover every catalogue id named in the last field of the paper size
    // rows below.
    for (int number = 80100; number <= 80160; ++number)
        text += "000" + std::to_string(number) + "=T" + std::to_string(number) + "\n";
    return text;
}

// 30043 here is the id that is in both files, since the first loop also writes it as T30043.
const char* const kLConst = "00030046=FormSheet\n00030047=FormRoll\n00030043=Wrong\n";

// The media keys cover a lower-case hex digit, a blank or a colon in place of "=", a CRLF ending
// and MediaID0A given with "=" twice.
const char* const kMedia = "MediaID0a=lower-case key\n"
                           "MediaID0A Ten with a blank\n"
                           "MediaID0A:Ten with a colon\n"
                           "MediaID0B Eleven\n"
                           "MediaID0C:Twelve\n"
                           "MediaID03=Coated Test Paper\r\n"
                           "MediaID0A=Ten Media\n"
                           "MediaID0A=Second line for ten\n";

// Rolls: PaperSize10 stands before PaperSize1 but lies beyond the count, as does PaperSize4; row 2 is
// damaged; row 3 has lengths.
const char* const kRoll = "PaperSizeCount=3\n"
                          "PaperSize3=900,1000,100,200,80103\n"
                          "PaperSize10=500,700,-1,-1,80110\n"
                          "PaperSize1=500,700,-1,-1,80101\n"
                          "PaperSize2=1,2,3\n"
                          "PaperSize4=1100,1200,-1,-1,80104\n";
// The count line carries text after its number, and every line ends in CRLF; each row has four
// sizes and a catalogue id from the 80100 range.
const char* const kSheetV = "PaperSizeCount=3 rows\r\n"
                            "PaperSize1=200,220,290,300,80120\r\n"
                            "PaperSize2=590,600,840,850,80123\r\n"
                            "PaperSize3=300,301,300,301,80122\r\n";
// The horizontal sheet file has a single row and LF endings.
const char* const kSheetH = "PaperSizeCount=1\nPaperSize1=290,310,190,220,80140\n";

} // namespace

TestInstallation::TestInstallation(const std::string& family, Layout layout)
    : m_family(family), m_layout(layout)
{
    // The source is always the build's standard layout, whatever layout this installation uses.
    const fs::path built = builtInstallation() / "DLL" / family / ("lib" + family + ".so");
    // In the Flat layout this folder is Root itself.
    fs::create_directories(PluginFolder());
    fs::copy_file(built, PluginPath());
    writeFile(SettingsFolder() / "Localize.ini", Localize());
    writeFile(SettingsFolder() / "L_Const.ini", kLConst);
    writeFile(PluginFolder() / "Media.ini", kMedia);
    writeFile(PluginFolder() / "PaperSizeRoll.ini", kRoll);
    writeFile(PluginFolder() / "PaperSizeSheetV.ini", kSheetV);
    writeFile(PluginFolder() / "PaperSizeSheetH.ini", kSheetH);
}

fs::path TestInstallation::PluginFolder() const
{
    return m_layout == Layout::Flat ? Root() : Root() / "DLL" / m_family;
}

fs::path TestInstallation::SettingsFolder() const
{
    return m_layout == Layout::Flat ? Root() : Root() / "Settings";
}

fs::path TestInstallation::PluginPath() const
{
    return PluginFolder() / ("lib" + m_family + ".so");
}

bool TestInstallation::Load()
{
    std::string error;
    // Open reports success with 1 and fills error otherwise.
    const bool loaded = m_plugin.Open(PluginPath().string(), &error) == 1;
    // EXPECT rather than ASSERT lets the caller get false back and decide whether to go on.
    EXPECT_TRUE(loaded) << error;
    return loaded;
}

std::string TestInstallation::Column(const std::string& record, int columnId)
{
    // The buffer is zero-filled, so a success that writes nothing reads back as an empty string.
    char buffer[256] = {};
    // Any result other than 1 gives kFailed, so a failure is never mistaken for real text.
    return m_plugin.getColumnString(record.c_str(), columnId, buffer, sizeof buffer) == 1 ? buffer : kFailed;
}

std::string TestInstallation::Ink(const std::string& record, int inkIndex)
{
    char buffer[256] = {};
    return m_plugin.getInkInfo(record.c_str(), inkIndex, buffer, sizeof buffer) == 1 ? buffer : kFailed;
}

std::string TestInstallation::InkHeading(int inkIndex)
{
    char buffer[256] = {};
    return m_plugin.getInkColumnString(inkIndex, buffer, sizeof buffer) == 1 ? buffer : kFailed;
}

} // namespace tallywick::test
