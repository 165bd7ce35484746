// Walks over many settings and table rows, each measured two ways in the same run:
//   BM_SubKeys_EachIndexReads/N     Registry::EnumSubKey for index 0 .. N (the hive read at every index)
//   BM_SubKeys_ProfileWalk/N        CProfile::EnumSection for index 0 .. N (the hive read once)
//   BM_PaperSizes_LookupPerRow/N    a table of N rows whose names are looked up one catalogue read per row
//   BM_PaperSizes_OneCatalogueRead/N  the same table with the catalogue read once (as the plug-in loads it)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>

#include "app/CProfile.h"
#include "platform/registry/Registry.h"
#include "plugin/KeyReader.h"
#include "plugin/PaperSizeTable.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

using tallywick::app::CProfile;
using tallywick::platform::Registry;
using tallywick::plugin::KeyReader;
using tallywick::plugin::PaperSizeTable;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;

namespace
{

constexpr const char* kKey = "Software\\ORVAN\\Wenra\\Driver";

// A machine hive with n sub-keys under the status monitor's driver key.
struct Hive {
    explicit Hive(int n)
    {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += "[" + std::string(kKey) + "\\ORVAN Model " + std::to_string(i) + "]\nName=sz:x\n";
        tallywick::test::writeFile(dir.path() / "hklm.ini", text);
    }
    TempDir dir;
    ScopedEnv env{"TALLYWICK_HKLM", dir.file("hklm.ini")};
};

void BM_SubKeys_EachIndexReads(benchmark::State& state)
{
    Hive hive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string name;
        unsigned i = 0;
        while (Registry::EnumSubKey(Registry::Hive::LocalMachine, kKey, i, &name) == Registry::kSuccess)
            ++i;
        benchmark::DoNotOptimize(i);
    }
}

void BM_SubKeys_ProfileWalk(benchmark::State& state)
{
    Hive hive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CProfile profile(CProfile::Root::LocalMachine, kKey, true);
        std::string name;
        int i = 0;
        while (profile.EnumSection(i, name) == 0)
            ++i;
        benchmark::DoNotOptimize(i);
    }
}

// A folder with a paper size table of n rows and a catalogue of about the installed one's size plus the rows'
// names at its end, so that each lookup reads the whole catalogue as in the worst case.
struct Tables {
    explicit Tables(int n)
    {
        std::string catalogue;
        char line[96];
        for (int number = 10000; number < 11000; ++number) {
            std::snprintf(line, sizeof line, "00%06d=Some catalogue text number %d\n", number, number);
            catalogue += line;
        }
        std::string table = "PaperSizeCount=" + std::to_string(n) + "\n";
        for (int row = 1; row <= n; ++row) {
            std::snprintf(line, sizeof line, "00%06d=Paper size %d\n", 80000 + row, row);
            catalogue += line;
            table += "PaperSize" + std::to_string(row) + "=" + std::to_string(row * 10) + "," +
                     std::to_string(row * 10 + 10) + ",-1,-1," + std::to_string(80000 + row) + "\n";
        }
        tallywick::test::writeFile(dir.path() / "Localize.ini", catalogue);
        tallywick::test::writeFile(dir.path() / "PaperSizeRoll.ini", table);
    }
    TempDir dir;
};

std::string Key(int number)
{
    char key[32];
    std::snprintf(key, sizeof key, "00%06d", number);
    return key;
}

void BM_PaperSizes_LookupPerRow(benchmark::State& state)
{
    Tables tables(static_cast<int>(state.range(0)));
    const std::string folder = tables.dir.path().string();
    for (auto _ : state) {
        PaperSizeTable table;
        table.Load(1, folder, "PaperSizeRoll.ini",
                   [&](int number) { return KeyReader::ReadKey(folder, "Localize.ini", Key(number)); });
        benchmark::DoNotOptimize(table.Rows().size());
    }
}

void BM_PaperSizes_OneCatalogueRead(benchmark::State& state)
{
    Tables tables(static_cast<int>(state.range(0)));
    const std::string folder = tables.dir.path().string();
    for (auto _ : state) {
        PaperSizeTable table;
        const auto catalogue = KeyReader::ReadAllKeys(folder, "Localize.ini");
        table.Load(1, folder, "PaperSizeRoll.ini", [&](int number) {
            const auto found = catalogue.find(Key(number));
            return found == catalogue.end() ? std::string() : found->second;
        });
        benchmark::DoNotOptimize(table.Rows().size());
    }
}

} // namespace

BENCHMARK(BM_SubKeys_EachIndexReads)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubKeys_ProfileWalk)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaperSizes_LookupPerRow)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaperSizes_OneCatalogueRead)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
