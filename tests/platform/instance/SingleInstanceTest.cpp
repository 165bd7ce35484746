// One instance per user session: the lock, the wake-up of the running instance, a second process.
#include "platform/instance/SingleInstance.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// The lock and the socket lie in a folder only this user can reach: without a runtime folder, a name another
// user took in the shared temporary folder does not keep the program from starting.
TEST_F(SingleInstanceTest, NamesOthersCanTakeAreNotUsed)
{
    ScopedEnv noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    TempDir temp;
    TempDir state;
    ScopedEnv tempEnv("TMPDIR", temp.path().string());
    ScopedEnv stateEnv("XDG_STATE_HOME", state.path().string());
    // Taken by someone else: a link where our folder would be.
    std::filesystem::create_directory_symlink(runtime.path(), temp.path() / ("tallywick-" + std::to_string(geteuid())));
    std::atomic<int> wakes{0};
    SingleInstance first("Tallywick");
    ASSERT_EQ(first.Acquire(), SingleInstance::Result::Acquired);
    ASSERT_TRUE(first.Listen([&] { ++wakes; }));
    EXPECT_FALSE(std::filesystem::exists(runtime.path() / "Tallywick.lock"));
    EXPECT_TRUE(std::filesystem::exists(state.path() / "Tallywick/run/Tallywick.lock"));
    SingleInstance second("Tallywick");
    EXPECT_EQ(second.Acquire(), SingleInstance::Result::AnotherRuns);
    EXPECT_TRUE(second.WakeRunning());
    EXPECT_EQ(wakes.load(), 1);
}

// A second start tells only an instance of its own user to wake: a listener of another user on the socket
// gets nothing, not even the request.
TEST_F(SingleInstanceTest, TheListenersCredentialsAreCheckedFromTheClientSide)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to run a listener as another user";
    SingleInstance mine("Tallywick");
    const std::string socketPath = SingleInstance::RuntimeFolder() + "/Tallywick.socket";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Bound as this user, listening as another: the peer credentials are those of listen().
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || setuid(65534) != 0 ||
            listen(fd, 1) != 0)
            _exit(2);
        [[maybe_unused]] const ssize_t w = write(ready[1], "r", 1);
        const int client = accept(fd, nullptr, nullptr);
        char request[16] = {};
        pollfd in{client, POLLIN, 0};
        // Exit 0 when the client hung up without a word, 1 when it sent its request.
        const bool spoke = poll(&in, 1, 2000) == 1 && read(client, request, sizeof request) > 0;
        if (spoke)
            [[maybe_unused]] const ssize_t a = write(client, "ok\n", 3);
        _exit(spoke ? 1 : 0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(mine.WakeRunning(1000));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the request went to another user's listener";
    close(ready[0]);
    close(ready[1]);
    unlink(socketPath.c_str());
}
