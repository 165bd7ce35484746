// Jobs lost to a burst: one printer on loopback prints one job every 20, 10 or 5 s for 150 s or ten minutes,
// and the worker collects it with the fixed five-minute rule, adaptively, or adaptively with probes between
// collections. The worker and the simulator run at full speed on one shared clock (SharedTickClock,
// --clock-file), with libLumo.so, the real plug-in and the real job log store. The burst begins right after
// a collection (the worst case: a whole quiet interval passes before the worker can notice it) or 150 s
// after one. Reports the jobs printed, stored and lost (the gaps in the stored job numbers) and the number of
// collections. BM_Exchanges counts the exchanges with one printer in an hour of each rule, idle (ten jobs
// held, none new) and busy (a job every 5 s): record requests and status queries.
#include "PrinterSimulator.h"
#include "SharedTickClock.h"
#include "TempDir.h"
#include "TestFiles.h"

#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/OdbcDriverSetup.h"
#include "comm/CMonitorThread.h"
#include "comm/CPrinterIdentity.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/StatusNotice.h"
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace comm = tallywick::comm;
namespace platform = tallywick::platform;
namespace test = tallywick::test;

std::atomic<long> g_recordRequests{0};
tallywick::comm::PluginAddJobInfoFn g_realAddJobInfo = nullptr;

int CountingAddJobInfo(unsigned char* buffer, unsigned int bufferSize, int recordIndex)
{
    ++g_recordRequests;
    return g_realAddJobInfo(buffer, bufferSize, recordIndex);
}

class Window : public platform::MessageTarget
{
public:
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam,
                                          platform::LParam lParam) override
    {
        if (id == comm::CMonitorThread::kStatusMessage &&
            reinterpret_cast<const comm::StatusNotice*>(lParam)->valid)
            ++collections;
        if (id == comm::CMonitorThread::kStatusMessage)
            ++statusQueries;
        return 0;
    }
    int collections = 0;
    int statusQueries = 0;
};

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto queue = platform::MessageQueue::ForCurrentThread();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        queue->DispatchPending();
        queue->WaitForMessage(std::chrono::milliseconds(10));
    }
    queue->DispatchPending();
    return done();
}

std::vector<int> StoredJobs(const std::string& path)
{
    std::vector<int> jobs;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM JobLog", -1, &query, nullptr) == SQLITE_OK)
            while (sqlite3_step(query) == SQLITE_ROW)
                jobs.push_back(sqlite3_column_int(query, 0));
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

enum Rule { kFixed = 0, kAdaptive = 1, kProbing = 2 };

// Names the simulated Lusen 24 on port in a printer table of its own and adds its entry, with the model's
// plug-in, to entries; null when the plug-in does not load.
comm::PrinterEntry* AddSimulatedPrinter(const test::TempDir& dir, const std::string& name, int port,
                                        comm::CPtrListDLLFunc& entries)
{
    const std::string driver = TALLYWICK_DRIVER_DIR;
    test::writeFile(dir.path() / "printers.ini",
                    "[" + name + "]\nDriver=ORVAN Lusen 24\nDriverPath=" + driver + "/orvan-lf.drv\nDataFile=" +
                        driver + "/orvan-lf.ini\nDevice=socket://127.0.0.1:" + std::to_string(port) + "\n");
    setenv("TALLYWICK_PRINTERS", dir.file("printers.ini").c_str(), 1);
    auto* entry = new comm::PrinterEntry();
    entry->printerName = name;
    entry->driverName = comm::CPrinterIdentity::GetDriverName(name);
    if (!entries.AddPrinterEntry(entry)) {
        delete entry;
        return nullptr;
    }
    return entry;
}

void UseRule(comm::CMonitorThread& monitor, int rule)
{
    monitor.SetAdaptiveCollection(rule != kFixed);
    monitor.SetProbing(rule == kProbing);
}

// Arguments: seconds between two jobs of the burst, the rule (0 fixed, 1 adaptive, 2 adaptive with probes),
// seconds from the first collection to the start of the burst, the burst's length in seconds.
void BM_BurstLoss(benchmark::State& state)
{
    const int every = static_cast<int>(state.range(0));
    const int rule = static_cast<int>(state.range(1));
    const int after = static_cast<int>(state.range(2));
    const int burstSeconds = static_cast<int>(state.range(3));

    test::TempDir dir;
    const auto install = test::copyInstallation(dir.path() / "Tallywick");
    tallywick::app::Installation::SetInstallFolder(install.string());
    setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
    unsetenv("ODBCSYSINI");
    tallywick::app::OdbcDriverSetup::UseInstallationDrivers(install.string());
    tallywick::app::CTallywickApp app;
    app.LoadIgnoredStates();
    tallywick::store::DatabaseErrors::SetIgnoredStates(app.GetIgnoredStates());

    for (auto _ : state) {
        auto clock = std::make_shared<test::SharedTickClock>(dir.file("clock"), 100000);
        const std::string serial = "BURST-" + std::to_string(every);
        test::PrinterSimulator sim(
            TALLYWICK_PRINTER_SIM,
            {"--family", "Lusen", "--model", "Lusen 24", "--serial", serial, "--random", "1", "--seed", "11",
             "--clock-file", clock->Path(), "--burst",
             std::to_string(every) + ":" + std::to_string(burstSeconds) + ":" + std::to_string(after),
             "--tcp", "127.0.0.1:0"});
        if (!sim.Ready()) {
            state.SkipWithError(("the simulator did not start: " + sim.Output()).c_str());
            return;
        }
        comm::CPtrListDLLFunc entries;
        comm::PrinterEntry* entry = AddSimulatedPrinter(dir, "Burst", sim.TcpPort(), entries);
        if (!entry) {
            state.SkipWithError("the plug-in did not load");
            return;
        }
        Window window;
        const auto started = std::chrono::steady_clock::now();
        {
            comm::CMonitorThread monitor;
            monitor.SetClock(clock);
            UseRule(monitor, rule);
            monitor.AddPrinter("Burst", entry);
            monitor.StartWatching(window.Id());
            // The burst, then two quiet intervals, so that what the printer still holds is collected.
            clock->RunUntil(static_cast<uint64_t>(after + burstSeconds + 2 * 300 + 30) * 1000);
            if (!PumpUntil([&] { return clock->Reached(); }, std::chrono::seconds(600))) {
                state.SkipWithError("the worker did not reach the end of the run");
                return;
            }
            monitor.StopWatching();
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        while (!entries.IsEmpty())
            delete entries.RemoveFirstEntry();

        const std::vector<int> stored =
            StoredJobs((install / "Joblog" /
                        (tallywick::store::CMainMDBFileAccess::LogName("Lusen 24", serial) + ".mdb"))
                           .string());
        const int printed = burstSeconds / every;
        // The job held at the start is stored first; the burst's jobs follow it, numbered one after another.
        const int span = stored.empty() ? 0 : stored.back() - stored.front();
        const int lost = span - (static_cast<int>(stored.size()) - 1);
        state.counters["printed"] = printed;
        state.counters["stored"] = static_cast<double>(stored.size()) - 1;
        state.counters["lost"] = lost;
        state.counters["lost_pct"] = 100.0 * lost / printed;
        state.counters["collections"] = window.collections;
        state.counters["last_job_reached"] = span == printed ? 1 : 0;
    }
}

BENCHMARK(BM_BurstLoss)
    ->ArgNames({"every_s", "rule", "after_s", "for_s"})
    ->ArgsProduct({{20, 10, 5}, {kFixed, kAdaptive, kProbing}, {1}, {150, 600}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Arguments: the rule, 1 for a printer that prints a job every 5 s (0: none). One hour of the worker's time
// after the first collection.
void BM_Exchanges(benchmark::State& state)
{
    const int rule = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;

    test::TempDir dir;
    const auto install = test::copyInstallation(dir.path() / "Tallywick");
    tallywick::app::Installation::SetInstallFolder(install.string());
    setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
    unsetenv("ODBCSYSINI");
    tallywick::app::OdbcDriverSetup::UseInstallationDrivers(install.string());
    tallywick::app::CTallywickApp app;
    app.LoadIgnoredStates();
    tallywick::store::DatabaseErrors::SetIgnoredStates(app.GetIgnoredStates());

    for (auto _ : state) {
        auto clock = std::make_shared<test::SharedTickClock>(dir.file("clock"), 100000);
        std::vector<std::string> arguments = {"--family", "Lusen", "--model", "Lusen 24", "--serial", "HOURLY",
                                              "--random", "10", "--seed", "11", "--clock-file", clock->Path(),
                                              "--tcp", "127.0.0.1:0"};
        if (busy) {
            arguments.push_back("--new-job-every");
            arguments.push_back("5");
        }
        test::PrinterSimulator sim(TALLYWICK_PRINTER_SIM, arguments);
        if (!sim.Ready()) {
            state.SkipWithError(("the simulator did not start: " + sim.Output()).c_str());
            return;
        }
        comm::CPtrListDLLFunc entries;
        comm::PrinterEntry* entry = AddSimulatedPrinter(dir, "Hourly", sim.TcpPort(), entries);
        if (!entry) {
            state.SkipWithError("the plug-in did not load");
            return;
        }
        g_realAddJobInfo = entry->AddJobInfo;
        entry->AddJobInfo = CountingAddJobInfo;
        Window window;
        long requests = 0;
        int queries = 0;
        {
            comm::CMonitorThread monitor;
            monitor.SetClock(clock);
            UseRule(monitor, rule);
            monitor.AddPrinter("Hourly", entry);
            monitor.StartWatching(window.Id());
            // Counted from the end of the first collection, for one hour.
            clock->RunUntil(5000);
            if (!PumpUntil([&] { return clock->Reached(); }, std::chrono::seconds(60))) {
                state.SkipWithError("the worker did not make its first collection");
                return;
            }
            const long requestsBefore = g_recordRequests.load();
            const int queriesBefore = window.statusQueries;
            clock->RunUntil(5000 + 3600 * 1000);
            if (!PumpUntil([&] { return clock->Reached(); }, std::chrono::seconds(600))) {
                state.SkipWithError("the worker did not reach the end of the hour");
                return;
            }
            monitor.StopWatching();
            requests = g_recordRequests.load() - requestsBefore;
            queries = window.statusQueries - queriesBefore;
        }
        entry->AddJobInfo = g_realAddJobInfo;
        while (!entries.IsEmpty())
            delete entries.RemoveFirstEntry();
        state.counters["record_requests"] = static_cast<double>(requests);
        state.counters["status_queries"] = queries;
        state.counters["exchanges_per_hour"] = static_cast<double>(requests + queries);
        state.counters["collections"] = window.collections;
    }
}

BENCHMARK(BM_Exchanges)
    ->ArgNames({"rule", "busy"})
    ->ArgsProduct({{kFixed, kAdaptive, kProbing}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
