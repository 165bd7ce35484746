// The printer list with the status of a fleet, offscreen: a repaint after the worker changed one printer's
// record (the records taken afresh, then the visible rows painted), opening the window, and a sort by state;
// each at 1,000 printers against 10 printers and against 40 (a window full of rows) in the same run (the
// ratios are the figures). Every tenth printer is in error and every tenth does not answer.
//
// Runs in a private folder with the built installation's settings and catalogue.
#include "app/Installation.h"
#include "comm/PrinterEntry.h"
#include "comm/PrinterStatusBoard.h"
#include "platform/messages/MessageTarget.h"
#include "platform/system/SystemInfo.h"
#include "ui/CPrinterListDlg.h"
#include "ui/CQuickList.h"
#include "ui/CTallywickUiApp.h"
#include "ui/WindowMessages.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tallywick;

namespace
{

fs::path g_folder;

// Answers the list's question for the printer entries with as many printers as the benchmark asks.
class MainWindowStandIn : public platform::MessageTarget
{
public:
    // Only a kGetPrinterEntries message with a non-null lParam is answered: lParam is taken as the
    // list's vector of snapshots, one snapshot per name is appended to whatever it already holds,
    // and 1 is returned; any other message gets 0 and the vector is left untouched.
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam,
                                          platform::LParam lParam) override
    {
        auto* copies = reinterpret_cast<std::vector<comm::PrinterSnapshot>*>(lParam);
        if (id != ui::WindowMessages::kGetPrinterEntries || !copies)
            return 0;
        for (const std::string& name : names) {
            comm::PrinterSnapshot snapshot;
            snapshot.entry.printerName = name;
            snapshot.entry.driverName = "ORVAN Morvi 44";
            copies->push_back(std::move(snapshot));
        }
        return 1;
    }
    // Filled by Fleet, so the rows the list asks for and the printers on the status board come
    // from the same names.
    std::vector<std::string> names;
};

// Both point at objects that live in main's inner block, so they are valid only while the
// benchmarks run.
MainWindowStandIn* g_main = nullptr;
comm::PrinterStatusBoard* g_board = nullptr;

// Gives the board a state for each printer by index: i % 10 == 3 does not answer, i % 10 == 7
// answers with 4, other indexes answer with 1 when i % 3 == 0 and 0 otherwise; for example i = 3
// does not answer, i = 6 gives 1, i = 7 gives 4 and i = 9 gives 1.
void Fleet(int printers)
{
    // Clearing first lets each benchmark argument replace the previous fleet instead of adding to
    // it.
    g_main->names.clear();
    for (int i = 0; i < printers; ++i)
        g_main->names.push_back("Printer " + std::to_string(1000 + i));
    g_board->SetPrinters(g_main->names);
    for (int i = 0; i < printers; ++i) {
        const std::string& name = g_main->names[static_cast<size_t>(i)];
        if (i % 10 == 3)
            g_board->NotAnswering(name);
        else
            g_board->Answered(name, i % 10 == 7 ? 4 : i % 3 == 0 ? 1 : 0);
        // Every printer, answering or not, gets collected figures: i % 13 and 2 where i % 10 == 5.
        g_board->Collected(name, i % 13, i % 10 == 5 ? 2 : 0);
    }
}

// The grab forces a full paint before returning, so BM_Repaint and BM_SortByState start timing
// with the first paint already done, while BM_Open counts it inside each iteration.
std::unique_ptr<ui::CPrinterListDlg> OpenList()
{
    auto list = std::make_unique<ui::CPrinterListDlg>();
    list->resize(1000, 700);
    list->show();
    benchmark::DoNotOptimize(list->GetList()->viewport()->grab());
    return list;
}

void BM_Repaint(benchmark::State& state)
{
    Fleet(static_cast<int>(state.range(0)));
    auto list = OpenList();
    size_t next = 0;
    // Each iteration changes one printer's figures, taking the names in turn and wrapping with the
    // modulo (the 1,000-printer case cycles through the whole fleet), then takes the records
    // afresh and paints the viewport.
    for (auto _ : state) {
        g_board->Collected(g_main->names[next++ % g_main->names.size()], 1, 0);
        list->RefreshStatus();
        benchmark::DoNotOptimize(list->GetList()->viewport()->grab());
    }
    state.counters["printers"] = static_cast<double>(g_main->names.size());
}
BENCHMARK(BM_Repaint)->Arg(10)->Arg(40)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Open(benchmark::State& state)
{
    Fleet(static_cast<int>(state.range(0)));
    // The fleet is made once; each iteration builds, shows, paints, hides and destroys a whole
    // list window.
    for (auto _ : state) {
        auto list = OpenList();
        benchmark::DoNotOptimize(list.get());
        list->hide();
    }
}
BENCHMARK(BM_Open)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SortByState(benchmark::State& state)
{
    Fleet(static_cast<int>(state.range(0)));
    auto list = OpenList();
    bool ascending = true;
    for (auto _ : state) {
        // The flag flips before it is passed, so the first sort is descending and every later one
        // reverses the order of the one before it.
        list->SortBy(ui::CPrinterListDlg::kStateColumn, ascending = !ascending);
        benchmark::DoNotOptimize(list->GetList()->viewport()->grab());
    }
}
BENCHMARK(BM_SortByState)->Arg(10)->Arg(40)->Arg(1000)->Unit(benchmark::kMicrosecond);

// mkdtemp replaces the Xs and makes the folder, and the program exits with 1 if it cannot. The
// hives, printers file and runtime folder are all pointed into this folder, and QT_QPA_PLATFORM is
// set only when the caller has not chosen a platform. This runs before QApplication is built so
// that Qt sees the platform setting.
void SetUpFolder()
{
    char pattern[] = "/tmp/tallywick-list-bench-XXXXXX";
    if (!mkdtemp(pattern))
        std::exit(1);
    g_folder = pattern;
    const char* distOverride = std::getenv("TALLYWICK_DIST_DIR");
    const fs::path dist = distOverride ? distOverride : TALLYWICK_DIST_DIR_BUILT;
    fs::create_directories(g_folder / "install" / "Joblog");
    fs::copy(dist / "Settings", g_folder / "install" / "Settings", fs::copy_options::recursive);
    setenv("XDG_RUNTIME_DIR", g_folder.c_str(), 1);
    setenv("TALLYWICK_HKCU", (g_folder / "hkcu.ini").c_str(), 1);
    fs::copy_file(dist / "Settings" / "registry.ini", g_folder / "hklm.ini");
    setenv("TALLYWICK_HKLM", (g_folder / "hklm.ini").c_str(), 1);
    setenv("TALLYWICK_PRINTERS", (g_folder / "printers.ini").c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    platform::SystemInfo::SetInstallFolder((g_folder / "install").string());
}

} // namespace

int main(int argc, char** argv)
{
    SetUpFolder();
    // Qt gets only the program name, and the real argc and argv are left for
    // benchmark::Initialize.
    int qtArgc = 1;
    char name[] = "tallywick-printer-list-bench";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    {
        ui::CTallywickUiApp app;
        MainWindowStandIn main;
        comm::PrinterStatusBoard board;
        g_main = &main;
        g_board = &board;
        app.SetMainWindowTarget(main.Id());
        ui::CPrinterListDlg::SetStatusQuery([&board] { return &board; });
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Cleared while board is still alive, since the lambda captures it by reference.
        ui::CPrinterListDlg::SetStatusQuery(nullptr);
    }
    std::error_code ec;
    fs::remove_all(g_folder, ec);
    return 0;
}
