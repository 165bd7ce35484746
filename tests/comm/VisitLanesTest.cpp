// The monitor worker's lanes on their own: each printer of a round visited once on one lane, never more
// visits at once than lanes, the round returned only when its visits have ended, no printer taken after a
// stop; and the setting that names the number of lanes.
#include "TempDir.h"
#include "TestFiles.h"

#include "app/Installation.h"
#include "comm/CCommSettings.h"
#include "comm/VisitLanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using tallywick::comm::CCommSettings;
using tallywick::comm::VisitLanes;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace
{

// Counts the visits under way and the most at one moment; each visit waits (bounded) until as many visits as
// lanes are under way, so that a round shared among fewer lanes shows at once.
struct Visits {
    explicit Visits(size_t printers, int lanes) : times(printers), lanes(lanes) {}

    void Visit(size_t index)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++times[index];
        most = std::max(most, ++now);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return now >= lanes || waitedEnough; });
        // Once the lanes were all full, the rest of the round need not wait again.
        waitedEnough = true;
        threads.insert(std::this_thread::get_id());
        --now;
        ++ended;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> times;
    int lanes;
    int now = 0;
    int most = 0;
    int ended = 0;
    bool waitedEnough = false;
    std::set<std::thread::id> threads;
};

} // namespace

TEST(VisitLanes, EachPrinterOnceAndNeverMoreVisitsThanLanes)
{
    struct Case {
        int lanes;
        size_t printers;
    };
    for (const Case c : {Case{1, 5}, Case{3, 20}, Case{8, 8}, Case{4, 2}}) {
        SCOPED_TRACE("lanes " + std::to_string(c.lanes) + ", printers " + std::to_string(c.printers));
        Visits visits(c.printers, std::min<int>(c.lanes, static_cast<int>(c.printers)));
        VisitLanes lanes([&](size_t i) { visits.Visit(i); }, [] { return false; });
        ASSERT_EQ(lanes.Start(c.lanes), c.lanes);
        for (int round = 1; round <= 3; ++round) {
            lanes.RunRound(c.printers);
            std::lock_guard<std::mutex> lock(visits.mutex);
            // Returned only once every visit of the round had ended.
            EXPECT_EQ(visits.ended, round * static_cast<int>(c.printers));
            EXPECT_EQ(visits.now, 0);
            for (size_t i = 0; i < c.printers; ++i)
                EXPECT_EQ(visits.times[i], round) << "printer " << i;
        }
        EXPECT_EQ(visits.most, std::min<int>(c.lanes, static_cast<int>(c.printers)));
        EXPECT_LE(visits.threads.size(), static_cast<size_t>(c.lanes));
    }
}

// Once the stop is asked for, the lanes take no further printer: the visits under way end and the round
// returns without the others.
TEST(VisitLanes, NoPrinterIsTakenAfterAStop)
{
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::vector<size_t> visited;
    VisitLanes lanes(
        [&](size_t i) {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            visited.push_back(i);
            changed.notify_all();
            // The two first visits hold their lanes until the stop.
            changed.wait_for(lock, std::chrono::seconds(5), [&] { return stopped.load(); });
        },
        [&] { return stopped.load(); });
    ASSERT_EQ(lanes.Start(2), 2);
    std::thread round([&] { lanes.RunRound(10); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return started == 2; }));
        stopped = true;
        changed.notify_all();
    }
    round.join();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(visited.size(), 2u);
}

TEST(VisitLanesSetting, LivesInSettingIniWithTheDefault32)
{
    TempDir dir;
    const std::string path = dir.file("Setting.ini");
    EXPECT_EQ(CCommSettings::ReadVisitLanes(path), 32);
    struct Case {
        const char* value;
        int lanes;
    };
    for (const Case c : {Case{"1", 1}, Case{" 8 ", 8}, Case{"256", 256}, Case{"0", 32}, Case{"257", 32},
                         Case{"-4", 32}, Case{"", 32}, Case{"8 lanes", 32}, Case{"1e3", 32},
                         Case{"99999999999999999999", 32}, Case{"0x10", 32}}) {
        writeFile(path,
                  std::string("[MODEL]\nPRINTER_NUM=0\n[Communication]\r\nVisitLanes=") + c.value + "\r\n");
        EXPECT_EQ(CCommSettings::ReadVisitLanes(path), c.lanes) << '"' << c.value << '"';
    }
}

TEST(VisitLanesSetting, TheInstallationsSettingIsRead)
{
    TempDir dir;
    tallywick::app::Installation::SetInstallFolder(dir.path().string());
    EXPECT_EQ(CCommSettings::ReadVisitLanes(), 32);
    writeFile(dir.path() / "Settings" / "Setting.ini", "[Communication]\nVisitLanes=4\n");
    EXPECT_EQ(CCommSettings::ReadVisitLanes(), 4);
    tallywick::app::Installation::SetInstallFolder("");
}
