// Tests of the system helpers and the start-up option, with the autostart folders in temporary folders.
#include "app/SystemHelpers.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace app = tallywick::app;
using tallywick::test::readFile;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace fs = std::filesystem;

namespace {

TEST(SystemHelpers, VersionTests)
{
    // On this platform the version checks give fixed answers; the administrator check runs only
    // under effective uid 0.
    EXPECT_EQ(app::IsWin9x(), 0);
    EXPECT_EQ(app::IsNTFamily(), 1);
    EXPECT_EQ(app::IsVistaOrLater(), 1);
    if (geteuid() == 0) {
        EXPECT_EQ(app::IsAdministrator(), 1);
    }
}

TEST(SystemHelpers, PathTexts)
{
    EXPECT_EQ(app::EndsWithBackslash(""), 0);
    EXPECT_EQ(app::EndsWithBackslash("/opt/"), 1);
    EXPECT_EQ(app::EndsWithBackslash("/opt"), 0);
    // A trailing '/' counts even after multibyte UTF-8 characters; an empty text gives 0.
    EXPECT_EQ(app::EndsWithBackslash("\xE3\x83\xBC/"), 1);
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {{"/opt/Tallywick/Tallywick", "/opt/Tallywick"}, {"/Tallywick", ""}, {"Tallywick", ""},
                 {"/opt/Tallywick/", "/opt/Tallywick"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(app::GetFolderOfPath(c.path), c.folder) << c.path;
}

TEST(SystemHelpers, FileAndFolderTests)
{
    TempDir dir;
    writeFile(dir.path() / "f", "x");
    EXPECT_EQ(app::IsFolder(dir.path().string()), 1);
    EXPECT_EQ(app::IsFile(dir.path().string()), 0);
    EXPECT_EQ(app::IsFile(dir.file("f")), 1);
    EXPECT_EQ(app::IsFolder(dir.file("f")), 0);
    EXPECT_EQ(app::IsFile(dir.file("none")), 0);
    std::vector<std::string> deleted;
    writeFile(dir.path() / "t/a", "1");
    // DeleteTree returns 1 and lists each file it removed, not the folder; called again on a
    // folder that is gone, it returns 0, and a null list is accepted.
    EXPECT_EQ(app::DeleteTree(dir.file("t"), &deleted), 1);
    EXPECT_EQ(deleted, std::vector<std::string>{dir.file("t") + "/a"});
    EXPECT_EQ(app::DeleteTree(dir.file("t"), nullptr), 0);
}

class StartupOption : public ::testing::Test {
protected:
    TempDir dir;
    // Both autostart roots point into the temporary folder, so no test touches the real desktop
    // entries.
    ScopedEnv dirs {"XDG_CONFIG_DIRS", dir.file("etc-xdg")};
    ScopedEnv home {"XDG_CONFIG_HOME", dir.file("home-config")};
    const std::string program = "/opt/Tallywick/Tallywick";
};

TEST_F(StartupOption, AllUsersFolderWhenWritableElseTheUsers)
{
    // While etc-xdg/autostart is absent, the user's folder is chosen; once it exists, the
    // all-users folder is expected only when it can be written, so the check is skipped otherwise.
    EXPECT_EQ(app::GetStartupShortcutPath(), dir.file("home-config/autostart/Tallywick.desktop"));
    fs::create_directories(dir.file("etc-xdg/autostart"));
    if (geteuid() == 0 || access(dir.file("etc-xdg/autostart").c_str(), W_OK) == 0) {
        EXPECT_EQ(app::GetStartupShortcutPath(), dir.file("etc-xdg/autostart/Tallywick.desktop"));
    }
    ScopedEnv noHome("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv noHomeFolder("HOME", std::nullopt);
    fs::remove_all(dir.file("etc-xdg"));
    // With no config home, no HOME and no all-users folder, no path is given at all.
    EXPECT_EQ(app::GetStartupShortcutPath(), "");
}

TEST_F(StartupOption, OnTwiceLeavesOneEntryAndOffRemovesIt)
{
    const std::string path = app::GetStartupShortcutPath();
    app::ApplyStartupOption(true, program);
    app::ApplyStartupOption(true, program);
    ASSERT_TRUE(fs::is_regular_file(path));
    // Turning the option on twice leaves exactly one file in the autostart folder, with the
    // program quoted in Exec and its folder as Path.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 1);
    const std::string entry = readFile(path);
    EXPECT_NE(entry.find("Exec=\"/opt/Tallywick/Tallywick\"\n"), std::string::npos);
    EXPECT_NE(entry.find("Path=/opt/Tallywick\n"), std::string::npos);
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);

    app::ApplyStartupOption(false, program);
    EXPECT_FALSE(fs::exists(path));
    app::ApplyStartupOption(false, program);  // nothing there: nothing happens
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(StartupOption, AFolderInThePlaceOfTheEntryIsReplaced)
{
    const std::string path = app::GetStartupShortcutPath();
    // A folder with contents at the entry's place is replaced by the file when the option is
    // turned on.
    writeFile(fs::path(path) / "inside/file", "x");
    app::ApplyStartupOption(true, program);
    EXPECT_TRUE(fs::is_regular_file(path));
    // Turning it off deletes only a file, never a folder.
    fs::remove(path);
    fs::create_directories(path);
    app::ApplyStartupOption(false, program);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(StartupOption, CreateShortcutResults)
{
    const std::string path = dir.file("links/Tallywick.desktop");
    // The arguments follow the quoted program on the Exec line, and an empty shortcut path returns
    // 0.
    EXPECT_EQ(app::CreateShortcut(path, program, "-s", "", 1), 1);
    EXPECT_NE(readFile(path).find("Exec=\"/opt/Tallywick/Tallywick\" -s\n"), std::string::npos);
    EXPECT_EQ(app::CreateShortcut("", program, "", "", 1), 0);
}

} // namespace
