// One instance per user session: the lock, the wake-up of the running instance, a second process.
#include "platform/instance/SingleInstance.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using tallywick::platform::SingleInstance;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    TempDir runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path().string()};
};

} // namespace

TEST_F(SingleInstanceTest, ASecondStartFindsTheFirstAndWakesIt)
{
    std::atomic<int> wakes{0};
    SingleInstance first("Tallywick");
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::Acquired);
    ASSERT_TRUE(first.Listen([&] { ++wakes; }));

    SingleInstance second("Tallywick");
    EXPECT_EQ(second.Acquire(), SingleInstance::Result::AnotherRuns);
    EXPECT_TRUE(second.WakeRunning());
    EXPECT_TRUE(second.WakeRunning());
    EXPECT_EQ(wakes.load(), 2);

    SingleInstance other("Other");
    EXPECT_EQ(other.Acquire(), SingleInstance::Result::Acquired) << "another name is another instance";
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainWhenTheFirstEnds)
{
    {
        SingleInstance first("Tallywick");
        ASSERT_EQ(first.Acquire(), SingleInstance::Result::Acquired);
        ASSERT_TRUE(first.Listen([] {}));
    }
    SingleInstance next("Tallywick");
    EXPECT_EQ(next.Acquire(), SingleInstance::Result::Acquired);
    EXPECT_FALSE(next.WakeRunning(100)) << "nobody listens any more";
}

TEST_F(SingleInstanceTest, ASecondProcessIsTurnedAwayAndWakesTheFirst)
{
    std::atomic<int> wakes{0};
    SingleInstance first("Tallywick");
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::Acquired);
    ASSERT_TRUE(first.Listen([&] { ++wakes; }));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance second("Tallywick");
        const bool turnedAway = second.Acquire() == SingleInstance::Result::AnotherRuns;
        _exit(turnedAway && second.WakeRunning() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(wakes.load(), 1);
}

TEST_F(SingleInstanceTest, ALockFileThatIsASymbolicLinkIsNotFollowed)
{
    const auto target = runtime.path() / "elsewhere";
    std::filesystem::create_symlink(target, runtime.path() / "Tallywick.lock");
    SingleInstance first("Tallywick");
    EXPECT_EQ(first.Acquire(), SingleInstance::Result::Failed);
    EXPECT_FALSE(std::filesystem::exists(target));
}
