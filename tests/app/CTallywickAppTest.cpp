// Tests of the installation files and the text catalogue: a copy of the built installation, or small settings
// folders, in temporary folders; the registry hives in temporary files.
#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/MessageBoxes.h"
#include "app/TextCatalogue.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>

using tallywick::app::CTallywickApp;
using tallywick::app::Installation;
using tallywick::app::MessageBoxes;
using tallywick::app::TextCatalogue;
using tallywick::test::copyInstallation;
using tallywick::test::readFile;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace fs = std::filesystem;

namespace {

// An installation folder of its own for each test, with both hives in it.
class AppTest : public ::testing::Test {
protected:
    // Both hives point into the test's own folder, as in ProfileTest.
    TempDir dir;
    ScopedEnv user {"TALLYWICK_HKCU", dir.file("hkcu.ini")};
    ScopedEnv machine {"TALLYWICK_HKLM", dir.file("hklm.ini")};

    std::string install() const { return dir.file("install"); }
    void useInstallation() { Installation::SetInstallFolder(install()); }
    // Copies the installation tree from the build into the temporary folder and then selects it.
    void useBuiltInstallation()
    {
        copyInstallation(install());
        useInstallation();
    }
    void settingsFile(const std::string& name, const std::string& text) const
    {
        writeFile(fs::path(install()) / "Settings" / name, text);
    }
};

TEST_F(AppTest, FoldersAndTheCurrentApplication)
{
    useInstallation();
    EXPECT_EQ(Installation::GetInstallFolder(), install());
    EXPECT_EQ(Installation::GetSettingsFolder(), install() + "/Settings");
    // No application object exists before the first one is made.
    EXPECT_EQ(CTallywickApp::GetCurrent(), nullptr);
    {
        CTallywickApp app;
        // A second object does not replace the first as current. Once both are destroyed, there is
        // no current object again.
        CTallywickApp second;
        EXPECT_EQ(CTallywickApp::GetCurrent(), &app);
    }
    EXPECT_EQ(CTallywickApp::GetCurrent(), nullptr);
}

TEST_F(AppTest, ReadSettingText)
{
    useInstallation();
    settingsFile("Setting.ini", "PRINTER_NUM=2\n[Morvi 44]\nDLL_NAME=libMorvi.so\n");
    std::string value = "x";
    // A found value returns 1. std::nullopt reads a key that stands before any section header.
    EXPECT_EQ(Installation::ReadSettingText("Setting.ini", "PRINTER_NUM", std::nullopt, value), 1);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(Installation::ReadSettingText("Setting.ini", "DLL_NAME", std::string("Morvi 44"), value), 1);
    EXPECT_EQ(value, "libMorvi.so");
    // A miss returns 0 and clears the value, also when the file does not exist.
    EXPECT_EQ(Installation::ReadSettingText("Setting.ini", "MISSING", std::nullopt, value), 0);
    EXPECT_EQ(value, "");
    value = "x";
    EXPECT_EQ(Installation::ReadSettingText("None.ini", "PRINTER_NUM", std::nullopt, value), 0);
    EXPECT_EQ(value, "");
}

TEST_F(AppTest, TextLookupPrefersLocalizeThenLConst)
{
    useInstallation();
    // Keys are numbers padded to eight digits, so text 100001 is key 00100001. An empty value in
    // Localize.ini (key 2) falls through to L_Const.ini.
    settingsFile("Localize.ini", "00000001=from localize\n00000002=\n00000004=Line1\\nLine2\\\\n\n");
    settingsFile("L_Const.ini", "00000001=from const\n00000002=empty in localize\n00000003=only const\n"
                                "00100001=Job Number\n");
    EXPECT_EQ(TextCatalogue::GetText(1), "from localize");
    EXPECT_EQ(TextCatalogue::GetText(2), "empty in localize");
    EXPECT_EQ(TextCatalogue::GetText(3), "only const");
    // Only backslash-n becomes a line feed; other backslashes stay. So "Line2", two backslashes,
    // "n" in the file gives "Line2", a backslash and a line feed.
    EXPECT_EQ(TextCatalogue::GetText(4), "Line1\nLine2\\\n");
    EXPECT_EQ(TextCatalogue::GetText(100001), "Job Number");
    EXPECT_EQ(TextCatalogue::GetText(5), "");
    fs::remove_all(fs::path(install()) / "Settings");
    // Without the Settings folder every text is empty.
    EXPECT_EQ(TextCatalogue::GetText(1), "");
}

TEST_F(AppTest, Language)
{
    // The machine's value fixes the language. Without it the locale chooses among the installation's own
    // catalogues; an installation with one catalogue has no language to tell (0).
    ScopedEnv all{"LC_ALL", std::nullopt};
    ScopedEnv messages{"LC_MESSAGES", std::nullopt};
    ScopedEnv lang{"LANG", "ja_JP.UTF-8"};
    useInstallation();
    const struct {
        const char* hive;
        int fixed;
        int expected;
        int withCatalogues;
    } cases[] = {{"[SoftWare\\ORVAN\\Tallywick]\nLanguage=sz:Japanese\n", 1, 1, 1},
                 {"[SoftWare\\ORVAN\\Tallywick]\nLanguage=sz:English\n", 2, 2, 2},
                 {"[SoftWare\\ORVAN\\Tallywick]\nLanguage=sz:english\n", 0, 0, 1},
                 {"[SoftWare\\ORVAN\\Tallywick]\nLanguage=dword:00000001\n", 0, 0, 1},
                 {"[SoftWare\\ORVAN\\Tallywick]\n", 0, 0, 1},
                 {"", 0, 0, 1}};
    for (const auto& c : cases) {
        writeFile(dir.file("hklm.ini"), c.hive);
        EXPECT_EQ(TextCatalogue::FixedLanguage(), c.fixed) << c.hive;
        EXPECT_EQ(TextCatalogue::GetLanguage(), c.expected) << c.hive;
    }
    settingsFile("en/Localize.ini", "00000001=english\n");
    settingsFile("ja/Localize.ini", "00000001=japanese\n");
    // With en/ and ja/ catalogues present, an unfixed language follows LANG, which gives 1.
    for (const auto& c : cases) {
        writeFile(dir.file("hklm.ini"), c.hive);
        EXPECT_EQ(TextCatalogue::GetLanguage(), c.withCatalogues) << c.hive;
    }
    // Never taken from the machine settings file.
    writeFile(dir.file("hklm.ini"), "");
    settingsFile("RegSetting.ini", "[Tallywick]\nLanguage=English\n");
    // A Language value in RegSetting.ini is ignored. GetLanguage still gives 1 from the locale.
    EXPECT_EQ(TextCatalogue::FixedLanguage(), 0);
    EXPECT_EQ(TextCatalogue::GetLanguage(), 1);
}

// The locale rule: a fixed language wins; else the first set of LC_ALL, LC_MESSAGES, LANG starting with "ja"
// means Japanese, and anything else English.
TEST(LanguageRule, FixedLanguageElseTheLocaleOfMessages)
{
    const struct {
        int fixed;
        const char* all;
        const char* messages;
        const char* lang;
        int expected;
    } cases[] = {
        {0, nullptr, nullptr, nullptr, 2},       {0, nullptr, nullptr, "ja_JP.UTF-8", 1},
        {0, nullptr, nullptr, "ja", 1},          {0, nullptr, nullptr, "en_US.UTF-8", 2},
        {0, nullptr, nullptr, "C", 2},           {0, nullptr, nullptr, "de_DE.UTF-8", 2},
        {0, nullptr, nullptr, "jA_JP", 2},       {0, nullptr, nullptr, "j", 2},
        {0, nullptr, "ja_JP.UTF-8", "en_US", 1}, {0, nullptr, "en_US.UTF-8", "ja_JP", 2},
        {0, "ja_JP.UTF-8", "en_US", "en_US", 1}, {0, "C", "ja_JP", "ja_JP", 2},
        {0, "", "ja_JP.UTF-8", "en_US", 1},      {0, "", "", "ja_JP.eucJP", 1},
        {1, nullptr, nullptr, "en_US.UTF-8", 1}, {2, "ja_JP.UTF-8", "ja_JP", "ja_JP", 2},
        {3, nullptr, nullptr, "ja_JP.UTF-8", 1},
    };
    // A null pointer means unset, and an empty string is skipped like one. The "ja" prefix is
    // case-sensitive, and a lone "j" is not enough. A "C" in LC_ALL wins over later values. A
    // fixed value of 3 is not a language, so the locale decides.
    for (const auto& c : cases)
        EXPECT_EQ(TextCatalogue::ChooseLanguage(c.fixed, c.all, c.messages, c.lang), c.expected)
            << c.fixed << " " << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
}

// Without a fixed language each user reads the catalogue of their locale; with one, the installation's own.
TEST_F(AppTest, TheCatalogueFollowsTheLocaleUnlessTheMachineFixesTheLanguage)
{
    useInstallation();
    settingsFile("Localize.ini", "00000001=installed\n");
    settingsFile("en/Localize.ini", "00000001=english\n");
    settingsFile("ja/Localize.ini", "00000001=japanese\n");
    settingsFile("L_Const.ini", "00000001=constant\n00000002=only constant\n");
    ScopedEnv all{"LC_ALL", std::nullopt};
    ScopedEnv messages{"LC_MESSAGES", std::nullopt};
    const struct {
        const char* hive;
        const char* lang;
        const char* expected;
    } cases[] = {{"", "ja_JP.UTF-8", "japanese"},
                 {"", "en_GB.UTF-8", "english"},
                 {"", "", "english"},
                 {"[SoftWare\\ORVAN\\Tallywick]\nLanguage=sz:Japanese\n", "en_GB.UTF-8", "installed"},
                 {"[SoftWare\\ORVAN\\Tallywick]\nLanguage=sz:English\n", "ja_JP.UTF-8", "installed"}};
    // Without a fixed language, LANG picks en/ or ja/, and an empty LANG gives English. A fixed
    // language, whichever it is, picks the top-level Localize.ini. Text 2 exists only in
    // L_Const.ini and is found in every case.
    for (const auto& c : cases) {
        writeFile(dir.file("hklm.ini"), c.hive);
        // Declared inside the loop, so LANG is restored after each case.
        ScopedEnv lang{"LANG", c.lang};
        EXPECT_EQ(TextCatalogue::GetText(1), c.expected) << c.hive << c.lang;
        EXPECT_EQ(TextCatalogue::GetText(2), "only constant");
    }
    // An installation with one catalogue only (as the build's own folder had) uses it for every locale.
    fs::remove_all(fs::path(install()) / "Settings" / "ja");
    writeFile(dir.file("hklm.ini"), "");
    ScopedEnv lang{"LANG", "ja_JP.UTF-8"};
    EXPECT_EQ(TextCatalogue::GetText(1), "installed");
    // Every language's text of a number, the current one's first, each once.
    EXPECT_THAT(TextCatalogue::GetTextInEveryLanguage(1),
                testing::ElementsAre("installed", "english", "constant"));
    EXPECT_THAT(TextCatalogue::GetTextInEveryLanguage(2), testing::ElementsAre("only constant"));
}

TEST_F(AppTest, ManualPath)
{
    useInstallation();
    // GetManualPath joins the MANUAL_0000 value to the installation folder.
    EXPECT_EQ(Installation::GetManualPath(), ""); // no Manual.ini
    settingsFile("Manual.ini", "MANUAL_0000=Manual/index.html\n");
    EXPECT_EQ(Installation::GetManualPath(), install() + "/Manual/index.html");
    writeFile(dir.file("hklm.ini"), "[SoftWare\\ORVAN\\Tallywick]\nInstallPath=sz:/opt/Tallywick\n");
    // An InstallPath in the machine hive takes the place of the current installation folder.
    EXPECT_EQ(Installation::GetManualPath(), "/opt/Tallywick/Manual/index.html");
    settingsFile("Manual.ini", "MANUAL_0000=\n");
    // An empty MANUAL_0000 gives an empty path.
    EXPECT_EQ(Installation::GetManualPath(), "");
}

TEST_F(AppTest, PluginPathAndModelName)
{
    useInstallation();
    settingsFile("Setting.ini", "[Morvi 44]\nFOLDER_PATH=/DLL/Morvi/\nDLL_NAME=libMorvi.so\n"
                                "[Old Style]\nFOLDER_PATH=\\DLL\\Kavra\\\nDLL_NAME=libKavra.so\n"
                                "[No Folder]\nDLL_NAME=libX.so\n");
    // GetModelName removes every copy of the prefix word and its following blank, wherever it
    // stands.
    EXPECT_EQ(Installation::GetModelName("ORVAN Morvi 44"), "Morvi 44");
    EXPECT_EQ(Installation::GetModelName("ORVAN ORVAN Morvi ORVAN 44"), "Morvi 44");
    // The plug-in path is the installation folder, then FOLDER_PATH from the model's section, then
    // DLL_NAME. Backslashes in FOLDER_PATH become slashes.
    EXPECT_EQ(Installation::GetPluginPath("ORVAN Morvi 44"), install() + "/DLL/Morvi/libMorvi.so");
    EXPECT_EQ(Installation::GetPluginPath("Morvi 44"), install() + "/DLL/Morvi/libMorvi.so");
    EXPECT_EQ(Installation::GetPluginPath("ORVAN Old Style"), install() + "/DLL/Kavra/libKavra.so");
    // Without FOLDER_PATH, the name is appended to the folder with no separator. An unknown model
    // gives the folder alone.
    EXPECT_EQ(Installation::GetPluginPath("ORVAN No Folder"), install() + "libX.so");
    EXPECT_EQ(Installation::GetPluginPath("ORVAN Unknown"), install());
}

TEST_F(AppTest, SupportedModels)
{
    useInstallation();
    const struct {
        const char* settings;
        const char* driver;
        int expected;
    } cases[] = {
        {"PRINTER_NUM=1\nPRINTER1=MODEL-A\n", "MODEL-A", 1},
        {"PRINTER_NUM=1\nPRINTER1=MODEL-A\n", "ORVAN MODEL-A", 1},
        {"PRINTER_NUM=1\nPRINTER1=MODEL-A\n", "ORVAN  MODEL-A", 0},
        // One rule with the job log's model name: every prefix goes, and an entry may carry it as well.
        {"PRINTER_NUM=1\nPRINTER1=MODEL-A\n", "ORVAN ORVAN MODEL-A", 1},
        {"PRINTER_NUM=1\nPRINTER1=ORVAN MODEL-A\n", "MODEL-A", 1},
        {"PRINTER_NUM=1\nPRINTER1=ORVAN MODEL-A\n", "ORVAN MODEL-A", 1},
        {"PRINTER_NUM=1\nPRINTER1=MODEL-A\n", "model-a", 0},
        {"PRINTER_NUM=1\nPRINTER1=MODEL-A\nPRINTER2=MODEL-B\n", "MODEL-B", 0},
        {"PRINTER_NUM=2\nPRINTER1=MODEL-A\n", "", 1},  // a missing entry reads as empty text
        {"PRINTER_NUM=0\nPRINTER1=MODEL-A\n", "MODEL-A", 0},
        {"PRINTER_NUM=-4\nPRINTER1=MODEL-A\n", "MODEL-A", 0},
        {"PRINTER_NUM=abc\nPRINTER1=MODEL-A\n", "MODEL-A", 0},
        {"PRINTER_NUM=1x\nPRINTER1=MODEL-A\n", "MODEL-A", 1},
        {"[Any]\nPRINTER_NUM=1\n[Other]\nPRINTER1=MODEL-A\n", "MODEL-A", 1},
        {"PRINTER_NUM =1\nPRINTER1=MODEL-A\n", "MODEL-A", 0},
        // A damaged count: the scan ends at the limit instead of running for billions of entries.
        {"PRINTER_NUM=99999999999\nPRINTER1000=MODEL-A\n", "MODEL-A", 1},
        {"PRINTER_NUM=99999999999\nPRINTER1001=MODEL-A\n", "MODEL-A", 0},
    };
    // The driver's model name, with the prefix dropped on both sides, must equal one of PRINTER1
    // up to PRINTER_NUM, case-sensitively. A doubled blank is not dropped, and entries past the
    // count are ignored. A count of zero, a negative count or a non-number checks nothing. "1x"
    // counts as 1. Keys are found whatever their section, but not with a blank before '='. The
    // scan stops after 1000 entries.
    for (const auto& c : cases) {
        settingsFile("Setting.ini", c.settings);
        EXPECT_EQ(Installation::IsSupportedModel(c.driver), c.expected) << c.settings << " / " << c.driver;
    }
}

TEST_F(AppTest, RequiredFilesOfTheBuiltInstallation)
{
    useBuiltInstallation();
    std::string missing;
    // On success CheckRequiredFiles returns 1. missing is printed only as the failure message.
    EXPECT_EQ(Installation::CheckRequiredFiles(&missing), 1) << missing;
    for (const char* driver : {"ORVAN Kavra 640", "ORVAN Kavra 1100", "ORVAN Lusen 24", "ORVAN Morvi 44",
                               "ORVAN Nesto 64", "ORVAN Pirra 36"}) {
        EXPECT_EQ(Installation::IsSupportedModel(driver), 1) << driver;
        EXPECT_TRUE(fs::exists(Installation::GetPluginPath(driver))) << driver;
    }
}

TEST_F(AppTest, RequiredFilesStopAtTheFirstMissing)
{
    // Each file is moved aside in turn and restored afterwards, so exactly one is missing per
    // round. missing must then hold that file's full path.
    const char* const removed[] = {"Settings/Setting.ini", "Settings/Manual.ini", "Settings/Localize.ini",
                                   "Settings/L_Const.ini", "Settings/L_Font.ini", "Joblog/BASE.mdb",
                                   "DLL/Lusen/libLusen.so", "DLL/Morvi/Media.ini", "DLL/Nesto/PaperSizeSheetH.ini"};
    useBuiltInstallation();
    for (const char* name : removed) {
        const fs::path path = fs::path(install()) / name;
        const fs::path aside = path.string() + ".aside";
        fs::rename(path, aside);
        std::string missing;
        EXPECT_EQ(Installation::CheckRequiredFiles(&missing), 0) << name;
        EXPECT_EQ(missing, path.string());
        fs::rename(aside, path);
    }
}

TEST_F(AppTest, RequiredFilesWithoutModelsAndWithBadPlugins)
{
    useBuiltInstallation();
    // Without PRINTER_NUM only the five settings files and the template are checked.
    settingsFile("Setting.ini", "EEKEY_NUM=0\n");
    fs::remove_all(fs::path(install()) / "DLL");
    EXPECT_EQ(Installation::CheckRequiredFiles(), 1);

    // A plug-in file that is no library, and one that lacks an entry point.
    writeFile(fs::path(install()) / "DLL/Bad/libBad.so", "not a library");
    // The four paper and media files exist, so the checks of that plug-in folder come down to the
    // library.
    for (const char* name : {"Media.ini", "PaperSizeRoll.ini", "PaperSizeSheetV.ini", "PaperSizeSheetH.ini"})
        writeFile(fs::path(install()) / "DLL/Bad" / name, "");
    // TALLYWICK_FAKE_PLUGIN is a path to the fake plug-in library.
    fs::copy_file(TALLYWICK_FAKE_PLUGIN, fs::path(install()) / "DLL/Bad/libFake.so");
    std::string missing;
    settingsFile("Setting.ini", "PRINTER_NUM=1\nPRINTER1=Bad 1\n[Bad 1]\nFOLDER_PATH=/DLL/Bad/\nDLL_NAME=libBad.so\n");
    EXPECT_EQ(Installation::CheckRequiredFiles(&missing), 0);
    // missing is reused across calls; each failing call must set its own text.
    EXPECT_NE(missing.find("libBad.so: "), std::string::npos) << missing;
    settingsFile("Setting.ini", "PRINTER_NUM=1\nPRINTER1=Bad 1\n[Bad 1]\nFOLDER_PATH=/DLL/Bad/\nDLL_NAME=libFake.so\n");
    EXPECT_EQ(Installation::CheckRequiredFiles(&missing), 0);
    EXPECT_NE(missing.find("libFake.so: no function GetInkInfo"), std::string::npos) << missing;
}

TEST_F(AppTest, IgnoredStates)
{
    useInstallation();
    const struct {
        const char* settings;
        std::vector<std::string> expected;
    } cases[] = {
        {"EEKEY_NUM=1\nEEKEY1=23000\n", {"23000"}},
        {"EEKEY_NUM=3\nEEKEY1=23000\nEEKEY3=HY000\n", {"23000", "", "HY000"}},
        {"EEKEY_NUM=2\nEEKEY1=123456789\nEEKEY2=1234567890\n", {"123456789", ""}},  // too long: rejected
        {"EEKEY_NUM=-1\nEEKEY1=23000\n", {}},
        {"EEKEY_NUM=x\nEEKEY1=23000\n", {}},
        {"EEKEY_NUM=2000000000\nEEKEY1=23000\n", [] {
             std::vector<std::string> limited(1000);
             limited[0] = "23000";
             return limited;
         }()},
        {"", {}},
    };
    for (const auto& c : cases) {
        settingsFile("Setting.ini", c.settings);
        // A new application each round keeps one case's list from reaching the next.
        CTallywickApp app;
        EXPECT_EQ(app.LoadIgnoredStates(), static_cast<int>(c.expected.size())) << c.settings;
        EXPECT_EQ(app.GetIgnoredStates(), c.expected) << c.settings;
        app.ReleaseIgnoredStates();
        EXPECT_TRUE(app.GetIgnoredStates().empty());
    }
}

TEST_F(AppTest, MessageBoxes)
{
    using Style = MessageBoxes::MessageStyle;
    const struct {
        int number;
        Style style;
    } cases[] = {{90004, Style::OkCancelQuestion}, {90006, Style::OkCancelQuestion},
                 {90010, Style::OkCancelQuestion}, {90000, Style::OkError},
                 {90013, Style::OkError},          {90005, Style::OkError},
                 {90014, Style::OkPlain},          {89999, Style::OkPlain},
                 {0, Style::OkPlain}};
    // Only 90004, 90006 and 90010 ask OK/Cancel. 90000, 90005 and 90013 are errors. Other numbers,
    // even nearby ones, are plain.
    for (const auto& c : cases)
        EXPECT_EQ(MessageBoxes::GetMessageStyle(c.number), c.style) << c.number;

    useInstallation();
    settingsFile("Localize.ini", "00000000=Tallywick\n00090006=Delete?\\nSure\n");
    CTallywickApp app;
    // With no handler set, ShowMessage returns 1.
    EXPECT_EQ(app.Messages().ShowMessage(90006, nullptr), 1); // nothing to show it with
    int owner = 0;
    // The handler receives the number, the title from text 0, the text with \n turned into a line
    // feed, the style and the owner pointer. Its return value is what ShowMessage returns.
    app.Messages().SetMessageHandler(
        [&](int number, const std::string& title, const std::string& text, Style style, void* o) {
            EXPECT_EQ(number, 90006);
            EXPECT_EQ(title, "Tallywick");
            EXPECT_EQ(text, "Delete?\nSure");
            EXPECT_EQ(style, Style::OkCancelQuestion);
            EXPECT_EQ(o, &owner);
            return 2;
        });
    EXPECT_EQ(app.Messages().ShowMessage(90006, &owner), 2);
}

TEST_F(AppTest, LaunchMode)
{
    useInstallation();
    CTallywickApp app;
    EXPECT_EQ(app.ReadLaunchMode(), 0);  // no file
    const struct {
        const char* file;
        int mode;
    } cases[] = {{"Ope=P\n", 1}, {"Ope=U\r\n", 2}, {"Ope=PU\n", 0}, {"Ope=p\n", 0}, {"Ope= P\n", 0}, {"", 0}};
    for (const auto& c : cases) {
        settingsFile("Setting_Launch.ini", c.file);
        EXPECT_EQ(app.ReadLaunchMode(), c.mode) << c.file;
        EXPECT_EQ(app.GetLaunchMode(), c.mode);
    }
}

// "Everyone" is the file's group on this system: read and write for the group, nothing for others.
TEST_F(AppTest, GrantAccess)
{
    writeFile(dir.file("f"), "x");
    ASSERT_EQ(chmod(dir.file("f").c_str(), 0600), 0);
    // Any other account name, an empty path and a missing file each give 0.
    EXPECT_EQ(Installation::GrantAccess("Somebody", dir.file("f")), 0);
    EXPECT_EQ(Installation::GrantAccess("Everyone", ""), 0);
    EXPECT_EQ(Installation::GrantAccess("Everyone", dir.file("missing")), 0);
    EXPECT_EQ(Installation::GrantAccess("Everyone", dir.file("f")), 1);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("f").c_str(), &st), 0);
    // Mode 0600 becomes 0660.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

// The installed catalogue: every number the program uses has a text, in both languages, and the texts that
// name database columns can be column names.
class InstalledCatalogue : public AppTest {
protected:
    // Single numbers plus inclusive ranges; numbers that appear twice only check the same text
    // twice.
    static std::vector<int> UsedNumbers()
    {
        std::vector<int> numbers = {0, 30049, 30050, 30051, 30052, 30053, 60000, 70000, 70001, 100000, 100001};
        const std::pair<int, int> ranges[] = {{10000, 10003}, {20000, 20004}, {30000, 30001}, {30008, 30018},
                                              {30030, 30047}, {30049, 30061}, {50000, 50026}, {80000, 80021},
                                              {70002, 70004}, {70100, 70101}, {70350, 70350}, {70400, 70400},
                                              {71000, 71009}, {71200, 71201}, {71210, 71229}, {71240, 71251},
                                              {71260, 71262}, {71270, 71273}, {71280, 71285}, {71300, 71315},
                                              {71320, 71326}, {71330, 71338}, {71340, 71342}, {71350, 71361},
                                              {71370, 71371}, {90000, 90013}};
        for (const auto& [first, last] : ranges)
            for (int n = first; n <= last; ++n)
                numbers.push_back(n);
        return numbers;
    }

    // Texts 50009 to 50026 (18) plus 100000 and 100001 must be 20 distinct names.
    void checkColumnNames(const std::string& language)
    {
        std::set<std::string> names;
        for (int n = 50009; n <= 50026; ++n)
            names.insert(TextCatalogue::GetText(n));
        names.insert(TextCatalogue::GetText(100000));
        names.insert(TextCatalogue::GetText(100001));
        EXPECT_EQ(names.size(), 20u) << language;
        // Each family's ink headings (its ink heading table) must differ from each other and from the columns.
        const std::vector<std::vector<int>> families = {
            {30010, 30012, 30015, 30009, 30008, 30011, 30017, 30018, 30016},
            {30011, 30010, 30008, 30012, 30009},
            {30010, 30013, 30012, 30015, 30009, 30008, 30011, 30017, 30014, 30018, 30016}};
        // Each family's headings, added to the column names, must raise the set size by the
        // family's size, so none repeats the others.
        for (const auto& family : families) {
            std::set<std::string> all = names;
            for (int n : family)
                all.insert(TextCatalogue::GetText(n));
            EXPECT_EQ(all.size(), names.size() + family.size()) << language;
        }
        // No column name may hold ']'.
        for (const std::string& name : names)
            EXPECT_EQ(name.find(']'), std::string::npos) << name;
    }
};

TEST_F(InstalledCatalogue, EveryNumberHasATextInBothLanguages)
{
    useBuiltInstallation();
    for (int n : UsedNumbers())
        EXPECT_FALSE(TextCatalogue::GetText(n).empty()) << n;
    checkColumnNames("installed");

    // The Japanese catalogue in place of the installed one.
    fs::copy_file(tallywick::test::testDataDir() / "../../install/ja/Localize.ini",
                  fs::path(install()) / "Settings/Localize.ini", fs::copy_options::overwrite_existing);
    fs::remove(fs::path(install()) / "Settings/L_Const.ini");  // no English fallback
    for (int n : UsedNumbers())
        EXPECT_FALSE(TextCatalogue::GetText(n).empty()) << n;
    checkColumnNames("ja");
    // One text is compared byte for byte with the Japanese catalogue.
    EXPECT_EQ(TextCatalogue::GetText(30000), "\xE3\x82\xB8\xE3\x83\xA7\xE3\x83\x96\xE3\x83\xAD\xE3\x82\xB0");
}

TEST_F(InstalledCatalogue, PaperSizeTextsOfThePlugins)
{
    useBuiltInstallation();
    std::ifstream notes(tallywick::test::testDataDir() / "../../docs/plugins.md");
    ASSERT_TRUE(notes.good());
    // Table rows whose first cell is 80100 to 80199 give a number and its text; the catalogue must
    // hold that exact text.
    const std::regex row(R"(\|\s*(80[1][0-9][0-9])\s*\|\s*(.+?)\s*\|\s*)");
    std::string line;
    int rows = 0;
    while (std::getline(notes, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            EXPECT_EQ(TextCatalogue::GetText(std::stoi(m[1])), m[2].str()) << line;
            ++rows;
        }
    }
    // At least one row must match, so a table that is not found cannot pass unnoticed.
    EXPECT_GT(rows, 0);
}

TEST_F(InstalledCatalogue, SettingsOfTheBuiltInstallation)
{
    useBuiltInstallation();
    CTallywickApp app;
    // The built installation lists one ignored state.
    EXPECT_EQ(app.LoadIgnoredStates(), 1);
    EXPECT_EQ(app.GetIgnoredStates(), std::vector<std::string>{"23000"});
    std::string value;
    // OUTPUTLOG is read from the LOG section of Setting.ini.
    EXPECT_EQ(Installation::ReadSettingText("Setting.ini", "OUTPUTLOG", std::string("LOG"), value), 1);
    EXPECT_EQ(value, "0");
    EXPECT_TRUE(fs::exists(Installation::GetManualPath())) << Installation::GetManualPath();
}

} // namespace
