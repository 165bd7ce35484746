// The one-collector lock seen by another user of the installation: run as root, the other user's checks run in
// a child process that becomes the user "nobody" (65534).
#include "app/CollectorLock.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using tallywick::app::CollectorLock;
using tallywick::test::TempDir;

namespace
{

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

// An installation whose Joblog folder every user can reach, as another user's program finds it.
std::string OpenInstallation(const TempDir& dir)
{
    const std::string folder = dir.file("install");
    fs::create_directories(folder + "/Joblog");
    for (const std::string& path : {dir.path().string(), folder, folder + "/Joblog"})
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    return folder;
}

// In the child: becomes nobody, then the installation's collector must be seen as running by holder, and
// the lock must not be taken. Exits 0 when all holds.
void CheckAsAnotherUser(const std::string& installation, const std::string& holderPart, bool otherUserExpected)
{
    int failures = 0;
    const auto check = [&failures](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what.c_str());
            ++failures;
        }
    };
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
        check(false, "setuid");
    std::string holder;
    bool otherUser = !otherUserExpected;
    check(CollectorLock::IsCollectorRunning(installation, &holder, &otherUser), "seen as running");
    check(holder.find(holderPart) != std::string::npos, "holder \"" + holder + "\"");
    check(otherUser == otherUserExpected, "other user flag");
    CollectorLock lock(installation);
    std::string why;
    check(!lock.TryAcquire("nobody's collector", &why), "not taken beside it");
    check(why.find(holderPart) != std::string::npos, "why \"" + why + "\"");
    std::exit(failures == 0 ? 0 : 1);
}

} // namespace

// Under umask 077 the lock file is still made for every user to open: another user's program sees the holder,
// by name, and does not collect beside it; a lock file left for its owner alone by an earlier version is
// opened to the others at its owner's next start.
TEST(CollectorLock, AnotherUserSeesTheCollectorWhateverTheUmask)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    TempDir dir;
    const std::string installation = OpenInstallation(dir);
    const std::string lockFile = CollectorLock::LockPath(installation);

    const mode_t oldMask = ::umask(077);
    CollectorLock collector(installation);
    const bool taken = collector.TryAcquire("tallyctl collect");
    ::umask(oldMask);
    ASSERT_TRUE(taken);
    EXPECT_EQ(ModeOf(lockFile), CollectorLock::kFileMode);
    const std::string holder = "tallyctl collect (process " + std::to_string(::getpid()) + ")";
    EXPECT_EXIT(CheckAsAnotherUser(installation, holder, false), testing::ExitedWithCode(0), "");
    collector.Release();

    ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
    CollectorLock again(installation);
    ASSERT_TRUE(again.TryAcquire("tallyctl collect"));
    EXPECT_EQ(ModeOf(lockFile), CollectorLock::kFileMode) << "its owner opens it to the others";
}

// A lock file the other user cannot open at all is another user's: taken to be held, and said so.
TEST(CollectorLock, ALockFileThatCannotBeOpenedIsHeldBySomeoneElse)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    TempDir dir;
    const std::string installation = OpenInstallation(dir);
    const std::string lockFile = CollectorLock::LockPath(installation);
    {
        CollectorLock made(installation);
        ASSERT_TRUE(made.TryAcquire("Tallywick"));
    }
    ASSERT_EQ(::chmod(lockFile.c_str(), 0600), 0);
    EXPECT_EXIT(CheckAsAnotherUser(installation, std::string(CollectorLock::kOtherUsersHolder) + " (" + lockFile +
                                                     " cannot be opened: Permission denied)",
                                   true),
                testing::ExitedWithCode(0), "");
}
