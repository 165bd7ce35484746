// The monitor worker against printers that misbehave over time, and in the state it spends its life in: a
// printer that keeps printing, so every collection after the first finds a new job at index 0 in front of
// records already stored.
#include "MonitorFixture.h"
#include "SilentServer.h"

#include "comm/StatusRetry.h"
#include "store/DatabaseErrors.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <set>

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace tallywick::test
{

namespace
{

constexpr uint32_t kInterval = comm::CMonitorThread::kCollectionIntervalMs;

std::string Device(const PrinterSimulator& sim, bool snmp)
{
    return snmp ? "snmp://127.0.0.1:" + std::to_string(sim.SnmpPort())
                : "socket://127.0.0.1:" + std::to_string(sim.TcpPort());
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

} // namespace

// Four collections of a command-channel and an SNMP printer that print a job between any two of them: each
// job is stored once, and no insert is counted as a database failure. Duplicates are counted only where
// a report would show them (without a message handler the report drops the count silently), so the report
// itself is watched.
TEST_F(MonitorTest, SteadyStateStoresEachNewJobOnceAndCountsNoFailure)
{
    std::vector<int> reports;
    store::DatabaseErrors::SetReportHook([&reports](void*) { reports.push_back(90013); });
    const std::vector<std::pair<int, int>> held = {{0x403, 0}, {0x402, 0}, {0x401, 0}};
    auto tcp = StartPrinter("Lusen", "Lusen 24", "LS-STEADY", held,
                            {"--tcp", "127.0.0.1:0", "--new-job-per-collection"});
    auto snmp = StartPrinter("Morvi", "Morvi 44", "MV-STEADY", held,
                             {"--snmp", "127.0.0.1:0", "--new-job-per-collection"});
    WritePrinterTable(
        {{"Lusen", "Lusen 24", Device(*tcp, false)}, {"Morvi", "Morvi 44", Device(*snmp, true)}});
    ASSERT_NE(Watch("Lusen"), nullptr);
    ASSERT_NE(Watch("Morvi"), nullptr);

    monitor.StartWatching(window.Id());
    std::vector<int> expected = {0x401, 0x402, 0x403}; // stored from the highest index down
    for (int collection = 0; collection < 4; ++collection) {
        SCOPED_TRACE(collection);
        if (collection > 0) {
            expected.push_back(0x403 + collection);
            AdvanceAfterVisit(kInterval + 1);
        }
        ASSERT_TRUE(PumpUntil([&] {
            return StoredJobs("Lusen 24", "LS-STEADY").size() >= expected.size() &&
                   StoredJobs("Morvi 44", "MV-STEADY").size() >= expected.size() &&
                   window.Notices().size() >= 2u * (collection + 1);
        }));
    }
    monitor.StopWatching();
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-STEADY"), ElementsAreArray(expected));
    EXPECT_THAT(StoredJobs("Morvi 44", "MV-STEADY"), ElementsAreArray(expected));
    EXPECT_TRUE(reports.empty()) << reports.size() << " database error reports";
    EXPECT_EQ(store::DatabaseErrors::Count(), 0);
    store::DatabaseErrors::SetReportHook({});
}

// A printer that takes connections and passes the device-ID check but answers every status query with an
// unusable block: one "not answering" notice per 300 s, and no new connections in every cycle.
TEST_F(MonitorTest, PrinterThatFailsTheStatusQueryIsNotReconnectedInEveryCycle)
{
    auto sim =
        StartPrinter("Lusen", "Lusen 24", "LS-MUTE", {{0x1, 0}}, {"--tcp", "127.0.0.1:0", "--bad-status"});
    WritePrinterTable({{"Lusen", "Lusen 24", Device(*sim, false)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    ScopedEnv trace("TALLYWICK_LUMO_TRACE", "1");
    testing::internal::CaptureStderr();
    monitor.StartWatching(window.Id());
    const bool noticed = PumpUntil([&] { return !window.Notices().empty(); });
    PumpUntil([] { return false; }, 500); // hundreds of cycles
    const size_t noticesSoon = window.Notices().size();
    // The first failure may be a dropped connection: one more try at once; after that the worker waits.
    AdvanceAfterVisit(comm::StatusRetry::kFirstWaitMs * 2 + 1);
    PumpUntil([] { return false; }, 300);
    const size_t noticesLater = window.Notices().size();
    AdvanceAfterVisit(kInterval + 1);
    const bool noticedAgain = PumpUntil([&] { return window.Notices().size() > noticesLater; });
    monitor.StopWatching();
    const std::string traced = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(noticed);
    EXPECT_EQ(window.Notices()[0].statusCode, -1);
    EXPECT_EQ(noticesSoon, 1u);
    EXPECT_EQ(noticesLater, 1u);
    EXPECT_TRUE(noticedAgain);
    // Each connection opens a trial and a long-lived channel: two before the first failure, two for the
    // retry at once, two after each wait, and few more.
    const size_t opens = Count(traced, "libLumo: open Lusen kind");
    EXPECT_GE(opens, 6u) << traced.substr(0, 2000);
    EXPECT_LE(opens, 10u) << traced.substr(0, 2000);
    EXPECT_FALSE(std::filesystem::exists(JobLogPath("Lusen 24", "0000000000")));
}

// A printer that is switched off is tried again at once, and then after growing waits, not in every one of
// the hundreds of cycles a second that a worker with nothing due runs; switched on, it is collected after the
// wait.
TEST_F(MonitorTest, PrinterThatIsOffIsNotTriedInEveryCycle)
{
    const int port = SilentServer::ClosedLoopbackPort();
    ASSERT_GT(port, 0);
    WritePrinterTable({{"Lusen", "Lusen 24", "socket://127.0.0.1:" + std::to_string(port)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    ScopedEnv trace("TALLYWICK_LUMO_TRACE", "1");
    testing::internal::CaptureStderr();
    monitor.StartWatching(window.Id());
    const bool noticed = PumpUntil([&] { return !window.Notices().empty(); });
    PumpUntil([] { return false; }, 500); // hundreds of cycles
    const std::string soon = testing::internal::GetCapturedStderr();
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-LATE", {{0x21, 0}},
                            {"--tcp", "127.0.0.1:" + std::to_string(port)});
    AdvanceAfterVisit(comm::StatusRetry::kFirstWaitMs * 2 + 1);
    const bool collected = PumpUntil([&] { return StoredJobs("Lusen 24", "LS-LATE").size() == 1; });
    monitor.StopWatching();

    ASSERT_TRUE(noticed);
    EXPECT_EQ(window.Notices()[0].statusCode, -1);
    // Each try opens a trial channel and then asks for the device ID: the first try and one more at once.
    const size_t tries = Count(soon, "libLumo: open Lusen kind");
    EXPECT_GE(tries, 1u) << soon.substr(0, 2000);
    EXPECT_LE(tries, 4u) << soon.substr(0, 2000);
    EXPECT_TRUE(collected);
}

// A status block that lacks the serial number field, from a printer already known by its serial number, is
// not another unit: its records stay in the printer's own job log.
TEST_F(MonitorTest, StatusWithoutASerialNumberIsNotAnotherUnit)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-KEEP", {{0x71, 0}},
                            {"--tcp", "127.0.0.1:0", "--serial-after", "1:", "--new-job-per-collection"});
    WritePrinterTable({{"Lusen", "Lusen 24", Device(*sim, false)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-KEEP").size() == 1; }));
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-KEEP").size() == 2; }));
    monitor.StopWatching();
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-KEEP"), ElementsAre(0x71, 0x72));
    EXPECT_FALSE(std::filesystem::exists(JobLogPath("Lusen 24", "0000000000")));
    for (const RecordedNotice& notice : window.Notices())
        EXPECT_EQ(notice.serial, "LS-KEEP");
}

} // namespace tallywick::test
