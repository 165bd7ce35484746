// The monitor worker with its real pacing against a fleet of simulated printers on loopback (one simulator
// process, half the printers on the command channel, half on SNMP, ten records each), the real plug-ins and
// the real job log store in a private folder. Measures one full round of collections (from the start of
// monitoring to the end of the first cycle), then, while no collection is due, the cycles over the fleet
// (each probing the printers whose probe is due, when probes are on) for 40 s: their mean and longest wall
// time, and the process's processor time. The argument turns probes between collections on (1) or off (0).
// TALLYWICK_BENCH_PRINTERS changes the fleet size (default 50).
#include "FleetBench.h"
#include "PrinterSimulator.h"

#include "comm/CPrinterIdentity.h"
#include "comm/CPtrListDLLFunc.h"

#include <benchmark/benchmark.h>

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

using tallywick::bench::FleetQueueSection;
using tallywick::bench::kFleetModels;
using tallywick::bench::ProcessorSeconds;
using tallywick::bench::RoundClock;

// Handles this thread's messages for span, or until done().
void PumpFor(
    std::chrono::milliseconds span, const std::function<bool()>& done = [] { return false; })
{
    tallywick::bench::PumpUntil(done, span);
}

void BM_FleetRound(benchmark::State& state)
{
    const char* configured = std::getenv("TALLYWICK_BENCH_PRINTERS");
    const int count = configured ? std::max(1, std::atoi(configured)) : 50;
    const bool probing = state.range(0) != 0;

    tallywick::bench::UseFleetInstallation();
    tallywick::test::TempDir dir;
    const std::string serialPrefix = "BENCH" + std::to_string(probing ? 1 : 0);

    std::string fleet;
    for (int i = 0; i < count; ++i) {
        const auto& model = kFleetModels[i % 6];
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
    for (int i = 0; i < count; ++i) {
        const auto& endpoint = bySerial[serialPrefix + std::to_string(1000 + i)];
        const std::string device = i % 2 ? "snmp://127.0.0.1:" + std::to_string(endpoint.snmpPort)
                                         : "socket://127.0.0.1:" + std::to_string(endpoint.tcpPort);
        table += FleetQueueSection("Queue " + std::to_string(i), kFleetModels[i % 6][1], device);
    }
    tallywick::test::writeFile(dir.path() / "printers.ini", table);
    setenv("TALLYWICK_PRINTERS", dir.file("printers.ini").c_str(), 1);

    for (auto _ : state) {
        comm::CPtrListDLLFunc entries;
        std::vector<std::unique_ptr<comm::PrinterEntry>> owned;
        tallywick::bench::NoticeCounter window;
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
            const double cpuBefore = ProcessorSeconds();
            const auto idleStart = Clock::now();
            PumpFor(std::chrono::seconds(40));
            const double idleWall = std::chrono::duration<double>(Clock::now() - idleStart).count();
            const double idleCpu = ProcessorSeconds() - cpuBefore;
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
