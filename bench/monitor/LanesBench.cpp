// The monitor worker's lanes: the wall time of one full round of collections (from the start of monitoring to
// the end of the first cycle) over a fleet of simulated printers served by one simulator process, 10 % of
// them switched off (nothing listens) and 10 % busy (a new job every 3 to 8 s), with the real pacing,
// plug-ins and job log store, visiting one printer after another (lanes 1) against the pool of lanes.
// Arguments: printers and lanes. Besides the round's wall time: the collector's processor time per printer
// visited, its resident memory and open descriptors at the end of the round, and its processor load while it
// goes on watching for TALLYWICK_BENCH_LANES_IDLE_S seconds after the round (default 60; 0 leaves it out).
#include "FleetBench.h"
#include "PrinterSimulator.h"
#include "SilentServer.h"

#include "comm/CPrinterIdentity.h"
#include "comm/CPtrListDLLFunc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
namespace comm = tallywick::comm;

using tallywick::bench::FleetQueueSection;
using tallywick::bench::kFleetModels;
using tallywick::bench::ProcessorSeconds;
using tallywick::bench::PumpUntil;
using tallywick::bench::RoundClock;

// A value in kB of /proc/self/status ("VmRSS", "VmHWM"), in MB.
double StatusMegabytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

int IdleSeconds()
{
    const char* text = std::getenv("TALLYWICK_BENCH_LANES_IDLE_S");
    return text && *text ? std::atoi(text) : 60;
}

void BM_LanesRound(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int lanes = static_cast<int>(state.range(1));

    tallywick::bench::UseFleetInstallation();
    tallywick::test::TempDir dir;
    const std::string serialPrefix = "L" + std::to_string(count) + "-" + std::to_string(lanes) + "-";

    // Every tenth printer off, every tenth (another) busy; none busy with TALLYWICK_BENCH_LANES_QUIET=1, to
    // tell the load of watching from that of collecting the busy printers' jobs.
    const char* quietText = std::getenv("TALLYWICK_BENCH_LANES_QUIET");
    const bool quiet = quietText && std::string(quietText) == "1";
    auto off = [](int i) { return i % 10 == 4; };
    auto busy = [quiet](int i) { return !quiet && i % 10 == 7; };
    std::string fleet;
    int served = 0;
    for (int i = 0; i < count; ++i) {
        if (off(i))
            continue;
        const auto& model = kFleetModels[i % 6];
        fleet += "[P" + std::to_string(i) + "]\nFamily=" + model[0] + "\nModel=" + model[1] +
                 "\nSerial=" + serialPrefix + std::to_string(1000 + i) + "\n" +
                 (i % 3 == 2 ? "Snmp" : "Tcp") + "=127.0.0.1:0\nRandom=10\nSeed=" + std::to_string(i + 1) +
                 "\nNewJobEvery=" + std::to_string(busy(i) ? 3 + i % 6 : 600 + i % 1200) + "\n\n";
        ++served;
    }
    tallywick::test::writeFile(dir.path() / "fleet.ini", fleet);
    tallywick::test::PrinterSimulator sim(TALLYWICK_PRINTER_SIM, {"--fleet", dir.file("fleet.ini")},
                                          static_cast<size_t>(served));
    if (sim.Endpoints().size() != static_cast<size_t>(served)) {
        state.SkipWithError(("the fleet did not start: " + sim.Output()).c_str());
        return;
    }
    std::map<std::string, tallywick::test::PrinterSimulator::Endpoint> bySerial;
    for (const auto& endpoint : sim.Endpoints())
        bySerial[endpoint.serial] = endpoint;
    std::string table;
    for (int i = 0; i < count; ++i) {
        std::string device =
            "socket://127.0.0.1:" + std::to_string(tallywick::test::SilentServer::ClosedLoopbackPort());
        if (!off(i)) {
            const auto& endpoint = bySerial[serialPrefix + std::to_string(1000 + i)];
            device = i % 3 == 2 ? "snmp://127.0.0.1:" + std::to_string(endpoint.snmpPort)
                                : "socket://127.0.0.1:" + std::to_string(endpoint.tcpPort);
        }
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
            monitor.SetLanes(lanes);
            // TALLYWICK_BENCH_LANES_PROBING=0 leaves out the looks between collections.
            if (const char* probing = std::getenv("TALLYWICK_BENCH_LANES_PROBING");
                probing && std::string(probing) == "0")
                monitor.SetProbing(false);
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
            const double processorBefore = ProcessorSeconds();
            monitor.StartWatching(window.Id());
            PumpUntil([&] { return clock->RoundEnded(); }, std::chrono::minutes(60));
            const double round = std::chrono::duration<double>(clock->RoundEnd() - started).count();
            const double processorRound = ProcessorSeconds() - processorBefore;
            state.counters["cpu_ms_per_visit"] = processorRound * 1000.0 / count;
            state.counters["rss_mb"] = StatusMegabytes("VmRSS");
            state.counters["peak_rss_mb"] = StatusMegabytes("VmHWM");
            state.counters["open_fds"] = OpenDescriptors();
            if (const int idle = IdleSeconds(); idle > 0) {
                // Watching goes on: probes and the collections of busy printers, nothing else due.
                const double idleBefore = ProcessorSeconds();
                const auto idleStart = Clock::now();
                PumpUntil([&] { return Clock::now() - idleStart >= std::chrono::seconds(idle); },
                          std::chrono::minutes(60));
                const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
                state.counters["idle_cpu_pct"] = (ProcessorSeconds() - idleBefore) * 100.0 / wall;
            }
            monitor.StopWatching();

            state.SetIterationTime(round);
            state.counters["printers"] = count;
            state.counters["lanes"] = monitor.Lanes();
            state.counters["most_at_once"] = monitor.MostVisitsAtOnce();
            state.counters["round_s"] = round;
            state.counters["valid_notices"] = window.valid;
            state.counters["printers_per_300s"] = round > 0 ? count * 300.0 / round : 0;
        }
        while (!entries.IsEmpty())
            entries.RemoveFirstEntry();
    }
}

// TALLYWICK_BENCH_LANES_SERIAL=0 leaves out the serial rounds (about five minutes for 125 printers, 45 for
// 1,000); run one alone with --benchmark_filter=BM_LanesRound/printers:500/lanes:1$.
void Arguments(benchmark::internal::Benchmark* bench)
{
    const char* serial = std::getenv("TALLYWICK_BENCH_LANES_SERIAL");
    const bool withSerial = !serial || std::string(serial) != "0";
    for (const int printers : {125, 500, 1000}) {
        if (withSerial)
            bench->Args({printers, 1});
        bench->Args({printers, 32});
    }
}

BENCHMARK(BM_LanesRound)
    ->ArgNames({"printers", "lanes"})
    ->Apply(Arguments)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
