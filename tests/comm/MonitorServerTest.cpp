// The monitor worker writing to a job store server (the test program's private PostgreSQL server) with the
// simulators, the real plug-ins and the real store: a printer whose collector died is taken over once the
// lease runs out, and a server that stops in the middle of a visit loses no job.
#include "MonitorFixture.h"
#include "PrinterSimulator.h"
#include "PrivatePostgres.h"

#include "comm/MissedJobs.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobStoreServer.h"
#include "store/StoreLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using testing::ElementsAre;

namespace tallywick::test
{

namespace
{

constexpr uint32_t kInterval = comm::CMonitorThread::kCollectionIntervalMs;

std::string Tcp(const PrinterSimulator& sim)
{
    return "socket://127.0.0.1:" + std::to_string(sim.TcpPort());
}

class MonitorServerTest : public MonitorTest
{
protected:
    MonitorServerTest()
    {
        store::JobStoreServer::ResetLink();
        store::JobStoreServer::SetClock([this] { return static_cast<int64_t>(clock->Now()); });
        connection = server.NewDatabase(&database);
        EXPECT_FALSE(connection.empty()) << server.WhyNot();
        store::JobStoreServer::SetOverride(connection);
        store::StoreLog::SetWriter(
            [this](const std::string& unit, long position, const std::string& message) {
                std::lock_guard<std::mutex> guard(logLock);
                logged.push_back(unit + " " + std::to_string(position) + " " + message);
            });
    }
    ~MonitorServerTest() override
    {
        monitor.StopWatching();
        store::StoreLog::SetWriter({});
        store::JobStoreServer::SetOverride(std::nullopt);
        store::JobStoreServer::SetClock({});
        store::JobStoreServer::ResetLink();
        if (!server.Running())
            server.Start();
    }
    // The job numbers of the printer on the server, in the order they were stored.
    std::vector<int> ServerJobs(const std::string& serial)
    {
        std::string output;
        server.Psql(database,
                    "SELECT coalesce(string_agg(job_number::text, ',' ORDER BY id), '') FROM tallywick.jobs "
                    "WHERE serial = '" +
                        serial + "'",
                    &output);
        std::vector<int> jobs;
        size_t at = 0;
        while (at < output.size() && output[at] != '\n') {
            jobs.push_back(std::atoi(output.c_str() + at));
            at = output.find_first_of(",\n", at);
            if (at == std::string::npos || output[at] == '\n')
                break;
            ++at;
        }
        return jobs;
    }
    long LinesOf(const std::string& prefix)
    {
        std::lock_guard<std::mutex> guard(logLock);
        long n = 0;
        for (const std::string& line : logged)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    PrivatePostgres& server = PrivatePostgres::Shared();
    std::string database;
    std::string connection;
    std::mutex logLock;
    std::vector<std::string> logged;
};

// Another collector held the printer and died: while its lease runs this worker leaves the printer alone,
// afterwards it takes the printer over, renews the lease and stores each job once.
TEST_F(MonitorServerTest, APrinterOfACollectorThatDiedIsTakenOverWhenTheLeaseRunsOut)
{
    ASSERT_TRUE(server.Running()) << server.WhyNot();
    monitor.SetLanes(1);
    monitor.SetCollectorName("alive:1");
    monitor.SetLeaseSeconds(600);
    auto morvi = StartPrinter("Morvi", "Morvi 44", "MV-0002", {{0x201, 0}, {0x202, 0}});
    WritePrinterTable({{"Morvi queue", "Morvi 44", Tcp(*morvi)}});
    ASSERT_NE(Watch("Morvi queue"), nullptr);
    // The dead collector's last renewal: a lease that runs out soon, renewed by nobody.
    ASSERT_TRUE(store::CMainMDBFileAccess("Morvi 44", "MV-0002").TakeLease("dead:7", 1.0));

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() >= 1; }));
    AdvanceAfterVisit(0);
    EXPECT_TRUE(ServerJobs("MV-0002").empty()) << "collected while another collector held the printer";

    std::string holder;
    bool expired = false;
    ASSERT_TRUE(PumpUntil([&] {
        return store::CMainMDBFileAccess("Morvi 44", "MV-0002").LeaseHolder(&holder, &expired) && expired;
    }));
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return ServerJobs("MV-0002").size() == 2; }));
    EXPECT_THAT(ServerJobs("MV-0002"), ElementsAre(0x202, 0x201));
    ASSERT_TRUE(store::CMainMDBFileAccess("Morvi 44", "MV-0002").LeaseHolder(&holder, &expired));
    EXPECT_EQ(holder, "alive:1");
    EXPECT_FALSE(expired);
    // The next visit renews the lease and stores nothing twice.
    const size_t notices = window.Notices().size();
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() > notices; }));
    monitor.StopWatching();
    EXPECT_THAT(ServerJobs("MV-0002"), ElementsAre(0x202, 0x201));
    EXPECT_EQ(store::DatabaseErrors::Count(), 0);
}

// The newest stored job, asked at every visit, is the one a file names (ties on the end time to the last
// stored, a job without an end time only when no job has one), and is read from the end-time index a few rows
// deep however long the printer's log.
TEST_F(MonitorServerTest, TheNewestStoredJobIsReadFromTheIndexAsAFileNamesIt)
{
    ASSERT_TRUE(server.Running()) << server.WhyNot();
    // Any connection makes the schema.
    ASSERT_EQ(store::CMainMDBFileAccess("Morvi 44", "MADE").CreateDatabase(store::JobLogPrinter()), 1);
    const auto jobs = [](const std::string& serial, const std::string& numbers, const std::string& end) {
        return "INSERT INTO tallywick.jobs (serial, job_number, start_time, end_time, inks, texts, "
               "ink_texts) "
               "SELECT '" +
               serial + "', n, timestamp '2026-01-01' + n * interval '1 minute', " + end +
               ", '{}', '{}', '{}' FROM " + numbers + ";";
    };
    struct Case {
        const char* what;
        std::string rows; // after the printer's row
        int newest;
    };
    const std::vector<Case> cases = {
        {"a long log",
         jobs("S1", "generate_series(1, 5000) n", "timestamp '2026-01-01' + n * interval '1 minute'"), 5000},
        {"a tie on the newest end time",
         jobs("S2", "generate_series(1, 3000) n", "timestamp '2026-01-01' + n * interval '1 minute'") +
             jobs("S2", "(VALUES (7001), (7002)) v(n)",
                  "timestamp '2026-01-01' + 3000 * interval '1 minute'"),
         7002},
        {"jobs without an end time stored last",
         jobs("S3", "generate_series(1, 3000) n", "timestamp '2026-01-01' + n * interval '1 minute'") +
             jobs("S3", "(VALUES (8001), (8002)) v(n)", "NULL"),
         3000},
        {"no job with an end time", jobs("S4", "generate_series(1, 3000) n", "NULL"), 3000},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string serial = "S" + std::to_string(i + 1);
        std::string output;
        ASSERT_EQ(server.Psql(database,
                              "INSERT INTO tallywick.printers (serial, model) VALUES ('" + serial +
                                  "', 'Morvi 44'); " + c.rows + " ANALYZE tallywick.jobs;",
                              &output),
                  0)
            << output;
        store::CMainMDBFileAccess log("Morvi 44", serial);
        ASSERT_EQ(log.OpenDatabase(true), 1);
        EXPECT_EQ(comm::MissedJobs::NewestStored(log), c.newest);
        // The rows each step of the plan read: a handful, not the printer's thousands.
        std::vector<std::string> plan;
        ASSERT_GE(log.ForEachRow("EXPLAIN ANALYZE " + comm::MissedJobs::NewestStoredQuery(true),
                                 [&](const std::vector<std::string_view>& cells) {
                                     plan.emplace_back(cells.at(0));
                                     return true;
                                 }),
                  0);
        ASSERT_FALSE(plan.empty());
        for (const std::string& step : plan) {
            const size_t actual = step.find("(actual ");
            if (actual == std::string::npos)
                continue;
            const size_t rows = step.find(" rows=", actual);
            ASSERT_NE(rows, std::string::npos) << step;
            EXPECT_LE(std::atol(step.c_str() + rows + 6), 10) << step;
        }
        log.CloseAll();
    }
}

// The server stops while the worker is reading the printer's records: the records are kept, the failure is
// logged once, and once the server is back (and the wait after the failure is over) the next visit stores
// every job.
TEST_F(MonitorServerTest, AServerStoppedMidVisitLosesNoJob)
{
    ASSERT_TRUE(server.Running()) << server.WhyNot();
    monitor.SetLanes(1);
    auto morvi = StartPrinter("Morvi", "Morvi 44", "MV-0003", {{0x301, 0}, {0x302, 0}, {0x303, 0}});
    WritePrinterTable({{"Morvi queue", "Morvi 44", Tcp(*morvi)}});
    comm::PrinterEntry* entry = Watch("Morvi queue");
    ASSERT_NE(entry, nullptr);
    CountRequests(*entry);
    std::atomic<bool> stopped{false};
    SetRequestHook([&](int index) {
        if (index == 1 && !stopped.exchange(true))
            server.Stop();
    });

    monitor.StartWatching(window.Id());
    ASSERT_TRUE(PumpUntil([&] { return window.Notices().size() >= 1; }));
    AdvanceAfterVisit(0);
    ASSERT_TRUE(stopped.load());
    EXPECT_FALSE(store::JobStoreServer::Reachable());
    EXPECT_EQ(LinesOf("JobStoreServer 100 "), 1);

    SetRequestHook({});
    ASSERT_TRUE(server.Start());
    AdvanceAfterVisit(kInterval + 1);
    ASSERT_TRUE(PumpUntil([&] { return ServerJobs("MV-0003").size() == 3; }));
    monitor.StopWatching();
    EXPECT_THAT(ServerJobs("MV-0003"), ElementsAre(0x303, 0x302, 0x301));
    EXPECT_EQ(LinesOf("JobStoreServer 100 "), 1);
    EXPECT_EQ(LinesOf("JobStoreServer 110 "), 1);
}

} // namespace

} // namespace tallywick::test
