// Tests of the settings store: per-user values in the user's hive, machine values in RegSetting.ini, the
// escaping of texts, enumeration and the defaults, all on temporary files.
#include "app/CProfile.h"
#include "app/CTallywickApp.h"
#include "app/Installation.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using tallywick::app::CProfile;
using tallywick::app::CTallywickApp;
using tallywick::app::Installation;
using tallywick::platform::Registry;
using tallywick::test::readFile;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace fs = std::filesystem;

namespace {

// Short names for the two roots. The root and the key together decide whether a CProfile stores
// its values in a registry hive or in RegSetting.ini.
constexpr auto kUser = CProfile::Root::CurrentUser;
constexpr auto kMachine = CProfile::Root::LocalMachine;

// Each test gets its own temporary folder. It holds an installation folder with a Settings
// subfolder and the two hive files, and ScopedEnv points TALLYWICK_HKCU and TALLYWICK_HKLM at
// those files. No test reads or writes another test's settings.
class ProfileTest : public ::testing::Test {
protected:
    ProfileTest()
    {
        // The Settings folder must exist before the first machine write, because RegSetting.ini is
        // created inside it.
        fs::create_directories(dir.path() / "install/Settings");
        // A set installation folder is what sends machine values of the program key to
        // RegSetting.ini; OnlyTheExactProgramKeyIsRedirected clears it to show the fallback to the
        // registry.
        Installation::SetInstallFolder(dir.file("install"));
    }
    std::string regSetting() const { return dir.file("install/Settings/RegSetting.ini"); }

    TempDir dir;
    // These are declared after dir because dir.file needs dir to exist. Members are destroyed in
    // reverse order, so the variables are restored before the folder goes.
    ScopedEnv user {"TALLYWICK_HKCU", dir.file("hkcu.ini")};
    ScopedEnv machine {"TALLYWICK_HKLM", dir.file("hklm.ini")};
};

TEST_F(ProfileTest, MachineSettingsGoToRegSettingIni)
{
    CProfile profile(kMachine, CProfile::kProgramKey);
    EXPECT_TRUE(profile.IsIniMode());
    EXPECT_EQ(profile.GetIniPath(), regSetting());
    // A write returns 0 on success. The expected file shows the section header and a key=value
    // line, each ended by a single line feed.
    EXPECT_EQ(profile.WriteInt("Setting", "Setup", 1), 0);
    EXPECT_EQ(readFile(regSetting()), "[Setting]\nSetup=1\n");
    EXPECT_EQ(profile.ReadInt("Setting", "Setup", 0), 1);
    // Neither hive file exists afterwards, so the machine value went only to RegSetting.ini.
    EXPECT_FALSE(fs::exists(dir.file("hklm.ini")));
    EXPECT_FALSE(fs::exists(dir.file("hkcu.ini")));
}

TEST_F(ProfileTest, PerUserSettingsGoToTheRegistry)
{
    {
        // This object is destroyed before the next one is made, so the reads below check what was
        // stored, not what one object remembers.
        CProfile profile(kUser, CProfile::kProgramKey);
        EXPECT_FALSE(profile.IsIniMode());
        EXPECT_TRUE(profile.HasKey());
        EXPECT_EQ(profile.WriteInt("Setting", "Setup", 1), 0);
        EXPECT_EQ(profile.WriteInt("Joblog", "Item01Order", -1), 0);
        EXPECT_EQ(profile.WriteString("Joblog", "Select Start Date", "20261201"), 0);
    }
    CProfile profile(kUser, CProfile::kProgramKey);
    EXPECT_EQ(profile.ReadInt("Setting", "Setup", 0), 1);
    EXPECT_EQ(profile.ReadInt("Joblog", "Item01Order", 5), -1);
    EXPECT_EQ(profile.ReadString("Joblog", "Select Start Date", ""), "20261201");
    uint32_t stored = 0;
    // Reads the hive directly to show that the section became a subkey of the program key and that
    // the integer was stored as a DWORD.
    EXPECT_EQ(Registry::QueryDword(Registry::Hive::CurrentUser, "SoftWare\\ORVAN\\Tallywick\\Setting", "Setup",
                                   &stored),
              Registry::kSuccess);
    EXPECT_FALSE(fs::exists(regSetting()));
}

TEST_F(ProfileTest, OnlyTheExactProgramKeyIsRedirected)
{
    // The redirection compares the key text exactly. The same path spelt with a lower-case "w"
    // stays in the registry, as do the install record key and any per-user key.
    EXPECT_FALSE(CProfile(kMachine, "Software\\ORVAN\\Tallywick").IsIniMode());
    EXPECT_FALSE(CProfile(kMachine, CProfile::kInstallRecordKey).IsIniMode());
    EXPECT_FALSE(CProfile(kUser, CProfile::kProgramKey).IsIniMode());
    // Without an installation folder the machine settings stay in the registry.
    Installation::SetInstallFolder("");
    CProfile profile(kMachine, CProfile::kProgramKey);
    EXPECT_FALSE(profile.IsIniMode());
    EXPECT_EQ(profile.WriteInt("Setting", "Setup", 1), 0);
    EXPECT_EQ(profile.ReadInt("Setting", "Setup", 0), 1);
    // The hive file only appears because the write went to the machine registry.
    EXPECT_TRUE(fs::exists(dir.file("hklm.ini")));
}

TEST_F(ProfileTest, EscapedTextsRoundTripThroughRegSetting)
{
    // The texts cover backslashes, CR LF pairs, text that already looks escaped, a trailing
    // backslash, blanks at both ends, quotes, bytes above 0x7F, and the INI characters = ; [ ].
    // Each must read back unchanged.
    const std::string texts[] = {"plain", "", "back\\slash", "line\r\nbreak", "\\r\\n literally",
                                 "end with backslash\\", "\\\r\n", "\\\\r\\\\n", " blanks ", "\"quoted\"",
                                 "\xE6\x97\xA5\xE6\x9C\xAC", "a=b;c[d]"};
    for (const std::string& text : texts) {
        // A fresh writer and reader in each round make the value come from the file, not from an
        // object.
        CProfile writer(kMachine, CProfile::kProgramKey);
        ASSERT_EQ(writer.WriteString("Printer A", "SerialNo", text), 0) << text;
        CProfile reader(kMachine, CProfile::kProgramKey);
        EXPECT_EQ(reader.ReadString("Printer A", "SerialNo", "<default>"), text);
    }
    // The file holds the escaped form.
    CProfile profile(kMachine, CProfile::kProgramKey);
    // On disk a backslash is doubled and CR LF becomes the two pairs \r \n. For example, a\b CR LF
    // c is stored as k=a\\b\r\nc.
    ASSERT_EQ(profile.WriteString("S", "k", "a\\b\r\nc"), 0);
    EXPECT_NE(readFile(regSetting()).find("k=a\\\\b\\r\\nc\n"), std::string::npos);
}

TEST_F(ProfileTest, EscapeRules)
{
    // Escape doubles each backslash and turns each CR LF pair into \r\n. A lone LF passes through
    // unchanged in both directions, and Unescape must invert every case. For example, backslash CR
    // LF becomes three backslashes, r, backslash, n.
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {{"a\\b", "a\\\\b"}, {"a\r\nb", "a\\r\\nb"}, {"\\\r\n", "\\\\\\r\\n"}, {"lone\nlf", "lone\nlf"},
                 {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(CProfile::Escape(c.text), c.escaped);
        EXPECT_EQ(CProfile::Unescape(c.escaped), c.text);
    }
}

TEST_F(ProfileTest, TextsTheFileCannotHoldAreRefusedWithoutDamage)
{
    CProfile profile(kMachine, CProfile::kProgramKey);
    ASSERT_EQ(profile.WriteString("Printer A", "SerialNo", "good"), 0);
    // A lone LF or lone CR, a key holding '=' or starting with ';', and a blank section name are
    // each refused with 87. The stored value stays as it was.
    EXPECT_EQ(profile.WriteString("Printer A", "SerialNo", "lone\nline feed"), 87);
    EXPECT_EQ(profile.WriteString("Printer A", "SerialNo", "lone\rreturn"), 87);
    EXPECT_EQ(profile.WriteString("Printer A", "Serial=No", "x"), 87);
    EXPECT_EQ(profile.WriteInt("Printer A", ";SerialNo", 1), 87);
    EXPECT_EQ(profile.WriteInt(" ", "SerialNo", 1), 87);
    // Brackets in a printer's name are fine.
    EXPECT_EQ(profile.WriteInt("Plotter [2]", "WatchSetting", 1), 0);
    EXPECT_EQ(profile.ReadInt("Plotter [2]", "WatchSetting", 0), 1);
    EXPECT_EQ(profile.ReadString("Printer A", "SerialNo", ""), "good");
}

TEST_F(ProfileTest, DefaultsAndNonNumbers)
{
    // The file holds a text that is no number, an empty value, a negative number and a number
    // followed by letters.
    writeFile(regSetting(), "[Setting]\nSetup=abc\nStartUp=\nNeg=-7\nTrail=12x\n");
    CProfile ini(kMachine, CProfile::kProgramKey);
    EXPECT_EQ(ini.ReadInt("Setting", "Missing", 42), 42);
    EXPECT_EQ(ini.ReadInt("Nothing", "Setup", 42), 42);
    EXPECT_EQ(ini.ReadInt("Setting", "Setup", 42), 0);  // not a number: 0, not the default
    EXPECT_EQ(ini.ReadInt("Setting", "StartUp", 42), 0);
    EXPECT_EQ(ini.ReadInt("Setting", "Neg", 0), -7);
    // Only the leading digits count: "12x" reads as 12.
    EXPECT_EQ(ini.ReadInt("Setting", "Trail", 0), 12);
    // The default comes back as given; it is not unescaped.
    EXPECT_EQ(ini.ReadString("Setting", "Missing", "d\\e\r\nf"), "d\\e\r\nf");

    CProfile reg(kUser, CProfile::kProgramKey);
    EXPECT_EQ(reg.ReadInt("Joblog", "Unit", 42), 42);
    EXPECT_EQ(reg.ReadString("Joblog", "Select End Date", "none"), "none");
    // A value of the other type gives the default.
    ASSERT_EQ(reg.WriteString("Joblog", "Unit", "1"), 0);
    EXPECT_EQ(reg.ReadInt("Joblog", "Unit", 42), 42);
}

TEST_F(ProfileTest, LongTexts)
{
    // 259 characters plus the terminator fit the 260-byte buffer. 260 characters do not, and the
    // read gives the default rather than a cut text.
    CProfile reg(kUser, CProfile::kProgramKey);
    ASSERT_EQ(reg.WriteString("Joblog", "T259", std::string(259, 'a')), 0);
    ASSERT_EQ(reg.WriteString("Joblog", "T260", std::string(260, 'a')), 0);
    EXPECT_EQ(reg.ReadString("Joblog", "T259", "d"), std::string(259, 'a'));
    EXPECT_EQ(reg.ReadString("Joblog", "T260", "d"), "d");  // does not fit the 260-byte buffer

    CProfile ini(kMachine, CProfile::kProgramKey);
    ASSERT_EQ(ini.WriteString("S", "Long", std::string(5000, 'b')), 0);
    // A long INI value is cut to 4159 bytes on reading. Unlike the registry case above, it is not
    // replaced by the default.
    EXPECT_EQ(ini.ReadString("S", "Long", "d"), std::string(4159, 'b'));
}

TEST_F(ProfileTest, EnumerateMachineSections)
{
    writeFile(regSetting(), "[Setting]\nSetup=1\n[Printer A]\nWatchSetting=1\n[Printer B]\nWatchSetting=0\n");
    CProfile profile(kMachine, CProfile::kProgramKey, true);
    std::string name;
    std::vector<std::string> names;
    // Enumeration stops at the first nonzero result. That result must be kNoMoreItems, and asking
    // for the same index again must give it again.
    for (int i = 0; i < 10; ++i) {
        if (profile.EnumSection(i, name) != 0) {
            EXPECT_EQ(profile.EnumSection(i, name), CProfile::kNoMoreItems);
            break;
        }
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Setting", "Printer A", "Printer B"}));
    // A negative index gives kNoMoreItems.
    EXPECT_EQ(profile.EnumSection(-1, name), CProfile::kNoMoreItems);

    // The file is rewritten, and index 0 starts a new listing that reads it. A 259-character
    // section name is listed; the 260-character one ends the enumeration instead of being cut.
    writeFile(regSetting(), "[" + std::string(259, 'n') + "]\n[" + std::string(260, 'm') + "]\n");
    EXPECT_EQ(profile.EnumSection(0, name), 0);
    EXPECT_EQ(profile.EnumSection(1, name), CProfile::kNoMoreItems);
}

TEST_F(ProfileTest, EnumerateRegistrySubKeys)
{
    {
        // The driver key is absent from the empty hive, so HasKey is false and enumeration returns
        // kInvalidHandle.
        CProfile missing(kMachine, CProfile::kStatusMonitorDriverKey, true);
        EXPECT_FALSE(missing.HasKey());
        std::string name;
        EXPECT_EQ(missing.EnumSection(0, name), CProfile::kInvalidHandle);
        EXPECT_FALSE(fs::exists(dir.file("hklm.ini")));  // enumeration never makes the key
    }
    // In the hive file each key is its full path in brackets. Subkeys of the driver key are listed
    // by their last component, in file order.
    writeFile(dir.file("hklm.ini"), "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Morvi 44]\n"
                                    "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Lusen 24]\n");
    CProfile profile(kMachine, CProfile::kStatusMonitorDriverKey, true);
    std::string name;
    ASSERT_EQ(profile.EnumSection(0, name), 0);
    EXPECT_EQ(name, "ORVAN Morvi 44");
    ASSERT_EQ(profile.EnumSection(1, name), 0);
    EXPECT_EQ(name, "ORVAN Lusen 24");
    EXPECT_EQ(profile.EnumSection(2, name), CProfile::kNoMoreItems);
    // A buffer size of 10 cannot hold the 14-character name, so the call gives
    // Registry::kMoreData.
    EXPECT_EQ(profile.EnumSection(0, name, 10), Registry::kMoreData);
}

// An enumeration asks for index 0, 1, 2 ...: the names are read once, when it starts at index 0, and that
// listing serves the later indexes, so walking n names reads the file once instead of n (or 2n) times. A new
// enumeration, or a write through the object, reads again.
TEST_F(ProfileTest, AnEnumerationReadsTheNamesOnce)
{
    writeFile(regSetting(), "[Setting]\nSetup=1\n[Printer A]\nWatchSetting=1\n");
    writeFile(dir.file("hklm.ini"), "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Morvi 44]\n");
    CProfile ini(kMachine, CProfile::kProgramKey, true);
    CProfile registry(kMachine, CProfile::kStatusMonitorDriverKey, true);
    std::string name;
    ASSERT_EQ(ini.EnumSection(0, name), 0);
    ASSERT_EQ(registry.EnumSection(0, name), 0);
    // Both files gain a name after index 0 was read. Later indexes of the same enumeration still
    // use the old listing.
    writeFile(regSetting(), "[Setting]\nSetup=1\n[Printer A]\nWatchSetting=1\n[Printer B]\nWatchSetting=1\n");
    writeFile(dir.file("hklm.ini"), "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Morvi 44]\n"
                                    "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Lusen 24]\n");
    EXPECT_EQ(ini.EnumSection(2, name), CProfile::kNoMoreItems) << "read again at index 2";
    EXPECT_EQ(registry.EnumSection(1, name), Registry::kNoMoreItems) << "read again at index 1";
    // Starting again at index 0 reads the files again, so the added names appear.
    ASSERT_EQ(ini.EnumSection(0, name), 0);
    ASSERT_EQ(ini.EnumSection(2, name), 0);
    EXPECT_EQ(name, "Printer B");
    ASSERT_EQ(registry.EnumSection(0, name), 0);
    ASSERT_EQ(registry.EnumSection(1, name), 0);
    EXPECT_EQ(name, "ORVAN Lusen 24");

    CProfile writer(kMachine, CProfile::kProgramKey);
    ASSERT_EQ(writer.EnumSection(0, name), 0);
    // The write happens mid-enumeration. Index 3 then sees the new section without a restart at 0.
    ASSERT_EQ(writer.WriteString("Printer C", "WatchSetting", "1"), 0);
    ASSERT_EQ(writer.EnumSection(3, name), 0) << "a write through the object starts a new listing";
    EXPECT_EQ(name, "Printer C");
}

TEST_F(ProfileTest, InstallationRecordIsReadFromTheRegistry)
{
    // Hive values carry a type prefix, "sz:" for text. The section name becomes the last component
    // of the key path.
    writeFile(dir.file("hklm.ini"), "[SoftWare\\ORVAN\\Tallywick]\nInstallPath=sz:/opt/Tallywick\n");
    CProfile profile(kMachine, CProfile::kInstallRecordKey);
    EXPECT_EQ(profile.ReadString("Tallywick", "InstallPath", ""), "/opt/Tallywick");
}

TEST_F(ProfileTest, UnwritableMachineHiveGivesDefaultsAndErrors)
{
    fs::create_directories(dir.file("hklm.ini"));  // a folder where the hive should be: neither read nor written
    CProfile profile(kMachine, CProfile::kInstallRecordKey);
    EXPECT_FALSE(profile.HasKey());
    EXPECT_EQ(profile.ReadString("Tallywick", "InstallPath", "d"), "d");
    EXPECT_EQ(profile.ReadInt("Tallywick", "X", 3), 3);
    // A key that cannot be opened makes a write fail with kInvalidHandle.
    EXPECT_EQ(profile.WriteInt("Tallywick", "X", 3), CProfile::kInvalidHandle);
}

TEST_F(ProfileTest, DamagedRegSettingKeepsItsOtherLines)
{
    // The damaged file holds a line without '=', a header without its closing bracket, blanks
    // around a key and a value, a 50000-character line and CR LF endings.
    const std::string damaged = "garbage\n[Setting\nSetup=7\n[Setting]\nStartUp = 1 \n" + std::string(50000, 'z')
                                + "\n[Printer A]\r\nWatchSetting=1\r\n";
    writeFile(regSetting(), damaged);
    CProfile profile(kMachine, CProfile::kProgramKey);
    // "StartUp = 1 " reads as 1, so blanks around the key and the value are dropped.
    EXPECT_EQ(profile.ReadInt("Setting", "StartUp", 0), 1);
    // "Setup=7" follows the unclosed header, so it is not part of [Setting].
    EXPECT_EQ(profile.ReadInt("Setting", "Setup", 0), 0);
    ASSERT_EQ(profile.WriteInt("Setting", "Setup", 1), 0);
    const std::string after = readFile(regSetting());
    // The write keeps every earlier line byte for byte. It adds Setup=1 at the end of [Setting],
    // after the long line and before [Printer A].
    EXPECT_NE(after.find("garbage\n[Setting\nSetup=7\n[Setting]\nStartUp = 1 \n"), std::string::npos);
    EXPECT_NE(after.find(std::string(50000, 'z') + "\nSetup=1\n"), std::string::npos);
    // The section with CR LF endings stays readable.
    EXPECT_EQ(profile.ReadInt("Printer A", "WatchSetting", 0), 1);
}

TEST(ProfileKeys, KeyPathsAreTheProgramsOwn)
{
    // The exact spelling matters, including the capital "W", because redirection compares the key
    // text exactly.
    EXPECT_STREQ(CProfile::kProgramKey, "SoftWare\\ORVAN\\Tallywick");
    EXPECT_STREQ(CProfile::kInstallRecordKey, "SoftWare\\ORVAN");
    EXPECT_STREQ(CProfile::kStatusMonitorDriverKey, "Software\\ORVAN\\Wenra\\Driver");
}

} // namespace
