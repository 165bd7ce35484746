// The monitor worker end to end: printer simulators on loopback (command channel and SNMP), libLumo.so, the
// real plug-ins and the real job log store on temporary files, with a stand-in main window.
#include "MonitorFixture.h"

#include "app/CLog.h"
#include "app/MessageBoxes.h"
#include "TestFiles.h"

#include "platform/messages/MessageQueue.h"
#include "platform/system/SystemInfo.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogSetup.h"

#include <sqlite3.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace tallywick::test
{

namespace
{

constexpr uint32_t kInterval = comm::CMonitorThread::kCollectionIntervalMs;

// SQL straight through SQLite, behind the store's back.
bool Sqlite(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::string Tcp(const PrinterSimulator& sim)
{
    return "socket://127.0.0.1:" + std::to_string(sim.TcpPort());
}
std::string Snmp(const PrinterSimulator& sim)
{
    return "snmp://127.0.0.1:" + std::to_string(sim.SnmpPort());
}

} // namespace

// Two printers, one on the command channel and one on SNMP: the first collection stores what each holds
// (records with code B 1 or 2 left for later), a second one stores nothing twice. One lane: the notices come
// in watch-list order.
TEST_F(MonitorTest, CollectsEachPrinterOnceAndNothingTwice)
{
    monitor.SetLanes(1);
    auto lusen =
        StartPrinter("Lusen", "Lusen 24", "LS-0001", {{0x101, 0}, {0x102, 2}, {0x103, 1}, {0x104, 0}});
    auto morvi =
        StartPrinter("Morvi", "Morvi 44", "MV-0002", {{0x201, 0}, {0x202, 0}}, {"--snmp", "127.0.0.1:0"});
    WritePrinterTable({{"Lusen queue", "Lusen 24", Tcp(*lusen)}, {"Morvi queue", "Morvi 44", Snmp(*morvi)}});
    ASSERT_NE(Watch("Lusen queue"), nullptr);
    ASSERT_NE(Watch("Morvi queue"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] {
        return StoredJobs("Lusen 24", "LS-0001").size() == 2 && StoredJobs("Morvi 44", "MV-0002").size() == 2;
    })) << window.Notices().size();
    // Stored from the highest index down.
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-0001"), ElementsAre(0x104, 0x101));
    EXPECT_THAT(StoredJobs("Morvi 44", "MV-0002"), ElementsAre(0x202, 0x201));
    const auto first = window.Notices();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].printer, "Lusen queue");
    EXPECT_EQ(first[0].serial, "LS-0001");
    EXPECT_EQ(first[0].valid, 1);
    EXPECT_EQ(first[1].printer, "Morvi queue");
    EXPECT_EQ(first[1].serial, "MV-0002");
    EXPECT_EQ(first[1].statusCode, 0);

    // Not due again until more than 300 s have passed since the end of the collection.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(window.Notices().size(), 2u);
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() >= 4; }));
    monitor.StopWatching(); // lets the second collection end
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-0001"), ElementsAre(0x104, 0x101));
    EXPECT_THAT(StoredJobs("Morvi 44", "MV-0002"), ElementsAre(0x202, 0x201));
    EXPECT_EQ(store::DatabaseErrors::Count(), 0);
    EXPECT_FALSE(monitor.IsRunning());
}

// A printer holding three records that answers every request with a record whose byte 0 is 3 (the request
// for index 3 reaches record 0 again): requests for indexes 0 to 3, the reply to 3 ends the collection
// without being stored, and records 2, 1, 0 are inserted in that order. Each record request is followed by
// a 30 ms pause.
TEST_F(MonitorTest, ThreeRecordsHeld)
{
    auto sim = StartPrinter("Kavra", "Kavra 640", "KV-3", {{0x31, 0}, {0x32, 0}, {0x33, 0}});
    WritePrinterTable({{"Kavra", "Kavra 640", Tcp(*sim)}});
    comm::PrinterEntry* entry = Watch("Kavra");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry, 3);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Kavra 640", "KV-3").size() == 3; }));
    monitor.StopWatching();
    EXPECT_THAT(RecordRequests(), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(StoredJobs("Kavra 640", "KV-3"), ElementsAre(0x33, 0x32, 0x31));
    int recordPauses = 0;
    for (int pause : clock->Sleeps())
        recordPauses += pause == comm::CMonitorThread::kRecordPauseMs;
    EXPECT_EQ(recordPauses, 3);
    // The worker filled the column table from the plug-in: 9 inks + 18.
    EXPECT_EQ(entry->pairCount, 27);
    EXPECT_NE(entry->columnTable[0].columnId, 0);
}

// A printer without records answers ":NA" to every request: all ten are sent, without the 30 ms pauses,
// and nothing is stored.
TEST_F(MonitorTest, NoRecordAnswersEverywhere)
{
    auto sim = StartPrinter("Nesto", "Nesto 64", "NS-0", {});
    WritePrinterTable({{"Nesto", "Nesto 64", Tcp(*sim)}});
    comm::PrinterEntry* entry = Watch("Nesto");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return RecordRequests().size() == 10u; }));
    monitor.StopWatching();
    EXPECT_THAT(RecordRequests(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9));
    for (int pause : clock->Sleeps())
        EXPECT_NE(pause, comm::CMonitorThread::kRecordPauseMs);
    EXPECT_TRUE(std::filesystem::exists(JobLogPath("Nesto 64", "NS-0")));
    EXPECT_THAT(StoredJobs("Nesto 64", "NS-0"), IsEmpty());
}

// Launch mode P: no library is loaded, no job log made; each printer gets the fixed demo notice in every
// cycle.
TEST_F(MonitorTest, LaunchModePReportsTheDemoNoticeEveryCycle)
{
    WriteSetting("Settings/Setting_Launch.ini", "Ope=P\n");
    ASSERT_EQ(app->ReadLaunchMode(), 1);
    monitor.SetLaunchMode(app->GetLaunchMode());
    // Nothing answers at this address: a connection attempt would be reported with status -1.
    WritePrinterTable({{"Demo", "Pirra 36", "socket://127.0.0.1:1"}});
    ASSERT_NE(Watch("Demo"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() >= 3; }));
    monitor.StopWatching();
    for (const RecordedNotice& notice : window.Notices()) {
        EXPECT_EQ(notice.printer, "Demo");
        EXPECT_EQ(notice.serial, "0000000108");
        EXPECT_EQ(notice.statusCode, 0);
        EXPECT_EQ(notice.valid, 1);
    }
    EXPECT_FALSE(std::filesystem::exists(install / "Joblog" / "Pirra 36_0000000108.mdb"));
}

// Monitoring started 10 s after the system started: the first cycle waits until it has run 30 s.
TEST_F(MonitorTest, FirstCycleWaitsForThirtySecondsOfUptime)
{
    clock = std::make_shared<TestClock>(10000);
    monitor.SetClock(clock);
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-UP", {{0x1, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return !window.Notices().empty(); }));
    // The pauses before the first exchange's add up to the 20 s still missing.
    int waited = 0;
    for (int pause : clock->Sleeps()) {
        if (pause == 100)
            break;
        waited += pause;
    }
    EXPECT_EQ(waited, 20000);
}

// Stopping during that wait does not wait out the rest of it (real clock, system tick held at 1 s).
TEST_F(MonitorTest, StoppingDuringTheStartWait)
{
    platform::SystemInfo::SetTickSource([] { return 1000u; });
    monitor.SetClock(std::make_shared<comm::MonitorClock>());
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:1"}});
    ASSERT_NE(Watch("A"), nullptr);
    monitor.StartWatching(window.Id());
    PumpUntil([] { return false; }, 100);
    const auto asked = std::chrono::steady_clock::now();
    monitor.StopWatching();
    // 29 s would be left without the slices; a generous bound keeps a loaded machine from failing this.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_TRUE(window.Notices().empty()); // no cycle ran
    platform::SystemInfo::SetTickSource({});
}

// An unreachable printer is reported with status -1 at once, then at most once per 300 s, while the
// worker keeps trying to connect in every cycle.
TEST_F(MonitorTest, UnreachablePrinterIsReportedOncePerInterval)
{
    WritePrinterTable({{"Gone", "Morvi 44", "socket://127.0.0.1:1"}});
    ASSERT_NE(Watch("Gone"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() == 1; }));
    EXPECT_EQ(window.Notices()[0].statusCode, -1);
    EXPECT_EQ(window.Notices()[0].valid, 0);
    EXPECT_EQ(window.Notices()[0].serial, "");
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(window.Notices().size(), 1u);
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() == 2; }));
}

// AddPrinter refuses while the worker runs and does not add a name twice; StopWatching twice in a row
// finds the worker stopped and the list empty the second time.
TEST_F(MonitorTest, WatchListRulesAndStoppingTwice)
{
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:1"}, {"B", "Lusen 24", "socket://127.0.0.1:1"}});
    comm::PrinterEntry* a = Watch("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(monitor.AddPrinter("A", a), 1);
    monitor.StartWatching(window.Id());
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_EQ(monitor.AddPrinter("B", a), -1);
    EXPECT_EQ(monitor.GetWatchCount(), 1);

    monitor.StopWatching();
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_EQ(monitor.GetWatchCount(), 0);
    monitor.StopWatching();
    EXPECT_FALSE(monitor.IsRunning());
    EXPECT_EQ(monitor.GetWatchCount(), 0);
    // The 0x4FF posted at the end arrives once.
    EXPECT_TRUE(PumpUntil([&] { return window.EndMessages() == 1; }, 2000));
    // Nothing to watch: starting does nothing.
    monitor.StartWatching(window.Id());
    EXPECT_FALSE(monitor.IsRunning());
}

// StopWatching while the worker waits for the main window to handle 0x411: the notice is handled during
// the wait and the worker ends.
TEST_F(MonitorTest, StoppingWhileANoticeIsPending)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-P", {{0x1, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    monitor.StartWatching(window.Id());
    // Without taking it: the worker's notice arrives and the worker blocks on it.
    ASSERT_TRUE(platform::MessageQueue::ForCurrentThread()->WaitForMessage(std::chrono::seconds(20)));
    EXPECT_TRUE(window.Notices().empty());
    monitor.StopWatching();
    EXPECT_FALSE(monitor.IsRunning());
    ASSERT_EQ(window.Notices().size(), 1u);
    EXPECT_EQ(window.Notices()[0].serial, "LS-P");
}

// Posted messages that would restart monitoring or load a viewer are dropped while StopWatching waits;
// other messages of the range are handled.
TEST_F(MonitorTest, StoppingDropsRestartAndViewerLoadMessages)
{
    WritePrinterTable({{"A", "Lusen 24", "socket://127.0.0.1:1"}});
    ASSERT_NE(Watch("A"), nullptr);
    struct Counter : platform::MessageTarget {
        platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam, platform::LParam) override
        {
            seen.push_back(id);
            return 0;
        }
        std::vector<std::uint32_t> seen;
    } other;
    monitor.StartWatching(window.Id());
    platform::PostMessage(other.Id(), 0x430);
    platform::PostMessage(other.Id(), 0x433);
    platform::PostMessage(other.Id(), 0x441);
    monitor.StopWatching();
    EXPECT_THAT(other.seen, ElementsAre(0x441u));
}

// The printer stops answering in the middle of a collection: what arrived is stored, the rest in a later
// collection once it answers again, nothing twice.
TEST_F(MonitorTest, PrinterThatStopsAnsweringMidCollection)
{
    const std::vector<std::pair<int, int>> jobs = {{0x51, 0}, {0x52, 0}, {0x53, 0}, {0x54, 0}};
    auto sim = StartPrinter("Morvi", "Morvi 44", "MV-STOP", jobs);
    const int port = sim->TcpPort();
    WritePrinterTable({{"Morvi", "Morvi 44", Tcp(*sim)}});
    comm::PrinterEntry* entry = Watch("Morvi");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry);
    std::atomic<bool> killed{false};
    SetRequestHook([&](int index) {
        if (index == 2 && !killed.exchange(true))
            sim.reset(); // on the worker's thread, before request 2 goes out
    });

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Morvi 44", "MV-STOP").size() == 2; }));
    EXPECT_THAT(StoredJobs("Morvi 44", "MV-STOP"), ElementsAre(0x52, 0x51));

    SetRequestHook({});
    sim = StartPrinter("Morvi", "Morvi 44", "MV-STOP", jobs, {"--tcp", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(sim->Ready());
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Morvi 44", "MV-STOP").size() == 4; }));
    monitor.StopWatching();
    EXPECT_THAT(StoredJobs("Morvi 44", "MV-STOP"), ElementsAre(0x52, 0x51, 0x54, 0x53));
    // The dropped connection was reported.
    bool reportedSilence = false;
    for (const RecordedNotice& notice : window.Notices())
        reportedSilence = reportedSilence || notice.statusCode == -1;
    EXPECT_TRUE(reportedSilence);
}

// The printer hangs in the middle of a collection (its sockets still take connections, nothing is answered):
// request 2 times out, what arrived is stored, and the rest once it answers again, nothing twice.
TEST_F(MonitorTest, PrinterThatHangsMidCollection)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-HANG", {{0x91, 0}, {0x92, 0}, {0x93, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    comm::PrinterEntry* entry = Watch("Lusen");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry);
    std::atomic<bool> frozen{false};
    SetRequestHook([&](int index) {
        if (index == 2 && !frozen.exchange(true))
            sim->Freeze();
    });

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-HANG").size() == 2; }));
    EXPECT_THAT(RecordRequests(), ElementsAre(0, 1, 2));
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-HANG"), ElementsAre(0x92, 0x91));

    sim->Thaw();
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-HANG").size() == 3; }));
    monitor.StopWatching();
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-HANG"), ElementsAre(0x92, 0x91, 0x93));
}

// A printer that answers with garbage is reported as not answering; nothing is stored and the worker
// stops normally.
TEST_F(MonitorTest, PrinterThatAnswersGarbage)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-G", {{0x1, 0}}, {"--tcp", "127.0.0.1:0", "--garbage"});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return !window.Notices().empty(); }));
    monitor.StopWatching();
    for (const RecordedNotice& notice : window.Notices())
        EXPECT_EQ(notice.statusCode, -1);
    EXPECT_FALSE(std::filesystem::exists(JobLogPath("Lusen 24", "LS-G")));
}

// A printer that never answers: the status query times out, a notice with -1 goes out, and the worker
// keeps going.
TEST_F(MonitorTest, SilentPrinter)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-S", {{0x1, 0}}, {"--tcp", "127.0.0.1:0", "--silent"});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return !window.Notices().empty(); }));
    monitor.StopWatching();
    EXPECT_EQ(window.Notices()[0].statusCode, -1);
}

// Another unit answers on the queue: the connection is dropped without a notice, made again, and the new
// unit's records go into its own job log.
TEST_F(MonitorTest, PrinterReplacedByAnotherUnit)
{
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-OLD", {{0x61, 0}, {0x62, 0}},
                            {"--tcp", "127.0.0.1:0", "--serial-after", "1:LS-NEW"});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-OLD").size() == 2; }));
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-NEW").size() == 2; }));
    monitor.StopWatching();
    const auto notices = window.Notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].serial, "LS-OLD");
    EXPECT_EQ(notices[1].serial, "LS-NEW");
    EXPECT_EQ(notices[1].valid, 1);
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-OLD"), ElementsAre(0x62, 0x61));
}

// A job log that cannot be created: nothing is stored, the next collection comes 300 s later and stores
// every record once.
TEST_F(MonitorTest, JobLogThatCannotBeCreated)
{
    auto sim = StartPrinter("Pirra", "Pirra 36", "PR-1", {{0x71, 0}, {0x72, 0}});
    WritePrinterTable({{"Pirra", "Pirra 36", Tcp(*sim)}});
    ASSERT_NE(Watch("Pirra"), nullptr);
    const std::string path = JobLogPath("Pirra 36", "PR-1");
    std::filesystem::create_directories(path); // a folder where the file should be

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() == 1; }));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(window.Notices().size(), 1u); // not retried at once
    std::filesystem::remove(path);
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Pirra 36", "PR-1").size() == 2; }));
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() == 3; }));
    monitor.StopWatching();
    EXPECT_THAT(StoredJobs("Pirra 36", "PR-1"), ElementsAre(0x72, 0x71));
}

// One record the log cannot take (here a failure the ignored-state list does not cover): it is logged and
// passed over, the newer ones are stored all the same, and the next collection stores it.
TEST_F(MonitorTest, ARecordThatCannotBeStoredHoldsBackNoNewerOne)
{
    auto sim =
        StartPrinter("Lusen", "Lusen 24", "LS-F", {{0x95, 0}, {0x94, 0}, {0x93, 0}, {0x92, 0}, {0x91, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    comm::PrinterEntry* entry = Watch("Lusen");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(comm::RefreshColumnIds(*entry), 1);
    {
        store::CMainMDBFileAccess log("Lusen 24", "LS-F");
        ASSERT_EQ(log.CreateDatabase(comm::ToJobLogPrinter(*entry)), 1);
    }
    const std::string path = JobLogPath("Lusen 24", "LS-F");
    const std::string refuse = "CREATE TRIGGER refuse BEFORE INSERT ON JobLog WHEN CAST(NEW.[" +
                               store::JobLogSetup::Text(100001) +
                               "] AS TEXT) = '147' BEGIN SELECT abs(-9223372036854775807 - 1); END";
    ASSERT_TRUE(Sqlite(path, refuse));

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-F").size() == 4; }))
        << testing::PrintToString(StoredJobs("Lusen 24", "LS-F"));
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-F"), ElementsAre(0x91, 0x92, 0x94, 0x95));
    EXPECT_EQ(store::DatabaseErrors::Count(), 1);

    ASSERT_TRUE(Sqlite(path, "DROP TRIGGER refuse"));
    clock->Advance(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-F").size() == 5; }));
    monitor.StopWatching();
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-F"), ElementsAre(0x91, 0x92, 0x94, 0x95, 0x93));
    EXPECT_EQ(store::DatabaseErrors::Count(), 1);
}

// Another program holds the job log's write lock (a user's tool in a transaction) while the worker stores a
// visit's records: each insert waits for the lock and fails. A stop that comes meanwhile ends the visit after
// the insert under way, rather than one wait per record, and every record is stored at a later visit, as the
// printer still holds them.
TEST_F(MonitorTest, AStopWhileAnotherProgramHoldsTheLogWaitsForOneRecordOnly)
{
    std::vector<std::pair<int, int>> records;
    for (int job = 0x181; job <= 0x188; ++job)
        records.emplace_back(job, 0);
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-B", records);
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    comm::PrinterEntry* entry = Watch("Lusen");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(comm::RefreshColumnIds(*entry), 1);
    {
        store::CMainMDBFileAccess log("Lusen 24", "LS-B");
        ASSERT_EQ(log.CreateDatabase(comm::ToJobLogPrinter(*entry)), 1);
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(JobLogPath("Lusen 24", "LS-B").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    app::CLog log;
    log.InitWithFile(dir.file("program.log"));
    app::CLog::SetProgram(&log);
    const auto lines = [&](const std::string& text) {
        std::ifstream in(dir.file("program.log"));
        long n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(text) != std::string::npos;
        return n;
    };

    monitor.StartWatching(window.Id());
    // The first record has waited out the lock; the second waits now.
    ASSERT_TRUE(PumpUntil([&] { return lines("was not stored") >= 1; }, 30000));
    monitor.StopWatching();
    const long tried = lines("was not stored");
    EXPECT_LE(tried, 2) << "records tried one by one after the stop";
    EXPECT_EQ(lines("stopping; " + std::to_string(static_cast<long>(records.size()) - tried) +
                    " more records were not tried"),
              1);
    EXPECT_TRUE(StoredJobs("Lusen 24", "LS-B").empty());
    app::CLog::SetProgram(nullptr);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Watched again, as the program does at its next start.
    ASSERT_NE(Watch("Lusen"), nullptr);
    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-B").size() == records.size(); }))
        << testing::PrintToString(StoredJobs("Lusen 24", "LS-B"));
    monitor.StopWatching();
}

} // namespace tallywick::test

namespace tallywick::test
{

TEST(MonitorTicks, StrictUnsignedDifference)
{
    struct Case {
        uint32_t now;
        uint32_t then;
        uint32_t limit;
        bool passed;
    } cases[] = {
        {300000, 0, 300000, false},
        {300001, 0, 300000, true},
        {100, 0xFFFFFFF0u, 116, false},
        {100, 0xFFFFFFF0u, 115, true}, // across the wrap
        {0, 0, 0, false},
        {1, 0, 0, true},
        {5, 10, 300000, true}, // "then" ahead of "now" counts as long ago
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.then) + " " + std::to_string(c.limit));
        EXPECT_EQ(comm::CMonitorThread::HasPassed(c.now, c.then, c.limit), c.passed);
    }
}

// The tick count wraps between two collections: the second one still comes once more than 300 s have
// passed, and not before.
TEST_F(MonitorTest, CollectionsAcrossTheTickWrap)
{
    clock = std::make_shared<TestClock>(0xFFFFFFFFu - 1000);
    monitor.SetClock(clock);
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-W", {{0x81, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return StoredJobs("Lusen 24", "LS-W").size() == 1; }));
    ASSERT_FALSE(clock->Sleeps().empty());
    EXPECT_LE(clock->Sleeps().front(), 100); // an exchange's pause, not a start-up wait
    AdvanceAfterVisit(kInterval - 5000);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(window.Notices().size(), 1u);
    AdvanceAfterVisit(10000);
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() == 2; }));
    EXPECT_LT(clock->Now(), 0xFFFFFFFFu - 1000); // it did wrap
}

} // namespace tallywick::test

namespace tallywick::test
{

// Two database errors counted before a collection: at its end the worker's report (message 90013) is shown
// on the thread that started the program, and the worker goes on once it is closed.
TEST_F(MonitorTest, DatabaseErrorReportIsShownOnTheUserInterfaceThread)
{
    struct Shown {
        int number;
        std::thread::id thread;
    };
    std::vector<Shown> shown;
    app->Messages().SetMessageHandler(
        [&](int number, const std::string&, const std::string&, app::MessageBoxes::MessageStyle, void*) {
            shown.push_back({number, std::this_thread::get_id()});
            return 1;
        });
    ScopedEnv temp{"TMPDIR", dir.file("")};
    ASSERT_TRUE(app->InitInstance({}));
    auto sim = StartPrinter("Lusen", "Lusen 24", "LS-DB", {{0xA1, 0}});
    WritePrinterTable({{"Lusen", "Lusen 24", Tcp(*sim)}});
    ASSERT_NE(Watch("Lusen"), nullptr);
    store::DatabaseErrors::Add();
    store::DatabaseErrors::Add();

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return !shown.empty(); }));
    monitor.StopWatching();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].number, 90013);
    EXPECT_EQ(shown[0].thread, std::this_thread::get_id());
    EXPECT_THAT(StoredJobs("Lusen 24", "LS-DB"), ElementsAre(0xA1));
    EXPECT_EQ(store::DatabaseErrors::Count(), 0);
    app->ExitInstance();
}

} // namespace tallywick::test
