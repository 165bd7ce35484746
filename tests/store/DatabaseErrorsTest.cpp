// The shared error count, the report's busy flag and ReportDatabaseErrors.
#include "store/DatabaseErrors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using tallywick::store::DatabaseErrors;

namespace {

// Each test starts from a zero count and a hook that counts calls and records the parent it was
// given. The hook captures this and is static state, so TearDown clears it before the fixture is
// destroyed.
class DatabaseErrorsTest : public testing::Test {
protected:
    void SetUp() override
    {
        DatabaseErrors::Reset();
        DatabaseErrors::SetReportHook([this](void* parent) {
            ++shown;
            lastParent = parent;
        });
    }
    void TearDown() override { DatabaseErrors::SetReportHook({}); }
    int shown = 0;
    void* lastParent = nullptr;
};

// ReportDatabaseErrors returns 0 and keeps the count for 0 or 1 failures. With 2 failures it calls
// the hook with the given parent, returns 1 and resets the count to 0.
TEST_F(DatabaseErrorsTest, ReportsOnlyFromTwoFailuresOn)
{
    for (int failures : {0, 1}) {
        DatabaseErrors::Reset();
        for (int i = 0; i < failures; ++i)
            DatabaseErrors::Add();
        EXPECT_EQ(DatabaseErrors::ReportDatabaseErrors(nullptr), 0) << failures;
        EXPECT_EQ(DatabaseErrors::Count(), failures);
    }
    EXPECT_EQ(shown, 0);

    DatabaseErrors::Add();
    int parent = 0;
    EXPECT_EQ(DatabaseErrors::ReportDatabaseErrors(&parent), 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(lastParent, &parent);
    EXPECT_EQ(DatabaseErrors::Count(), 0);
    // Immediately again: the count starts from 0.
    EXPECT_EQ(DatabaseErrors::ReportDatabaseErrors(nullptr), 0);
    EXPECT_EQ(shown, 1);
}

// With no hook installed, nothing is shown, so the count is kept: both failures are still there
// for a later report.
TEST_F(DatabaseErrorsTest, WithoutAHookNothingIsShownOrReset)
{
    DatabaseErrors::SetReportHook({});
    DatabaseErrors::Add();
    DatabaseErrors::Add();
    EXPECT_EQ(DatabaseErrors::ReportDatabaseErrors(nullptr), 0);
    EXPECT_EQ(DatabaseErrors::Count(), 2);
}

// The hook blocks until release, so the worker's report stays open while the main thread asks for
// a second one. That second call is refused with 0 because a report is already showing.
TEST_F(DatabaseErrorsTest, OnlyOneThreadShowsTheReportAtATime)
{
    std::mutex lock;
    std::condition_variable changed;
    bool showing = false;
    bool release = false;
    DatabaseErrors::SetReportHook([&](void*) {
        std::unique_lock<std::mutex> guard(lock);
        showing = true;
        changed.notify_all();
        // The 10-second bound keeps a broken test from hanging forever.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
    });
    DatabaseErrors::Add();
    DatabaseErrors::Add();
    std::atomic<int> first{-1};
    std::thread worker([&] { first = DatabaseErrors::ReportDatabaseErrors(nullptr); });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return showing; }));
    }
    // While the box is up, more failures arrive and another caller asks: refused.
    DatabaseErrors::Add();
    EXPECT_EQ(DatabaseErrors::ReportDatabaseErrors(nullptr), 0);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    worker.join();
    EXPECT_EQ(first, 1);
    // The failure added while the report was up is cleared along with the first two.
    EXPECT_EQ(DatabaseErrors::Count(), 0);
}

// IsIgnored matches whole states only: a prefix or a trailing space does not match. The
// 12-character entry is not matched even by itself, while the 9-character one is.
TEST_F(DatabaseErrorsTest, IgnoredStatesMatchExactly)
{
    DatabaseErrors::SetIgnoredStates({"23000", "", "ABCDEFGHIJKL", "123456789"});
    struct Case {
        const char* state;
        bool ignored;
    } cases[] = {{"23000", true}, {"", true}, {"2300", false}, {"23000 ", false}, {"hy000", false}, {"123456789", true},
                 {"ABCDEFGHI", false}, {"ABCDEFGHIJKL", false}};
    for (const Case& c : cases)
        EXPECT_EQ(DatabaseErrors::IsIgnored(c.state), c.ignored) << c.state;
    // SetIgnoredStates replaces the whole set, so the empty state is no longer ignored.
    DatabaseErrors::SetIgnoredStates({"23000"});
    EXPECT_FALSE(DatabaseErrors::IsIgnored(""));
}

} // namespace
