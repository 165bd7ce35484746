// One job information exchange on the command channel and on the SNMP channel against the printer simulator
// over loopback. "Paced" runs keep the two real 100 ms pauses and report how long they took (pacing_ms) and
// how long the rest of the exchange took (ours_ms: our code, the library, the loopback and the simulator).
// "Unpaced" runs leave the pauses out, to time that rest over many iterations. Nothing here touches the home
// folder: the printer table lives in a temporary folder.
#include "PrinterSimulator.h"

#include "comm/CJobInfoReply.h"
#include "comm/CLumoapiCommand.h"
#include "comm/CReplyMarker.h"
#include "comm/CSnmpCommandRequest.h"
#include "comm/CStatusReply.h"
#include "comm/LumoLibrary.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace tallywick::comm;
using Clock = std::chrono::steady_clock;

namespace {

const char* kTcpQueue = "Bench Lusen on TCP";
const char* kSnmpQueue = "Bench Lusen on SNMP";

// The simulator and the printer table, shared by every benchmark of the run.
struct Fixture {
    Fixture()
    {
        char pattern[] = "/tmp/tallywick-comm-bench-XXXXXX";
        folder = mkdtemp(pattern);
        std::ofstream(folder / "records.txt") << "000001A3000100\n";
        sim = std::make_unique<tallywick::test::PrinterSimulator>(
            TALLYWICK_PRINTER_SIM, std::vector<std::string>{"--family", "Lusen", "--serial", "BENCH-1",
                                                            "--records", (folder / "records.txt").string(),
                                                            "--tcp", "127.0.0.1:0", "--snmp", "127.0.0.1:0"});
        const std::string driver = TALLYWICK_DRIVER_DIR;
        std::ofstream table(folder / "printers.ini");
        for (const auto& [queue, device] :
             {std::pair{std::string(kTcpQueue), "socket://127.0.0.1:" + std::to_string(sim->TcpPort())},
              std::pair{std::string(kSnmpQueue), "snmp://127.0.0.1:" + std::to_string(sim->SnmpPort())}})
            table << "[" << queue << "]\nDriver=ORVAN Lusen 24\nDriverPath=" << driver
                  << "/orvan-lf.drv\nDataFile=" << driver << "/orvan-lf.ini\nDevice=" << device << "\n";
        table.close();
        setenv("TALLYWICK_PRINTERS", (folder / "printers.ini").c_str(), 1);
    }
    ~Fixture()
    {
        sim.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<tallywick::test::PrinterSimulator> sim;
};

Fixture& fixture()
{
    static Fixture shared;
    return shared;
}

void exchange(benchmark::State& state, const char* queue, bool paced)
{
    if (!fixture().sim->Ready()) {
        state.SkipWithError("the printer simulator did not start");
        return;
    }
    LumoLibrary library;
    if (!library.LoadLibraryForPrinter(queue)) {
        state.SkipWithError(library.LastError().c_str());
        return;
    }
    const int kind = CLumoapiCommand(&library).ChooseChannelKind(queue);
    const uint8_t request[5] = {0x6A, 0x69, 0x01, 0x00, 0x00};
    Clock::duration pacing{};
    Clock::duration total{};
    int64_t failures = 0;
    for (auto _ : state) {
        CLumoapiCommand command(&library, kind);
        command.SetPause([&](int ms) {
            if (!paced)
                return;
            const auto start = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            pacing += Clock::now() - start;
        });
        uint8_t reply[512] = {};
        const auto start = Clock::now();
        const int result = command.ExchangeCommand(queue, request, 5, reply, 512, 10000);
        total += Clock::now() - start;
        CJobInfoReply parsed;
        if (result <= 0 || !parsed.Parse(reply, sizeof reply))
            ++failures;
        benchmark::DoNotOptimize(reply);
    }
    library.UnloadLibrary();
    const double n = static_cast<double>(state.iterations());
    auto ms = [n](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
    state.counters["total_ms"] = ms(total);
    state.counters["pacing_ms"] = ms(pacing);
    state.counters["ours_ms"] = ms(total - pacing);
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_CommandChannelExchangePaced(benchmark::State& state)
{
    exchange(state, kTcpQueue, true);
}
void BM_SnmpChannelExchangePaced(benchmark::State& state)
{
    exchange(state, kSnmpQueue, true);
}
void BM_CommandChannelExchangeUnpaced(benchmark::State& state)
{
    exchange(state, kTcpQueue, false);
}
void BM_SnmpChannelExchangeUnpaced(benchmark::State& state)
{
    exchange(state, kSnmpQueue, false);
}

// Our own byte work alone, without the library: building the SNMP request, finding the marker, parsing
// replies.
void BM_OwnByteWork(benchmark::State& state)
{
    const uint8_t request[5] = {0x6A, 0x69, 0x01, 0x00, 0x00};
    uint8_t response[512] = {};
    const char text[] = "@BDC PS\r\nji:010001A3000100;";
    std::memcpy(response + 40, text, sizeof text - 1);
    const uint8_t block[] = {0x0A, 0x00, 0x01, 0x01, 0x04, 0x1F, 0x05, 'A', 'B', '1', '2', '3'};
    std::vector<uint8_t> built;
    for (auto _ : state) {
        CSnmpCommandRequest::Build("mosaic", request, 5, built);
        const int at = CReplyMarker::Find(response, sizeof response);
        CJobInfoReply reply;
        reply.Parse(response + at, sizeof response - static_cast<size_t>(at));
        CStatusReply status;
        status.Parse(block, sizeof block);
        benchmark::DoNotOptimize(status.GetSerialNumber());
        benchmark::DoNotOptimize(reply.JobNumber());
    }
}

} // namespace

BENCHMARK(BM_CommandChannelExchangePaced)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnmpChannelExchangePaced)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandChannelExchangeUnpaced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnmpChannelExchangeUnpaced)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnByteWork);

BENCHMARK_MAIN();
