// What one spooler question costs (OpenPrinter of the last of six queues, as the worker and libLumo ask on
// every connection attempt): over the printer table, read once and kept, and over a private CUPS scheduler
// with six queues made from our PPDs (one IPP listing per call; the PPDs are read on the first call only).
// Run by hand; a run without cupsd reports the table alone.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/spooler/Spooler.h"
#include "PrivateCups.h"
#include "ScopedEnv.h"
#include "TestFiles.h"

using tallywick::platform::Spooler;
using tallywick::test::PrivateCups;
using tallywick::test::ScopedEnv;

namespace
{

const char* const kModels[] = {"Kavra 640", "Kavra 1100", "Lusen 24", "Morvi 44", "Nesto 64", "Pirra 36"};

std::string QueueName(std::string model)
{
    for (char& c : model)
        if (c == ' ')
            c = '_';
    return model;
}

// The scheduler and the table, made once for the whole run.
struct Fixture {
    Fixture()
    {
        std::string table;
        for (int i = 0; i < 6; ++i) {
            const std::string device = "socket://127.0.0.1:" + std::to_string(9100 + i);
            table +=
                "[" + QueueName(kModels[i]) + "]\nDriver=ORVAN " + kModels[i] + "\nDevice=" + device + "\n";
            if (cups.Running())
                cupsReady =
                    cups.AddQueue(QueueName(kModels[i]), PrivateCups::DriverPpd(kModels[i]), device) &&
                    (i == 0 || cupsReady);
        }
        tallywick::test::writeFile(cups.File("printers.ini"), table);
    }
    PrivateCups cups;
    bool cupsReady = false;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_OpenPrinterFromTable(benchmark::State& state)
{
    ScopedEnv table("TALLYWICK_PRINTERS", Shared().cups.File("printers.ini"));
    for (auto _ : state)
        benchmark::DoNotOptimize(Spooler::OpenPrinter("Pirra_36", nullptr));
}
BENCHMARK(BM_OpenPrinterFromTable);

void BM_OpenPrinterFromCups(benchmark::State& state)
{
    if (!Shared().cupsReady) {
        state.SkipWithError("no private CUPS scheduler");
        return;
    }
    ScopedEnv noTable("TALLYWICK_PRINTERS", std::nullopt);
    ScopedEnv server("CUPS_SERVER", Shared().cups.Server());
    if (Spooler::EnumPrinters().size() != 6) { // also reads the PPDs once
        state.SkipWithError("the scheduler does not list the six queues");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Spooler::OpenPrinter("Pirra_36", nullptr));
}
BENCHMARK(BM_OpenPrinterFromCups)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
