// The monitor worker writing to a job store server (the test program's private PostgreSQL server) with the
// simulators, the real plug-ins and the real store: a printer whose collector died is taken over once the
// lease runs out, and a server that stops in the middle of a visit loses no job.
#include "MonitorFixture.h"
#include "PrinterSimulator.h"
#include "PrivatePostgres.h"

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
