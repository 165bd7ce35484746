// Tests of the registry hive files: typed values, sub-keys, escaping and damaged files, in temporary folders.
#include "platform/registry/Registry.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using tallywick::platform::Registry;
using tallywick::test::readFile;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace {

constexpr auto kUser = Registry::Hive::CurrentUser;
constexpr auto kMachine = Registry::Hive::LocalMachine;

// Each test points both hives at files in its own temporary folder through the environment.
// Members are built in declaration order, so dir exists before the two paths are made from it, and
// the user hive's subfolder does not exist until something is written.
class RegistryTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv user {"TALLYWICK_HKCU", dir.file("user/registry.ini")};
    ScopedEnv machine {"TALLYWICK_HKLM", dir.file("machine.ini")};
};

TEST_F(RegistryTest, HivePathsFollowTheEnvironment)
{
    EXPECT_EQ(Registry::HivePath(kUser), dir.file("user/registry.ini"));
    EXPECT_EQ(Registry::HivePath(kMachine), dir.file("machine.ini"));
    // With the user variable unset, the user hive's path falls inside XDG_CONFIG_HOME.
    ScopedEnv noUser("TALLYWICK_HKCU", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    EXPECT_EQ(Registry::HivePath(kUser), dir.file("config/ORVAN/registry.ini"));
}

TEST_F(RegistryTest, TypedValuesRoundTrip)
{
    const std::string key = "SoftWare\\ORVAN\\Tallywick\\Joblog";
    ASSERT_EQ(Registry::SetDword(kUser, key, "Unit", 1), Registry::kSuccess);
    // -3 is stored as its 32-bit unsigned pattern and comes back as -3 when cast to int below.
    ASSERT_EQ(Registry::SetDword(kUser, key, "Item01Order", static_cast<uint32_t>(-3)), Registry::kSuccess);
    // The texts cover an empty string, blanks at both ends, a backslash, CRLF, a lone LF, quotes,
    // '=' signs and non-ASCII bytes. Each must come back byte for byte from the line-based file.
    const std::string texts[] = {"20260101", "", " blanks ", "back\\slash", "two\r\nlines", "lone\nlf",
                                 "\"quoted\"", "=x=", "\xE6\x97\xA5\xE6\x9C\xAC"};
    for (size_t i = 0; i < std::size(texts); ++i)
        ASSERT_EQ(Registry::SetString(kUser, key, "Text" + std::to_string(i), texts[i]), Registry::kSuccess);

    uint32_t number = 0;
    ASSERT_EQ(Registry::QueryDword(kUser, key, "Unit", &number), Registry::kSuccess);
    EXPECT_EQ(number, 1u);
    ASSERT_EQ(Registry::QueryDword(kUser, key, "Item01Order", &number), Registry::kSuccess);
    EXPECT_EQ(static_cast<int>(number), -3);
    for (size_t i = 0; i < std::size(texts); ++i) {
        std::string text = "<none>";
        ASSERT_EQ(Registry::QueryString(kUser, key, "Text" + std::to_string(i), &text), Registry::kSuccess);
        EXPECT_EQ(text, texts[i]);
    }
    // The machine hive is a different file.
    EXPECT_EQ(Registry::QueryDword(kMachine, key, "Unit", &number), Registry::kFileNotFound);
}

TEST_F(RegistryTest, MissingAndMistypedValues)
{
    const std::string key = "SoftWare\\ORVAN";
    uint32_t number = 7;
    std::string text = "unchanged";
    EXPECT_EQ(Registry::QueryDword(kUser, key, "Nothing", &number), Registry::kFileNotFound);
    ASSERT_EQ(Registry::SetString(kUser, key, "Name", "text"), Registry::kSuccess);
    ASSERT_EQ(Registry::SetDword(kUser, key, "Number", 5), Registry::kSuccess);
    // Asking for the wrong type gives kInvalidData and leaves the output untouched: number stays 7
    // and text stays "unchanged".
    EXPECT_EQ(Registry::QueryDword(kUser, key, "Name", &number), Registry::kInvalidData);
    EXPECT_EQ(Registry::QueryString(kUser, key, "Number", &text), Registry::kInvalidData);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(text, "unchanged");
    // Names are exact, case included.
    EXPECT_EQ(Registry::QueryString(kUser, key, "name", &text), Registry::kFileNotFound);
    EXPECT_EQ(Registry::QueryString(kUser, "Software\\ORVAN", "Name", &text), Registry::kFileNotFound);
}

TEST_F(RegistryTest, TextThatDoesNotFitTheBuffer)
{
    // With a size of 260, 259 characters plus the NUL fit exactly. 260 characters would need 261,
    // so that read gives kMoreData.
    ASSERT_EQ(Registry::SetString(kUser, "K", "V", std::string(259, 'a')), Registry::kSuccess);
    ASSERT_EQ(Registry::SetString(kUser, "K", "W", std::string(260, 'a')), Registry::kSuccess);
    std::string text = "unchanged";
    EXPECT_EQ(Registry::QueryString(kUser, "K", "V", &text, 260), Registry::kSuccess);
    EXPECT_EQ(text.size(), 259u);
    text = "unchanged";
    EXPECT_EQ(Registry::QueryString(kUser, "K", "W", &text, 260), Registry::kMoreData);
    // After kMoreData, the output string is left as it was.
    EXPECT_EQ(text, "unchanged");
}

TEST_F(RegistryTest, SubKeysAreListedOnceInFileOrder)
{
    // The file is written by hand. One child appears both as its own section and through a deeper
    // section, another only through a deeper one. The last section is a sibling whose name merely
    // starts with the same text.
    writeFile(dir.file("machine.ini"), "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Morvi 44]\n"
                                       "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Kavra 640\\Deeper]\n"
                                       "x=dword:00000001\n"
                                       "[Software\\ORVAN\\Wenra\\Driver\\ORVAN Morvi 44\\Other]\n"
                                       "[Software\\ORVAN\\Wenra\\DriverX]\n");
    const std::string key = "Software\\ORVAN\\Wenra\\Driver";
    // The key exists even though no section names it exactly; deeper sections imply it.
    EXPECT_TRUE(Registry::KeyExists(kMachine, key));
    EXPECT_TRUE(Registry::KeyExists(kMachine, "Software\\ORVAN"));
    // A partial name such as "ORV" must not count as a key.
    EXPECT_FALSE(Registry::KeyExists(kMachine, "Software\\ORV"));
    // Each child is named once, in the order it first appears.
    EXPECT_EQ(Registry::SubKeys(kMachine, key), (std::vector<std::string>{"ORVAN Morvi 44", "ORVAN Kavra 640"}));
    std::string name;
    EXPECT_EQ(Registry::EnumSubKey(kMachine, key, 1, &name), Registry::kSuccess);
    EXPECT_EQ(name, "ORVAN Kavra 640");
    // Index 2 is past the two children.
    EXPECT_EQ(Registry::EnumSubKey(kMachine, key, 2, &name), Registry::kNoMoreItems);
    EXPECT_EQ(Registry::EnumSubKey(kMachine, "Software\\None", 0, &name), Registry::kFileNotFound);
}

TEST_F(RegistryTest, CreateKeyMakesAnEmptySectionOnce)
{
    ASSERT_EQ(Registry::CreateKey(kUser, "A\\B"), Registry::kSuccess);
    // A second call on an existing key succeeds and adds nothing, as the file check below shows.
    ASSERT_EQ(Registry::CreateKey(kUser, "A\\B"), Registry::kSuccess);
    EXPECT_TRUE(Registry::KeyExists(kUser, "A\\B"));
    EXPECT_EQ(Registry::SubKeys(kUser, "A"), (std::vector<std::string>{"B"}));
    EXPECT_EQ(readFile(dir.file("user/registry.ini")), "[A\\B]\n");
    // An empty key, or one whose last part is empty, is refused.
    EXPECT_EQ(Registry::CreateKey(kUser, ""), Registry::kInvalidParameter);
    EXPECT_EQ(Registry::CreateKey(kUser, "A\\"), Registry::kInvalidParameter);
}

TEST_F(RegistryTest, DamagedHiveGivesDefaultsAndKeepsItsLines)
{
    // The first [K] is never closed. n has too few hex digits, m has a non-hex digit, s has no
    // type, and one line is 100000 bytes long. A second [K] section follows.
    const std::string damaged = "garbage without equals\n[K\nx=dword:zz\n[K]\nn=dword:123\nm=dword:0000000G\n"
                                "s=text without type\n" + std::string(100000, 'q') + "\n[K]\nt=sz:second\n";
    writeFile(dir.file("machine.ini"), damaged);
    uint32_t number = 0;
    std::string text;
    EXPECT_EQ(Registry::QueryDword(kMachine, "K", "n", &number), Registry::kInvalidData);
    EXPECT_EQ(Registry::QueryDword(kMachine, "K", "m", &number), Registry::kInvalidData);
    EXPECT_EQ(Registry::QueryString(kMachine, "K", "s", &text), Registry::kInvalidData);
    // t sits in the repeated [K] section and is not found.
    EXPECT_EQ(Registry::QueryString(kMachine, "K", "t", &text), Registry::kFileNotFound);
    // Writing n replaces only its line, in eight hex digits: 0x123 becomes 00000123.
    ASSERT_EQ(Registry::SetDword(kMachine, "K", "n", 0x123), Registry::kSuccess);
    ASSERT_EQ(Registry::QueryDword(kMachine, "K", "n", &number), Registry::kSuccess);
    EXPECT_EQ(number, 0x123u);
    // Every other line is still there.
    const std::string after = readFile(dir.file("machine.ini"));
    EXPECT_NE(after.find("garbage without equals\n[K\nx=dword:zz\n[K]\nn=dword:00000123\nm=dword:0000000G"),
              std::string::npos);
    EXPECT_NE(after.find(std::string(100000, 'q')), std::string::npos);
}

TEST_F(RegistryTest, UnreadableHiveIsNeverReplaced)
{
    // A folder at the hive's path can be neither read as a file nor replaced, so both calls give
    // kAccessDenied and the folder stays.
    std::filesystem::create_directories(dir.file("machine.ini"));
    EXPECT_EQ(Registry::SetDword(kMachine, "K", "n", 1), Registry::kAccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("machine.ini")));
    uint32_t number = 0;
    EXPECT_EQ(Registry::QueryDword(kMachine, "K", "n", &number), Registry::kAccessDenied);
}

TEST_F(RegistryTest, NamesTheFileCannotHoldAreRefused)
{
    // An empty name, a name holding '=', and a key holding a newline cannot be written as a line.
    // They are refused before any file is made.
    EXPECT_EQ(Registry::SetDword(kUser, "K", "", 1), Registry::kInvalidParameter);
    EXPECT_EQ(Registry::SetDword(kUser, "K", "a=b", 1), Registry::kInvalidParameter);
    EXPECT_EQ(Registry::SetDword(kUser, "K\nL", "a", 1), Registry::kInvalidParameter);
    EXPECT_FALSE(std::filesystem::exists(dir.file("user/registry.ini")));
}

TEST_F(RegistryTest, DeleteValue)
{
    ASSERT_EQ(Registry::SetDword(kUser, "K", "a", 1), Registry::kSuccess);
    EXPECT_EQ(Registry::DeleteValue(kUser, "K", "a"), Registry::kSuccess);
    // The second delete finds nothing left to delete.
    EXPECT_EQ(Registry::DeleteValue(kUser, "K", "a"), Registry::kFileNotFound);
    uint32_t number = 0;
    EXPECT_EQ(Registry::QueryDword(kUser, "K", "a", &number), Registry::kFileNotFound);
}

// The user's own hive is made for the user alone; the machine's for every user of the installation to read.
TEST_F(RegistryTest, NewHivesTakeTheModeOfWhoseTheyAre)
{
    // With a umask of 0, the modes checked below come from the registry code alone. The old mask
    // is put back at once, before any ASSERT could return early.
    const mode_t oldMask = umask(0);
    const long user = Registry::SetDword(Registry::Hive::CurrentUser, "Software\\A", "v", 1);
    const long machine = Registry::SetDword(Registry::Hive::LocalMachine, "Software\\A", "v", 1);
    umask(oldMask);
    ASSERT_EQ(user, Registry::kSuccess);
    ASSERT_EQ(machine, Registry::kSuccess);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("user/registry.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("machine.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// One listing serves a whole enumeration: ListSubKeys gives what EnumSubKey gives index by index.
TEST_F(RegistryTest, ListSubKeysGivesTheEnumerationAtOnce)
{
    // The keys are made in the order b, a\deep, c, a, and Other\x lies outside Root. The listing
    // must give b, a, c: each child once, in the order it first appeared.
    const Registry::Hive hive = Registry::Hive::LocalMachine;
    for (const char* key : {"Root\\b", "Root\\a\\deep", "Root\\c", "Root\\a", "Other\\x"})
        ASSERT_EQ(Registry::CreateKey(hive, key), Registry::kSuccess);
    std::vector<std::string> listed;
    ASSERT_EQ(Registry::ListSubKeys(hive, "Root", &listed), Registry::kSuccess);
    EXPECT_EQ(listed, (std::vector<std::string>{"b", "a", "c"}));
    std::vector<std::string> enumerated;
    std::string name;
    // The loop ends at the first index that does not return kSuccess.
    for (unsigned i = 0; Registry::EnumSubKey(hive, "Root", i, &name) == Registry::kSuccess; ++i)
        enumerated.push_back(name);
    EXPECT_EQ(enumerated, listed);
    EXPECT_EQ(Registry::ListSubKeys(hive, "Missing", &listed), Registry::kFileNotFound);
}

} // namespace
