// Decoding one full job row per family (every column and ink, ink headings, media code; lookups included),
// through the built plug-ins loaded from a temporary copy of the installation.
//   tallywick_plugin_bench                   Google Benchmark run, rows per second per family
//   tallywick_plugin_bench --rows N FAMILY   decodes N rows and exits (for counting file opens with strace)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "plugin/PluginLibrary.h"
#include "plugin/RecordBuilder.h"
#include "TempDir.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using tallywick::plugin::PluginLibrary;
using tallywick::plugin::RecordBuilder;

namespace {

const char* const kFamilies[] = {"Kavra", "Lusen", "Morvi", "Nesto", "Pirra"};

// A copy of the built installation; when it has no catalogue yet, one of about the full catalogue's size with
// the texts a row needs at its end, so that each lookup reads the whole file as in the worst case.
class BenchInstallation
{
public:
    BenchInstallation()
    {
        tallywick::test::copyInstallation(m_dir.path());
        const fs::path settings = m_dir.path() / "Settings";
        if (!fs::exists(settings / "Localize.ini")) {
            std::string text;
            char line[64];
            for (int number = 10000; number < 10800; ++number) {
                std::snprintf(line, sizeof line, "00%06d=Some catalogue text number %d\n", number, number);
                text += line;
            }
            for (int number = 30000; number < 30070; ++number) {
                std::snprintf(line, sizeof line, "00%06d=Text %d\n", number, number);
                text += line;
            }
            for (int number = 80100; number < 80160; ++number) {
                std::snprintf(line, sizeof line, "00%06d=Paper size %d\n", number, number);
                text += line;
            }
            tallywick::test::writeFile(settings / "Localize.ini", text);
            tallywick::test::writeFile(settings / "L_Const.ini", "");
            m_synthetic = true;
        }
    }
    fs::path Plugin(const std::string& family) const
    {
        return m_dir.path() / "DLL" / family / ("lib" + family + ".so");
    }
    bool Synthetic() const { return m_synthetic; }

private:
    tallywick::test::TempDir m_dir;
    bool m_synthetic = false;
};

BenchInstallation& Installation()
{
    static BenchInstallation installation;
    return installation;
}

// One row as the program stores it: the column list, then every listed column, each ink with its heading, and
// the media code. Returns the characters produced, so that nothing is optimised away.
std::size_t DecodeRow(const PluginLibrary& plugin, const std::string& record)
{
    int ids[50] = {};
    int count = 0;
    plugin.getColumnArray(ids, 50, &count);
    char buffer[256];
    std::size_t produced = 0;
    int ink = 0;
    for (int i = 0; i < count; ++i) {
        if (ids[i] == 0)
            continue;
        if (ids[i] == 7) {
            if (plugin.getInkInfo(record.c_str(), ink, buffer, sizeof buffer))
                produced += std::strlen(buffer);
            if (plugin.getInkColumnString(ink, buffer, sizeof buffer))
                produced += std::strlen(buffer);
            ++ink;
        } else if (plugin.getColumnString(record.c_str(), ids[i], buffer, sizeof buffer)) {
            produced += std::strlen(buffer);
        }
    }
    if (plugin.getColumnString(record.c_str(), 19, buffer, sizeof buffer))
        produced += std::strlen(buffer);
    return produced;
}

std::string SampleFor(const PluginLibrary& plugin)
{
    int chars = 0;
    plugin.getJobRecodeSize(&chars);
    return RecordBuilder::Sample((chars - 190) / 4).Hex() + "\n";
}

void BM_DecodeRow(benchmark::State& state, const char* family)
{
    PluginLibrary plugin;
    std::string error;
    if (!plugin.Open(Installation().Plugin(family).string(), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::string record = SampleFor(plugin);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeRow(plugin, record));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(Installation().Synthetic() ? "rows; synthetic catalogue" : "rows; installed catalogue");
}

} // namespace

BENCHMARK_CAPTURE(BM_DecodeRow, Kavra, "Kavra");
BENCHMARK_CAPTURE(BM_DecodeRow, Lusen, "Lusen");
BENCHMARK_CAPTURE(BM_DecodeRow, Morvi, "Morvi");
BENCHMARK_CAPTURE(BM_DecodeRow, Nesto, "Nesto");
BENCHMARK_CAPTURE(BM_DecodeRow, Pirra, "Pirra");

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--rows") == 0) {
        PluginLibrary plugin;
        std::string error;
        if (!plugin.Open(Installation().Plugin(argv[3]).string(), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::string record = SampleFor(plugin);
        const long rows = std::strtol(argv[2], nullptr, 10);
        std::size_t produced = 0;
        for (long row = 0; row < rows; ++row)
            produced += DecodeRow(plugin, record);
        std::printf("%ld rows, %zu characters\n", rows, produced);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
