// Tests of the system services: tick count, installation folder, temporary folder, rights, tree deletes,
// atomic writes, log appends and autostart entries, on real files in temporary folders.
#include "platform/system/Autostart.h"
#include "platform/system/FileSystem.h"
#include "platform/system/SystemInfo.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using tallywick::platform::Autostart;
using tallywick::platform::FileSystem;
using tallywick::platform::SystemInfo;
using tallywick::test::readFile;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace {

// The fixed values SystemInfo reports: major version 10, not of the Win9x family, and the program
// version as a dotted string.
TEST(SystemInfo, VersionAndFamily)
{
    EXPECT_EQ(SystemInfo::MajorVersion(), 10);
    EXPECT_FALSE(SystemInfo::IsWin9xFamily());
    EXPECT_EQ(SystemInfo::ProgramVersion(), "1.0.0.1");
}

TEST(SystemInfo, TickCountIsBootTimeInMillisecondsAndInjectable)
{
    struct timespec before {};
    clock_gettime(CLOCK_BOOTTIME, &before);
    const uint32_t tick = SystemInfo::TickCount();
    // The tick expected from the same clock, in milliseconds cut to 32 bits; for example 5 s and
    // 250000000 ns give 5250.
    const uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(before.tv_sec) * 1000u
                                                    + static_cast<uint64_t>(before.tv_nsec) / 1000000u);
    // Unsigned difference, as callers compare ticks; the two reads are taken moments apart.
    EXPECT_LT(static_cast<uint32_t>(tick - expected), 5000u);

    // An injected source replaces the clock; its value, 16 below 2^32, must come back from
    // TickCount unchanged.
    SystemInfo::SetTickSource([] { return 0xFFFFFFF0u; });
    EXPECT_EQ(SystemInfo::TickCount(), 0xFFFFFFF0u);
    // An empty function restores the boot clock, so the tick again lands within 5 seconds of the
    // earlier reading.
    SystemInfo::SetTickSource({});
    EXPECT_LT(static_cast<uint32_t>(SystemInfo::TickCount() - expected), 5000u);
}

TEST(SystemInfo, InstallFolderIsTheProgramsFolderUnlessOverridden)
{
    {
        // With the variable unset, the folder is the executable's path cut at its last '/', so
        // "/a/b/prog" gives "/a/b".
        ScopedEnv none("TALLYWICK_INSTALL_DIR", std::nullopt);
        const std::string program = SystemInfo::ExecutablePath();
        ASSERT_FALSE(program.empty());
        EXPECT_EQ(SystemInfo::InstallFolder(), program.substr(0, program.rfind('/')));
    }
    // An explicit folder takes precedence, and its trailing '/' is dropped.
    SystemInfo::SetInstallFolder("/opt/Tallywick/");
    EXPECT_EQ(SystemInfo::InstallFolder(), "/opt/Tallywick");
}

TEST(SystemInfo, InstallFolderFromTheEnvironmentAtFirstUse)
{
    // A fresh process for each test, so this is the first use here.
    ScopedEnv set("TALLYWICK_INSTALL_DIR", "/srv/tallywick/");
    // The trailing '/' of the environment value is dropped in the same way as for
    // SetInstallFolder.
    EXPECT_EQ(SystemInfo::InstallFolder(), "/srv/tallywick");
}

// The rule seen by a user who is not root: the owner of a private installation administers it, nobody else
// does. Run as root, the checks run in a child process that becomes the user "nobody" (65534).
void CheckAdministratorAsUser(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    const uid_t nobody = 65534;
    int failures = 0;
    // Failures are counted and printed rather than asserted, because this runs in the death-test
    // child and only its exit code reaches the parent.
    const auto check = [&failures](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    // "own" is to belong to the user running the checks; "system" stays with the starting user and
    // is open to others for reading only.
    const fs::path own = root / "own" / "Settings";
    const fs::path system = root / "system" / "Settings";
    fs::create_directories(own);
    fs::create_directories(system);
    // Opens the root to everyone, so that after the switch to nobody the checks can still reach
    // both installations.
    fs::permissions(root, fs::perms::all);
    // Run as root, the own installation and its parent go to nobody, so that after the switch they
    // belong to the checking user.
    for (const fs::path& folder : {own.parent_path(), own})
        if (geteuid() == 0 && chown(folder.c_str(), nobody, nobody) != 0)
            check(false, "chown");
    // The other installation is 0755, so others can enter and read it but not write in it.
    fs::permissions(system.parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    fs::permissions(system, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // The group is set first, because once the user id is no longer root the group can no longer
    // be changed.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0))
        check(false, "setuid");

    // The settings file does not exist yet, so the first check covers a folder that is writable
    // but still empty.
    const std::string file = (own / "RegSetting.ini").string();
    check(SystemInfo::IsAdministrator(file), "own installation, no settings file yet");
    writeFile(file, "[Setting]\n");
    check(SystemInfo::IsAdministrator(file), "own installation with its settings file");
    // With the file read-only (0400) the user is no longer an administrator, even though the
    // folder is writable.
    fs::permissions(file, fs::perms::owner_read);
    check(!SystemInfo::IsAdministrator(file), "settings file made read-only");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    // A writable file is not enough: with the folder at 0500 the answer is false.
    fs::permissions(own, fs::perms::owner_read | fs::perms::owner_exec);
    check(!SystemInfo::IsAdministrator(file), "settings folder made read-only");
    // Restores the folder so that the later checks are not affected by its rights.
    fs::permissions(own, fs::perms::owner_all);
    check(!SystemInfo::IsAdministrator((system / "RegSetting.ini").string()), "another user's installation");
    check(!SystemInfo::IsAdministrator((root / "missing" / "RegSetting.ini").string()), "no folder");
    // An empty name is refused for a user who is not root, whereas root is accepted for it in the
    // test below.
    check(!SystemInfo::IsAdministrator(""), "no file named");
    // Exits rather than returns, so that EXPECT_EXIT sees 0 only when every check passed.
    std::exit(failures == 0 ? 0 : 1);
}

TEST(SystemInfo, AdministratorIsWhoCanWriteTheMachineSettings)
{
    TempDir dir;
    // Root is an administrator for any path, even one whose folder does not exist, and for an
    // empty name.
    if (geteuid() == 0) {
        EXPECT_TRUE(SystemInfo::IsAdministrator(dir.file("Settings/RegSetting.ini")));
        EXPECT_TRUE(SystemInfo::IsAdministrator(""));
    }
    // The child process changes its user, so the test process keeps its own ids; the empty pattern
    // accepts any output on stderr.
    EXPECT_EXIT(CheckAdministratorAsUser(dir.path()), testing::ExitedWithCode(0), "");
}

// The soft limit is raised to the hard one only when it is below what is wanted, and never lowered.
TEST(SystemInfo, OpenFileRoomRaisesTheSoftLimitOnlyWhenNeeded)
{
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // The hard limit must stay well above the lowered soft limit of 512, so that raising it can be
    // observed.
    if (original.rlim_max != RLIM_INFINITY && original.rlim_max < 2048)
        GTEST_SKIP() << "the hard limit " << original.rlim_max << " leaves no room to try";
    const rlim_t hard = original.rlim_max;
    const rlim_t low = 512;
    struct Case {
        uint64_t wanted;
        rlim_t soft; // after
    } const cases[] = {{100, low}, {low, low}, {low + 1, hard}, {UINT64_MAX, hard}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        // Each case starts again from a soft limit of 512, so that no case depends on the one
        // before it.
        rlimit lowered = original;
        lowered.rlim_cur = low;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
        const uint64_t room = SystemInfo::EnsureOpenFileRoom(c.wanted);
        rlimit now{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
        EXPECT_EQ(now.rlim_cur, c.soft);
        // The returned room is the new soft limit, with an infinite limit reported as UINT64_MAX.
        EXPECT_EQ(room, c.soft == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(c.soft));
    }
    // Restores the starting limits, since they belong to the whole test process.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
}

TEST(FileSystem, TempFolderEndsWithASeparator)
{
    TempDir dir;
    {
        ScopedEnv tmp("TMPDIR", dir.path().string());
        // An existing TMPDIR folder is used with a '/' appended.
        EXPECT_EQ(FileSystem::TempFolder(), dir.path().string() + "/");
    }
    {
        // A TMPDIR naming a folder that does not exist falls back to "/tmp/", just as an unset
        // variable does.
        ScopedEnv tmp("TMPDIR", dir.file("missing"));
        EXPECT_EQ(FileSystem::TempFolder(), "/tmp/");
    }
    ScopedEnv tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(FileSystem::TempFolder(), "/tmp/");
}

TEST(FileSystem, FileAndFolderTests)
{
    TempDir dir;
    writeFile(dir.path() / "file", "x");
    // A link to a file counts as a file, so the link is followed; an empty path is neither a file
    // nor a folder.
    std::filesystem::create_symlink(dir.file("file"), dir.file("link"));
    const struct {
        std::string path;
        bool folder;
        bool file;
    } cases[] = {{dir.path().string(), true, false}, {dir.file("file"), false, true},
                 {dir.file("link"), false, true},    {dir.file("missing"), false, false},
                 {"", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::IsFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(FileSystem::IsFile(c.path), c.file) << c.path;
    }
}

// Sharing is with the file's group only: nothing for others, also when they had rights before; links are
// not followed and other users' files are left alone.
TEST(FileSystem, ShareWithGroupGivesTheGroupAndTakesFromOthers)
{
    TempDir dir;
    writeFile(dir.path() / "f", "x");
    // The file starts with rights for others only, group none: 0607 must end as 0660.
    ASSERT_EQ(chmod(dir.file("f").c_str(), 0607), 0);
    std::filesystem::create_directory(dir.file("d"));
    // A private folder, 0700, must end as 02770, with the group's rights and the set-group-id bit.
    ASSERT_EQ(chmod(dir.file("d").c_str(), 0700), 0);
    ASSERT_TRUE(FileSystem::ShareWithGroup(dir.file("f")));
    ASSERT_TRUE(FileSystem::ShareWithGroup(dir.file("d")));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(stat(dir.file("d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u) << "new files take the folder's group";

    writeFile(dir.path() / "victim", "v");
    ASSERT_EQ(chmod(dir.file("victim").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.file("victim"), dir.file("link"));
    // The link is refused and its target keeps 0600, so the call acts on the link itself and not
    // on what it points to.
    EXPECT_FALSE(FileSystem::ShareWithGroup(dir.file("link")));
    ASSERT_EQ(stat(dir.file("victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(FileSystem::ShareWithGroup(dir.file("missing")));
    EXPECT_FALSE(FileSystem::ShareWithGroup(""));
}

// A new copy is made only where nothing is: a file or a link planted under the name is never written through,
// and the mode is the one asked for whatever the umask.
TEST(FileSystem, CopyToNewFileMakesANewFileOrNothing)
{
    TempDir dir;
    writeFile(dir.path() / "source", "template bytes");
    // The umask is cleared only around the call and restored at once, since it is shared by the
    // whole process.
    const mode_t oldMask = umask(0);
    // A return of 1 means a new file was made; -1 means nothing was written.
    EXPECT_EQ(FileSystem::CopyToNewFile(dir.file("source"), dir.file("copy"), 0660), 1);
    umask(oldMask);
    EXPECT_EQ(readFile(dir.file("copy")), "template bytes");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);

    writeFile(dir.path() / "victim", "victim's own");
    ASSERT_EQ(chmod(dir.file("victim").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir.file("victim"), dir.file("planted"));
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    // "copy" exists from the first call, so it too is refused: an existing file is never replaced.
    for (const char* name : {"planted", "dangling", "copy"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FileSystem::CopyToNewFile(dir.file("source"), dir.file(name), 0660), -1);
    }
    EXPECT_EQ(readFile(dir.file("victim")), "victim's own");
    ASSERT_EQ(stat(dir.file("victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // The dangling link's target was not created through the link.
    EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

    EXPECT_EQ(FileSystem::CopyToNewFile(dir.file("missing"), dir.file("other"), 0660), -1);
    // A folder as the source is refused, and neither failing call leaves a partial target behind.
    EXPECT_EQ(FileSystem::CopyToNewFile(dir.path().string(), dir.file("other"), 0660), -1) << "not a file";
    EXPECT_FALSE(std::filesystem::exists(dir.file("other")));
}

// A private folder is this user's real folder with no rights for anyone else; what cannot be made so is
// refused, and the private folder for locks falls back to one nobody else can take.
TEST(FileSystem, PrivateFolders)
{
    TempDir dir;
    EXPECT_TRUE(FileSystem::MakePrivateFolder(dir.file("new")));
    struct stat st {};
    // lstat checks the entry itself, so a link could not pass in place of a folder.
    ASSERT_EQ(lstat(dir.file("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::create_directory(dir.file("open"));
    ASSERT_EQ(chmod(dir.file("open").c_str(), 0777), 0);
    // An existing folder open to all, 0777, is tightened to 0700 instead of being refused.
    EXPECT_TRUE(FileSystem::MakePrivateFolder(dir.file("open")));
    ASSERT_EQ(lstat(dir.file("open").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::create_directory_symlink(dir.file("new"), dir.file("link"));
    // A link to a private folder is refused, even though its target would qualify.
    EXPECT_FALSE(FileSystem::MakePrivateFolder(dir.file("link")));
    writeFile(dir.path() / "file", "");
    EXPECT_FALSE(FileSystem::MakePrivateFolder(dir.file("file")));
    // Only root can give a folder to another user; such a folder is refused, not taken over.
    if (geteuid() == 0) {
        std::filesystem::create_directory(dir.file("theirs"));
        ASSERT_EQ(chown(dir.file("theirs").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(FileSystem::MakePrivateFolder(dir.file("theirs")));
    }

    // The user's runtime folder serves as it is when private, with a private folder inside when not.
    TempDir runtime;
    TempDir temp;
    TempDir state;
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path().string());
    ScopedEnv tempEnv("TMPDIR", temp.path().string());
    ScopedEnv stateEnv("XDG_STATE_HOME", state.path().string());
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
    // A runtime folder at 0700 is returned as it is, with no subfolder added.
    EXPECT_EQ(FileSystem::PrivateFolder(), runtime.path().string());
    ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
    // At 0755 the runtime folder is not private, so a "tallywick" folder with 0700 is made inside
    // it.
    EXPECT_EQ(FileSystem::PrivateFolder(), runtime.file("tallywick"));
    ASSERT_EQ(lstat(runtime.file("tallywick").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without a runtime folder: a folder of the user's in the temporary folder; when another user took that
    // name (here with a link), the user's state folder serves.
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    // The name in the temporary folder carries the effective user id, for example "tallywick-1000"
    // for id 1000.
    const std::string shared = temp.file("tallywick-" + std::to_string(geteuid()));
    // A link occupying that name stands for another user's claim, so the state folder's
    // "Tallywick/run" is used instead.
    std::filesystem::create_directory_symlink(runtime.path(), shared);
    EXPECT_EQ(FileSystem::PrivateFolder(), state.file("Tallywick/run"));
    std::filesystem::remove(shared);
    // Once the name is free, the folder in the temporary folder is made and returned.
    EXPECT_EQ(FileSystem::PrivateFolder(), shared);
}

TEST(FileSystem, DeleteTreeRemovesEverythingAndListsFiles)
{
    TempDir dir;
    TempDir outside;
    writeFile(outside.path() / "keep", "x");
    const std::string root = dir.file("tree");
    writeFile(root + "/a", "1");
    writeFile(root + "/sub/b", "2");
    writeFile(root + "/sub/deeper/c", "3");
    std::filesystem::create_directories(root + "/empty");
    // The link points outside the tree, so following it would delete "keep".
    std::filesystem::create_directory_symlink(outside.path(), root + "/link");
    std::vector<std::string> deleted;
    // Only files and links are listed, not folders; the order is not fixed, hence the sort before
    // comparing.
    EXPECT_TRUE(FileSystem::DeleteTree(root, &deleted));
    EXPECT_FALSE(std::filesystem::exists(root));
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{root + "/a", root + "/link", root + "/sub/b",
                                                 root + "/sub/deeper/c"}));
    // The link was removed, not followed.
    EXPECT_EQ(readFile(outside.path() / "keep"), "x");

    // A root that does not exist reports failure.
    EXPECT_FALSE(FileSystem::DeleteTree(dir.file("missing"), nullptr));
    writeFile(dir.path() / "t2/x", "x");
    // A trailing '/' on the root is accepted, and a null list is allowed when the names are not
    // needed.
    EXPECT_TRUE(FileSystem::DeleteTree(dir.file("t2") + "/", nullptr));
}

TEST(FileSystem, AtomicWriteReplacesWholeFiles)
{
    TempDir dir;
    const std::string path = dir.file("f.txt");
    ASSERT_TRUE(FileSystem::WriteFileAtomically(path, "one", 0640));
    // The second write replaces the first one's contents completely.
    ASSERT_TRUE(FileSystem::WriteFileAtomically(path, "two", 0640));
    EXPECT_EQ(readFile(path), "two");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file has the mode that was asked for, 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A missing parent folder and a folder as the target both fail.
    EXPECT_FALSE(FileSystem::WriteFileAtomically(dir.file("missing/f"), "x"));
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_FALSE(FileSystem::WriteFileAtomically(dir.file("folder"), "x"));
    // Only "f.txt" and "folder" remain, so neither the successful writes nor the failed ones leave
    // temporary files behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(FileSystem, AppendLineCreatesOnceAndRefusesLinksAndPipes)
{
    TempDir dir;
    const std::string path = dir.file("log");
    // 2 means the file was created, 1 that the line was added to an existing file, 0 that nothing
    // was written.
    EXPECT_EQ(FileSystem::AppendLine(path, "a\r\n"), 2);
    EXPECT_EQ(FileSystem::AppendLine(path, "b\r\n"), 1);
    EXPECT_EQ(readFile(path), "a\r\nb\r\n");
    std::filesystem::create_symlink(path, dir.file("link"));
    // Refused even though the link leads to the log itself.
    EXPECT_EQ(FileSystem::AppendLine(dir.file("link"), "c\r\n"), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(FileSystem::AppendLine(dir.file("fifo"), "c\r\n"), 0);
    EXPECT_EQ(readFile(path), "a\r\nb\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file made by the first append has mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file another user made first under the name (in a shared folder) is not written to.
    if (geteuid() == 0) {
        // Only root can hand the file to nobody, so this case runs only as root.
        writeFile(dir.path() / "theirs", "");
        ASSERT_EQ(chown(dir.file("theirs").c_str(), 65534, 65534), 0);
        EXPECT_EQ(FileSystem::AppendLine(dir.file("theirs"), "c\r\n"), 0);
        EXPECT_EQ(readFile(dir.file("theirs")), "");
    }
}

TEST(Autostart, FoldersFollowTheXdgVariables)
{
    {
        // The system-wide folder comes from the first entry of the colon-separated list.
        ScopedEnv dirs("XDG_CONFIG_DIRS", "/etc/xdg-a:/etc/xdg-b");
        EXPECT_EQ(Autostart::Folder(true), "/etc/xdg-a/autostart");
    }
    {
        ScopedEnv dirs("XDG_CONFIG_DIRS", std::nullopt);
        // With the list unset, "/etc/xdg" is used.
        EXPECT_EQ(Autostart::Folder(true), "/etc/xdg/autostart");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/home/u/cfg");
        // The user's folder comes from XDG_CONFIG_HOME, else from HOME plus "/.config", else it is
        // empty.
        EXPECT_EQ(Autostart::Folder(false), "/home/u/cfg/autostart");
    }
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(Autostart::Folder(false), "/home/u/.config/autostart");
    // The ScopedEnv objects are stacked and restore their variables in reverse order when the test
    // ends.
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(Autostart::Folder(false), "");
}

TEST(Autostart, ExecLineQuotesReservedCharacters)
{
    // The path is put in double quotes; with no arguments, nothing follows the closing quote.
    EXPECT_EQ(Autostart::ExecLine("/opt/Tally wick/Tallywick", ""), "\"/opt/Tally wick/Tallywick\"");
    EXPECT_EQ(Autostart::ExecLine("/a$b`c\"d\\e%f", "-s"), "\"/a\\$b\\`c\\\"d\\\\e%%f\" -s");
}

TEST(Autostart, WriteEntryMakesADesktopEntry)
{
    TempDir dir;
    const std::string path = dir.file("autostart/Tallywick.desktop");
    // The "autostart" folder does not exist yet and is made by the call.
    ASSERT_TRUE(Autostart::WriteEntry(path, "Tallywick", "/opt/Tallywick/Tallywick", "", "/opt/Tallywick"));
    EXPECT_EQ(readFile(path), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tallywick\n"
                              "Exec=\"/opt/Tallywick/Tallywick\"\nPath=/opt/Tallywick\nTerminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n");
    // A backslash in the Exec value is escaped twice: once for the quoting, once for the file's string type.
    ASSERT_TRUE(Autostart::WriteEntry(path, "Tallywick", "/odd\\name", "", ""));
    // One backslash in the program path becomes four in the file.
    EXPECT_NE(readFile(path).find("Exec=\"/odd\\\\\\\\name\"\n"), std::string::npos);
    // With no working folder given, no Path line is written.
    EXPECT_EQ(readFile(path).find("Path="), std::string::npos);

    std::filesystem::create_directories(dir.file("folder.desktop"));
    // A folder as the target and an empty program path are both refused.
    EXPECT_FALSE(Autostart::WriteEntry(dir.file("folder.desktop"), "Tallywick", "/x", "", ""));
    EXPECT_FALSE(Autostart::WriteEntry(path, "Tallywick", "", "", ""));
}

} // namespace
