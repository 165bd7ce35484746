// The monitor worker with its real pacing against a fleet of simulated printers on loopback (one simulator
// process, half the printers on the command channel, half on SNMP, ten records each), the real plug-ins and
// the real job log store in a private folder. Measures one full round of collections (from the start of
// monitoring to the end of the first cycle), then, while no collection is due, the cycles over the fleet
// (each probing the printers whose probe is due, when probes are on) for 40 s: their mean and longest wall
// time, and the process's processor time. The argument turns probes between collections on (1) or off (0).
// TALLYWICK_BENCH_PRINTERS changes the fleet size (default 50).
#include "PrinterSimulator.h"
#include "TempDir.h"
#include "TestFiles.h"

#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/OdbcDriverSetup.h"
#include "comm/CMonitorThread.h"
#include "comm/CPrinterIdentity.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/MonitorClock.h"
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"
#include "store/DatabaseErrors.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
namespace comm = tallywick::comm;
namespace platform = tallywick::platform;

const char* const kModels[][2] = {{"Kavra", "Kavra 640"}, {"Kavra", "Kavra 1100"}, {"Lusen", "Lusen 24"},
                                  {"Morvi", "Morvi 44"},  {"Nesto", "Nesto 64"},   {"Pirra", "Pirra 36"}};

// The system clock, noting when the worker first waits between cycles: the end of the first round.
class RoundClock : public comm::MonitorClock
{
public:
    bool WaitForStop(comm::ManualResetEvent& stop, int milliseconds) override
    {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        if (!m_firstWait.load())
            m_firstWait = now;
        // The longest span between two waits since the last Longest(): the longest cycle.
        const Clock::rep last = m_lastWait.exchange(now);
        if (last != 0 && now - last > m_longest.load())
            m_longest = now - last;
        return comm::MonitorClock::WaitForStop(stop, milliseconds);
    }
    double TakeLongestSeconds()
    {
        return std::chrono::duration<double>(Clock::duration(m_longest.exchange(0))).count();
    }
    bool RoundEnded() const { return m_firstWait.load() != 0; }
    Clock::time_point RoundEnd() const { return Clock::time_point(Clock::duration(m_firstWait.load())); }

private:
    std::atomic<Clock::rep> m_firstWait{0};
    std::atomic<Clock::rep> m_lastWait{0};
    std::atomic<Clock::rep> m_longest{0};
};

class Window : public platform::MessageTarget
{
public:
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam,
                                          platform::LParam lParam) override
    {
        if (id == comm::CMonitorThread::kStatusMessage) {
            ++notices;
            if (reinterpret_cast<const comm::StatusNotice*>(lParam)->valid)
                ++valid;
        }
        return 0;
    }
    int notices = 0;
    int valid = 0;
};

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void PumpFor(
    std::chrono::milliseconds span, const std::function<bool()>& done = [] { return false; })
{
    const auto queue = platform::MessageQueue::ForCurrentThread();
    const auto end = Clock::now() + span;
    while (!done() && Clock::now() < end) {
        queue->DispatchPending();
        queue->WaitForMessage(std::chrono::milliseconds(20));
    }
    queue->DispatchPending();
}

void BM_FleetRound(benchmark::State& state)
{
    const char* configured = std::getenv("TALLYWICK_BENCH_PRINTERS");
    const int count = configured ? std::max(1, std::atoi(configured)) : 50;
    const bool probing = state.range(0) != 0;

    // One installation for every run of the process: the ODBC driver manager keeps the drivers it found
    // first, so a second installation's job logs could not be made. Each run has a fleet of its own serials.
    struct Installation {
        tallywick::test::TempDir dir;
        std::filesystem::path install;
        std::unique_ptr<tallywick::app::CTallywickApp> app;
    };
    [[maybe_unused]] static Installation* shared = [] {
        auto* made = new Installation();
        made->install = tallywick::test::copyInstallation(made->dir.path() / "Tallywick");
        tallywick::app::Installation::SetInstallFolder(made->install.string());
        setenv("ODBCINI", made->dir.file("odbc.ini").c_str(), 1);
        unsetenv("ODBCSYSINI");
        tallywick::app::OdbcDriverSetup::UseInstallationDrivers(made->install.string());
        made->app = std::make_unique<tallywick::app::CTallywickApp>();
        made->app->LoadIgnoredStates();
        tallywick::store::DatabaseErrors::SetIgnoredStates(made->app->GetIgnoredStates());
        return made;
    }();
    tallywick::test::TempDir dir;
    const std::string serialPrefix = "BENCH" + std::to_string(probing ? 1 : 0);

    std::string fleet;
    for (int i = 0; i < count; ++i) {
        const auto& model = kModels[i % 6];
        fleet += "[P" + std::to_string(i) + "]\nFamily=" + model[0] + "\nModel=" + model[1] +
                 "\nSerial=" + serialPrefix + std::to_string(1000 + i) + "\n" + (i % 2 ? "Snmp" : "Tcp") +
                 "=127.0.0.1:0\nRandom=10\nSeed=" + std::to_string(i + 1) + "\n\n";
    }
    tallywick::test::writeFile(dir.path() / "fleet.ini", fleet);
    tallywick::test::PrinterSimulator sim(TALLYWICK_PRINTER_SIM, {"--fleet", dir.file("fleet.ini")},
                                          static_cast<size_t>(count));
    if (sim.Endpoints().size() != static_cast<size_t>(count)) {
        state.SkipWithError(("the fleet did not start: " + sim.Output()).c_str());
        return;
    }
    std::map<std::string, tallywick::test::PrinterSimulator::Endpoint> bySerial;
    for (const auto& endpoint : sim.Endpoints())
        bySerial[endpoint.serial] = endpoint;
    std::string table;
    const std::string driver = TALLYWICK_DRIVER_DIR;
    for (int i = 0; i < count; ++i) {
        const auto& endpoint = bySerial[serialPrefix + std::to_string(1000 + i)];
        const std::string device = i % 2 ? "snmp://127.0.0.1:" + std::to_string(endpoint.snmpPort)
                                         : "socket://127.0.0.1:" + std::to_string(endpoint.tcpPort);
        table += "[Queue " + std::to_string(i) + "]\nDriver=ORVAN " + kModels[i % 6][1] +
                 "\nDriverPath=" + driver + "/orvan-lf.drv\nDataFile=" + driver +
                 "/orvan-lf.ini\nDevice=" + device + "\n";
    }
    tallywick::test::writeFile(dir.path() / "printers.ini", table);
    setenv("TALLYWICK_PRINTERS", dir.file("printers.ini").c_str(), 1);

    for (auto _ : state) {
        comm::CPtrListDLLFunc entries;
        std::vector<std::unique_ptr<comm::PrinterEntry>> owned;
        Window window;
        auto clock = std::make_shared<RoundClock>();
        {
            comm::CMonitorThread monitor;
            monitor.SetClock(clock);
            monitor.SetProbing(probing);
            for (int i = 0; i < count; ++i) {
                owned.push_back(std::make_unique<comm::PrinterEntry>());
                comm::PrinterEntry* entry = owned.back().get();
                entry->printerName = "Queue " + std::to_string(i);
                entry->driverName = comm::CPrinterIdentity::GetDriverName(entry->printerName);
                if (!entries.AddPrinterEntry(entry)) {
                    state.SkipWithError("a plug-in did not load");
                    return;
                }
                monitor.AddPrinter(entry->printerName, entry);
            }
            const auto started = Clock::now();
            monitor.StartWatching(window.Id());
            PumpFor(std::chrono::minutes(10), [&] { return clock->RoundEnded(); });
            const double round = std::chrono::duration<double>(clock->RoundEnd() - started).count();

            // No collection is due for 300 s: the worker cycles, probing when probes are on (each printer 20 s
            // after its collection, so the whole fleet within the window).
            PumpFor(std::chrono::milliseconds(500));
            clock->TakeLongestSeconds();
            const uint64_t cyclesBefore = monitor.CompletedCycles();
            const double cpuBefore = ProcessCpuSeconds();
            const auto idleStart = Clock::now();
            PumpFor(std::chrono::seconds(40));
            const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
            const double idleCpu = ProcessCpuSeconds() - cpuBefore;
            const uint64_t cycles = monitor.CompletedCycles() - cyclesBefore;
            const double longestCycle = clock->TakeLongestSeconds();
            monitor.StopWatching();

            state.SetIterationTime(round);
            state.counters["printers"] = count;
            state.counters["round_s"] = round;
            state.counters["per_printer_s"] = round / count;
            state.counters["valid_notices"] = window.valid;
            state.counters["idle_cpu_share_of_core"] = idleCpu / idleWall;
            state.counters["idle_cycles"] = static_cast<double>(cycles);
            state.counters["idle_mean_cycle_s"] = cycles ? idleWall / static_cast<double>(cycles) : 0;
            state.counters["idle_longest_cycle_s"] = longestCycle;
        }
        while (!entries.IsEmpty())
            entries.RemoveFirstEntry();
    }
}

BENCHMARK(BM_FleetRound)->ArgName("probing")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
