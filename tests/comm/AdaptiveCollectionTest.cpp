// Adaptive collection: the interval rule on its own, and the worker at full speed against simulators that
// print bursts of jobs by the worker's clock (libLumo.so, the real plug-ins and the real job log store).
#include "MonitorFixture.h"
#include "SharedTickClock.h"

#include "TestFiles.h"

#include "comm/CCollectionInterval.h"
#include "comm/StatusNotice.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

using testing::HasSubstr;
using testing::Not;

namespace tallywick::test
{

namespace
{

using Interval = comm::CCollectionInterval;
constexpr uint32_t kQuiet = Interval::kQuietIntervalMs;
constexpr uint32_t kFloor = Interval::kFloorIntervalMs;

std::vector<int> Jobs(int first, int count)
{
    std::vector<int> jobs;
    for (int i = 0; i < count; ++i)
        jobs.push_back(first + count - 1 - i); // newest first, as the printer answers
    return jobs;
}

} // namespace

TEST(CollectionInterval, RuleByPace)
{
    struct Case {
        int newJobs;
        uint32_t elapsed;
        uint32_t interval;
    } cases[] = {
        {0, kQuiet, kQuiet},      // nothing new
        {4, kQuiet, kQuiet},      // below the threshold
        {5, kQuiet, kFloor},      // five of ten in five minutes: look again soon
        {10, kQuiet, kFloor},     //
        {5, 30000, kFloor},       // still half the memory in 30 s
        {2, 30000, 60000},        // two in 30 s: at that pace four wait after 60 s
        {1, 30000, 120000},       // one every 30 s
        {3, 60000, 80000},        // one every 20 s
        {4, 40000, 40000},        // one every 10 s
        {1, 80000, kQuiet},       // under five in five minutes: quiet again
        {4, 240000, 240000},      // four in 240 s is five in 300 s: busy, and four wait after 240 s again
        {4, 240001, kQuiet},      //
        {1, 0, kFloor},           // no time between two collections
        {4, 0xFFFFFFFFu, kQuiet}, // a long absence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.newJobs) + " in " + std::to_string(c.elapsed));
        EXPECT_EQ(Interval::IntervalFor(c.newJobs, c.elapsed), c.interval);
    }
}

// New jobs are those the last collection of the same unit did not answer with; the first collection of a
// unit sets the baseline only; a failed collection goes back to the quiet interval.
TEST(CollectionInterval, CountsNewJobsAgainstTheLastCollection)
{
    Interval interval;
    EXPECT_EQ(interval.Current(), kQuiet);
    EXPECT_EQ(interval.Reason(), "");
    interval.Collected("S1", Jobs(100, 10), 1000);
    EXPECT_EQ(interval.Current(), kQuiet); // ten held, but no pace to tell yet

    interval.Collected("S1", Jobs(106, 10), 1000 + kQuiet); // 106..115: six new
    EXPECT_EQ(interval.Current(), kFloor);
    EXPECT_TRUE(interval.IsBusy());
    EXPECT_EQ(interval.Reason(), "the last collection found 6 new jobs, 300 s after the one before");

    interval.Collected("S1", Jobs(108, 10), 1000 + kQuiet + 30000); // two new in 30 s
    EXPECT_EQ(interval.Current(), 60000u);
    interval.Collected("S1", Jobs(108, 10), 1000 + kQuiet + 90000); // nothing new
    EXPECT_EQ(interval.Current(), kQuiet);
    EXPECT_FALSE(interval.IsBusy());

    // Job numbers that wrap are just other numbers.
    interval.Collected("S1", {2, 1, 0xFFFF, 0xFFFE, 117, 116, 115, 114, 113, 112}, 1000 + kQuiet + 150000);
    EXPECT_EQ(interval.Current(), 60000u); // four new in 60 s

    // Another unit on the queue: a new baseline.
    interval.Collected("S2", Jobs(1, 10), 1000 + 2 * kQuiet);
    EXPECT_EQ(interval.Current(), kQuiet);
    interval.Collected("S2", Jobs(4, 10), 1000 + 2 * kQuiet + 30000);
    EXPECT_EQ(interval.Current(), 40000u);
    interval.Failed();
    EXPECT_EQ(interval.Current(), kQuiet);
    // The baseline of the last good collection still counts.
    interval.Collected("S2", Jobs(6, 10), 1000 + 2 * kQuiet + 60000);
    EXPECT_EQ(interval.Current(), 60000u);
}

// The worker at full speed: the clock runs only when the test lets it, and the simulators follow it.
class AdaptiveCollectionTest : public MonitorTest
{
protected:
    // Each status notice with the worker's time: every valid one opens a collection.
    class Window : public platform::MessageTarget
    {
    public:
        explicit Window(SharedTickClock& clock) : m_clock(clock) {}
        platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                              platform::LParam lParam) override
        {
            if (id == comm::CMonitorThread::kStatusMessage &&
                reinterpret_cast<const comm::StatusNotice*>(lParam)->valid)
                collections[reinterpret_cast<const char*>(wParam)].push_back(m_clock.Elapsed());
            return 0;
        }
        std::map<std::string, std::vector<uint64_t>> collections;

    private:
        SharedTickClock& m_clock;
    };

    AdaptiveCollectionTest()
    {
        monitor.SetClock(fast);
        // One lane: these tests measure intervals on a clock that every pause moves on, and pauses of lanes
        // running side by side would all count towards each printer's interval.
        monitor.SetLanes(1);
        app->GetLog().InitWithFile(dir.file("diagnostic.log"));
    }
    // The worker sends to window and reads fast: stop it before they go (the base class stops it too late).
    ~AdaptiveCollectionTest() override { monitor.StopWatching(); }

    // A printer holding one job that prints a burst by the shared clock.
    std::unique_ptr<PrinterSimulator> StartBurst(const std::string& serial, const std::string& burst)
    {
        return StartPrinter("Lusen", "Lusen 24", serial, {},
                            {"--tcp", "127.0.0.1:0", "--random", "1", "--seed", "7", "--clock-file",
                             fast->Path(), "--burst", burst});
    }

    // Lets the worker run until `seconds` of its time after the start.
    void RunUntil(int seconds)
    {
        fast->RunUntil(static_cast<uint64_t>(seconds) * 1000);
        ASSERT_TRUE(PumpUntil([&] { return fast->Reached(); }, 120000)) << fast->Elapsed();
    }

    // Stored job numbers in order, and the numbers missing between the lowest and the highest.
    static std::vector<int> Sorted(std::vector<int> jobs)
    {
        std::sort(jobs.begin(), jobs.end());
        return jobs;
    }
    static std::vector<int> Gaps(const std::vector<int>& jobs)
    {
        std::vector<int> sorted = Sorted(jobs), gaps;
        for (size_t i = 1; i < sorted.size(); ++i)
            for (int missing = sorted[i - 1] + 1; missing < sorted[i]; ++missing)
                gaps.push_back(missing);
        return gaps;
    }
    std::string DiagnosticLog() const
    {
        std::ifstream in(dir.file("diagnostic.log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::shared_ptr<SharedTickClock> fast = std::make_shared<SharedTickClock>(dir.file("clock"), 100000);
    Window window{*fast};
};

// One job every 20 s for ten minutes, from 150 s after a collection: fifteen jobs in a five-minute interval
// are five too many for the fixed rule; collected sooner, none is lost. Nothing is stored twice either way.
// Without probes: this is the interval rule alone.
TEST_F(AdaptiveCollectionTest, BurstLosesJobsOnlyWithTheFixedRule)
{
    for (const bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "adaptive" : "fixed");
        const std::string serial = adaptive ? "LS-ADAPT" : "LS-FIXED";
        auto sim = StartBurst(serial, "20:600:150");
        const std::string queue = "Burst " + serial;
        WritePrinterTable({{queue, "Lusen 24", "socket://127.0.0.1:" + std::to_string(sim->TcpPort())}});
        ASSERT_NE(Watch(queue), nullptr);
        monitor.SetAdaptiveCollection(adaptive);
        monitor.SetProbing(false);
        const uint64_t start = fast->Elapsed();
        monitor.StartWatching(window.Id());
        RunUntil(static_cast<int>(start / 1000) + 1500); // the burst and two quiet intervals after it
        monitor.StopWatching();

        const std::vector<int> stored = StoredJobs("Lusen 24", serial);
        const std::vector<int> sorted = Sorted(stored);
        ASSERT_FALSE(sorted.empty());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()); // nothing twice
        // The job held at the start and the 30 of the burst, numbered one after the other.
        EXPECT_EQ(sorted.back() - sorted.front(), 30);
        if (adaptive) {
            EXPECT_THAT(Gaps(stored), testing::IsEmpty());
            EXPECT_EQ(stored.size(), 31u);
        } else {
            EXPECT_GE(Gaps(stored).size(), 4u);
            EXPECT_EQ(stored.size() + Gaps(stored).size(), 31u);
        }
    }
}

// A busy printer beside a quiet one: the busy one is collected sooner while the burst lasts (the log says so
// and why) and every five minutes again after it; the quiet one is collected every five minutes throughout,
// its turns not held up by the other's. Without probes: this is the interval rule alone.
TEST_F(AdaptiveCollectionTest, QuietPrinterKeepsItsFiveMinutes)
{
    monitor.SetProbing(false);
    auto busy = StartBurst("LS-BUSY", "10:600:220");
    auto quiet = StartPrinter("Morvi", "Morvi 44", "MV-QUIET", {{0x301, 0}, {0x302, 0}},
                              {"--tcp", "127.0.0.1:0", "--clock-file", fast->Path()});
    WritePrinterTable({{"Busy", "Lusen 24", "socket://127.0.0.1:" + std::to_string(busy->TcpPort())},
                       {"Quiet", "Morvi 44", "socket://127.0.0.1:" + std::to_string(quiet->TcpPort())}});
    ASSERT_NE(Watch("Busy"), nullptr);
    ASSERT_NE(Watch("Quiet"), nullptr);
    monitor.StartWatching(window.Id());
    RunUntil(1450);
    monitor.StopWatching();

    // Quiet: at the start, then each time more than 300 s after the last one ended, within a few cycles.
    const std::vector<uint64_t>& quietTimes = window.collections["Quiet"];
    ASSERT_EQ(quietTimes.size(), 5u);
    for (size_t i = 1; i < quietTimes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(quietTimes[i] - quietTimes[i - 1], kQuiet);
        EXPECT_LT(quietTimes[i] - quietTimes[i - 1], kQuiet + 10000);
    }
    // Busy: at least kFloor apart, far more often than every 300 s during the burst (220 s to 820 s), and
    // 300 s apart again once it has been quiet.
    const std::vector<uint64_t>& busyTimes = window.collections["Busy"];
    int duringBurst = 0;
    for (size_t i = 1; i < busyTimes.size(); ++i) {
        EXPECT_GT(busyTimes[i] - busyTimes[i - 1], kFloor);
        duringBurst += busyTimes[i] > 220000 && busyTimes[i] < 820000 ? 1 : 0;
    }
    EXPECT_GE(duringBurst, 8);
    ASSERT_GE(busyTimes.size(), 3u);
    EXPECT_GT(busyTimes.back() - busyTimes[busyTimes.size() - 2], kQuiet);

    const std::vector<int> stored = StoredJobs("Lusen 24", "LS-BUSY");
    EXPECT_EQ(stored.size(), 61u);
    EXPECT_THAT(Gaps(stored), testing::IsEmpty());
    EXPECT_EQ(StoredJobs("Morvi 44", "MV-QUIET").size(), 2u);

    const std::string log = DiagnosticLog();
    EXPECT_THAT(log, HasSubstr(",Tallywick,341("));
    EXPECT_THAT(log, HasSubstr("Busy: collected early, "));
    EXPECT_THAT(log, HasSubstr(" s after the last collection instead of 300 s: the last collection found "));
    EXPECT_THAT(log, Not(HasSubstr("Quiet: collected early")));
}

// A burst of one job every 5 s that starts just after a visit, for 150 s and for 15 minutes, and a steady job
// every 5 s: without probes the first quiet interval overwrites all but ten of the jobs printed in it; with
// a probe every 20 s the printer never holds more than a handful unseen, and none is lost.
TEST_F(AdaptiveCollectionTest, ProbesBetweenCollectionsLoseNoJobOfABurst)
{
    struct Case {
        const char* serial;
        std::vector<std::string> printing;
        int printed;
        bool probing;
    } cases[] = {
        {"LS-P150", {"--burst", "5:150:1"}, 30, true},
        {"LS-P900", {"--burst", "5:900:1"}, 180, true},
        {"LS-STEADY", {"--new-job-every", "5"}, 0, true},
        {"LS-NOPROBE", {"--burst", "5:150:1"}, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        std::vector<std::string> options = {"--tcp", "127.0.0.1:0", "--random", "1", "--seed", "7",
                                            "--clock-file", fast->Path()};
        options.insert(options.end(), c.printing.begin(), c.printing.end());
        auto sim = StartPrinter("Lusen", "Lusen 24", c.serial, {}, options);
        const std::string queue = std::string("Probe ") + c.serial;
        WritePrinterTable({{queue, "Lusen 24", "socket://127.0.0.1:" + std::to_string(sim->TcpPort())}});
        ASSERT_NE(Watch(queue), nullptr);
        monitor.SetProbing(c.probing);
        const int start = static_cast<int>(fast->Elapsed() / 1000);
        monitor.StartWatching(window.Id());
        // The steady printer runs 20 minutes and is still printing at the end: compare with what it held.
        const int span = c.printed > 0 ? c.printed * 5 + 2 * 300 + 30 : 1200;
        RunUntil(start + span);
        monitor.StopWatching();

        const std::vector<int> stored = Sorted(StoredJobs("Lusen 24", c.serial));
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end()); // nothing twice
        if (c.probing) {
            EXPECT_THAT(Gaps(stored), testing::IsEmpty());
            if (c.printed > 0)
                EXPECT_EQ(stored.back() - stored.front(), c.printed);
            else
                EXPECT_GE(stored.size(), 230u); // about 240 jobs in 20 minutes, the last few still held
        } else {
            EXPECT_GE(Gaps(stored).size(), 10u);
        }
    }
    EXPECT_THAT(DiagnosticLog(), HasSubstr(": collected early, "));
    EXPECT_THAT(DiagnosticLog(), HasSubstr(" s after the last collection: a look between collections found job "));
}

// A printer that does not answer a probe is not probed again before its next collection is due; the
// printers beside it keep their five minutes.
TEST_F(AdaptiveCollectionTest, SilentPrinterIsProbedOnceUntilItsCollection)
{
    auto silent = StartPrinter("Lusen", "Lusen 24", "LS-SILENT", {{0x51, 3}},
                               {"--tcp", "127.0.0.1:0", "--clock-file", fast->Path()});
    auto quiet = StartPrinter("Morvi", "Morvi 44", "MV-QUIET", {{0x301, 0}},
                              {"--tcp", "127.0.0.1:0", "--clock-file", fast->Path()});
    WritePrinterTable({{"Silent", "Lusen 24", "socket://127.0.0.1:" + std::to_string(silent->TcpPort())},
                       {"Quiet", "Morvi 44", "socket://127.0.0.1:" + std::to_string(quiet->TcpPort())}});
    comm::PrinterEntry* entry = Watch("Silent");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(Watch("Quiet"), nullptr);
    CountRequests(*entry);
    monitor.StartWatching(window.Id());
    RunUntil(10);
    ASSERT_EQ(window.collections["Silent"].size(), 1u);
    const size_t afterFirst = RecordRequests().size();
    silent->Freeze();
    RunUntil(290);
    // One probe, unanswered, and no other request until the collection is due.
    const std::vector<int> requests = RecordRequests();
    EXPECT_THAT(std::vector<int>(requests.begin() + static_cast<long>(afterFirst), requests.end()),
                testing::ElementsAre(0));
    silent->Thaw();
    RunUntil(650);
    monitor.StopWatching();
    EXPECT_EQ(window.collections["Silent"].size(), 3u);
    // The quiet printer, probed and answering, is still collected every five minutes and never late.
    const std::vector<uint64_t>& quietTimes = window.collections["Quiet"];
    ASSERT_EQ(quietTimes.size(), 3u);
    for (size_t i = 1; i < quietTimes.size(); ++i) {
        EXPECT_GT(quietTimes[i] - quietTimes[i - 1], kQuiet);
        EXPECT_LT(quietTimes[i] - quietTimes[i - 1], kQuiet + 5000);
    }
}

// A stop asked for while a probe is under way ends the worker after the probe: the new job the probe found
// (printed 10 s after the first collection) is left for the next start, with no status query or collection
// after it.
TEST_F(AdaptiveCollectionTest, StopDuringAProbe)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-PSTOP", {},
                            {"--tcp", "127.0.0.1:0", "--random", "1", "--seed", "7", "--clock-file",
                             fast->Path(), "--burst", "10:10:0"});
    WritePrinterTable({{"Lusen", "Lusen 24", "socket://127.0.0.1:" + std::to_string(sim->TcpPort())}});
    comm::PrinterEntry* entry = Watch("Lusen");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry);
    monitor.StartWatching(window.Id());
    RunUntil(10);
    ASSERT_EQ(window.collections["Lusen"].size(), 1u);
    const size_t afterFirst = RecordRequests().size();
    std::atomic<bool> probing{false};
    SetRequestHook([&](int) {
        if (!probing.exchange(true))
            for (int i = 0; i < 20000 && !monitor.IsStopping(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    fast->RunUntil(100000);
    ASSERT_TRUE(PumpUntil([&] { return probing.load(); }, 60000));
    monitor.StopWatching();
    SetRequestHook({});
    EXPECT_EQ(RecordRequests().size(), afterFirst + 1);
    EXPECT_EQ(window.collections["Lusen"].size(), 1u);
}

} // namespace tallywick::test
