// Missed jobs as the worker reports them and as a job log counts them, against the simulator on loopback:
// jobs whose times overlap, a counter that begins again, the wrap after 65535, and a stop part-way through a
// visit. The same unit is watched in turn under two queue names, so that its job log holds what one
// simulator held before the other is asked.
#include "MonitorFixture.h"

#include "TestFiles.h"

#include "comm/MissedJobs.h"
#include "plugin/RecordBuilder.h"
#include "store/CMainMDBFileAccess.h"
#include "store/JobLogSetup.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using testing::ElementsAre;
using testing::IsEmpty;

namespace tallywick::test
{

namespace
{

constexpr int kLusenInks = 5;

// A finished job: its number, and its start and print time in minutes from 08:00 on 1 May 2024.
struct TimedJob {
    int number;
    int startMinute;
    int minutes;
};

std::string TimedRecord(const TimedJob& job)
{
    const int start = 8 * 60 + job.startMinute;
    const int end = start + job.minutes;
    return plugin::RecordBuilder::Sample(kLusenInks)
        .SetWord(2, job.number)
        .CodeB(3)
        .Start(24, 5, 1, start / 60, start % 60, 0)
        .End(24, 5, 1, end / 60, end % 60, 0)
        .Hex();
}

// Waits on the worker's thread until the main thread's StopWatching has asked for the stop.
void WaitForStop(const comm::CMonitorThread& monitor)
{
    for (int i = 0; i < 20000 && !monitor.IsStopping(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class MissedJobsMonitorTest : public MonitorTest
{
protected:
    MissedJobsMonitorTest()
    {
        comm::MissedJobs::SetReporter(
            [this](const std::string& printer, const std::string& line) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_lines.push_back(printer + ": " + line);
            });
    }
    ~MissedJobsMonitorTest() override
    {
        monitor.StopWatching();
        comm::MissedJobs::SetReporter({});
    }

    // A simulated Lusen 24 with serial "LS-GAP", holding jobs newest first.
    std::unique_ptr<PrinterSimulator> StartHolding(const std::string& name, std::vector<TimedJob> newestFirst)
    {
        std::string records;
        for (const TimedJob& job : newestFirst)
            records += TimedRecord(job) + "\n";
        writeFile(dir.file(name + ".records"), records);
        auto sim = std::make_unique<PrinterSimulator>(
            TALLYWICK_PRINTER_SIM, std::vector<std::string>{"--family", "Lusen", "--model", "Lusen 24",
                                                            "--serial", "LS-GAP", "--records",
                                                            dir.file(name + ".records"), "--tcp",
                                                            "127.0.0.1:0"});
        EXPECT_TRUE(sim->Ready()) << sim->Output();
        return sim;
    }

    // One start of monitoring with only this queue watched, until the log holds `stored` jobs.
    void Session(const std::string& queue, size_t stored)
    {
        ASSERT_NE(Watch(queue), nullptr);
        monitor.StartWatching(window.Id());
        EXPECT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-GAP").size() >= stored; }))
            << StoredJobs("Lusen 24", "LS-GAP").size();
        monitor.StopWatching();
    }

    // The log's missed jobs as the command line and the totals count them: its jobs read by start time.
    long LogCount()
    {
        store::CMainMDBFileAccess log("Lusen 24", "LS-GAP");
        std::vector<comm::MissedJobs::StoredJob> jobs;
        if (log.OpenDatabase(true) != 1)
            return -1;
        const std::string query = "SELECT [" + store::JobLogSetup::Text(100001) + "], [" +
                                  store::JobLogSetup::Text(50017) + "], [" + store::JobLogSetup::Text(50018) +
                                  "] FROM JobLog ORDER BY [" + store::JobLogSetup::Text(50017) + "]";
        log.ForEachRow(query, [&](const std::vector<std::string_view>& cells) {
            jobs.push_back(
                {std::atoi(std::string(cells[0]).c_str()), std::string(cells[1]), std::string(cells[2])});
            return true;
        });
        log.CloseAll();
        return comm::MissedJobs::Count(jobs);
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace

// Jobs whose times overlap, stored in one visit: read by start time they come 10, 12, 11, 14, 13, 16, and
// only job 15 is absent.
TEST_F(MissedJobsMonitorTest, OverlappingTimesCountOnlyTheNumbersAbsent)
{
    auto sim = StartHolding("A", {{16, 60, 5}, {13, 35, 20}, {14, 30, 20}, {11, 12, 20}, {12, 10, 15},
                                  {10, 0, 20}});
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:" + std::to_string(sim->TcpPort())}});
    Session("A", 6);
    EXPECT_EQ(LogCount(), 1);
}

// The same unit seen twice: first holding some jobs, then others. What the second visit reports, and what
// the log counts after it.
TEST_F(MissedJobsMonitorTest, StepBackAndWrap)
{
    struct Case {
        const char* what;
        std::vector<TimedJob> first;  // newest first
        std::vector<TimedJob> second; // newest first, later than the first
        long logCount;
        const char* line; // the report of the second visit; none when empty
    } cases[] = {
        {"a counter that began again", {{40002, 20, 5}, {40001, 10, 5}, {40000, 0, 5}},
         {{3, 80, 5}, {2, 70, 5}, {1, 60, 5}}, 0, ""},
        {"the wrap to 1", {{65535, 20, 5}, {65534, 10, 5}, {65533, 0, 5}}, {{2, 70, 5}, {1, 60, 5}}, 0, ""},
        {"the wrap, job 1 lost", {{65535, 20, 5}, {65534, 10, 5}, {65533, 0, 5}}, {{3, 70, 5}, {2, 60, 5}}, 1,
         "B: 1 job missed (printed faster than they were collected) up to job 3"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        std::filesystem::remove(JobLogPath("Lusen 24", "LS-GAP"));
        auto first = StartHolding("A" + std::to_string(round), c.first);
        auto second = StartHolding("B" + std::to_string(round), c.second);
        WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:" + std::to_string(first->TcpPort())},
                           {"B", "Lusen 24", "socket://127.0.0.1:" + std::to_string(second->TcpPort())}});
        Session("A", c.first.size());
        const size_t before = Lines().size();
        Session("B", c.first.size() + c.second.size());
        const std::vector<std::string> all = Lines();
        const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
        if (*c.line)
            EXPECT_THAT(lines, ElementsAre(c.line));
        else
            EXPECT_THAT(lines, IsEmpty());
        EXPECT_EQ(LogCount(), c.logCount);
        while (!entries.IsEmpty())
            delete entries.RemoveFirstEntry();
    }
}

// A stop after three of ten records: the seven not yet fetched are still in the printer, not missed. The
// jobs lost before them (91 to 100) are counted in the log once all is stored.
TEST_F(MissedJobsMonitorTest, StopPartWayCountsNothingNotYetFetched)
{
    std::vector<TimedJob> held;
    for (int job = 110; job >= 101; --job)
        held.push_back({job, 10 * (job - 100), 5});
    auto first = StartHolding("A", {{90, 0, 5}});
    auto second = StartHolding("B", held);
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:" + std::to_string(first->TcpPort())},
                       {"B", "Lusen 24", "socket://127.0.0.1:" + std::to_string(second->TcpPort())}});
    Session("A", 1);

    comm::PrinterEntry* entry = Watch("B");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry);
    std::atomic<bool> reached{false};
    SetRequestHook([&](int index) {
        if (index == 3 && !reached.exchange(true))
            WaitForStop(monitor);
    });
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return reached.load(); }));
    monitor.StopWatching();
    SetRequestHook({});
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-GAP"), ElementsAre(90, 107, 108, 109, 110));
    EXPECT_THAT(Lines(), IsEmpty());

    // The rest comes with the next start; the log then counts the ten lost before job 101.
    Session("B", 11);
    EXPECT_EQ(StoredJobs("Lusen 24", "LS-GAP").size(), 11u);
    EXPECT_EQ(LogCount(), 10);
}

} // namespace tallywick::test
