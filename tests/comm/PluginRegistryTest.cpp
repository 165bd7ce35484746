// Printer entries and their plug-ins: loading through the installation's Setting.ini, binding the six entry
// points in order, the failures, and the list's order and unloading. Real plug-ins from an installation copy.
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include "app/CollectorLock.h"
#include "app/Installation.h"
#include "comm/CollectionSession.h"
#include "comm/CMonitorThread.h"
#include "comm/CProfileSerialStore.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/CSerialNumber.h"
#include "comm/ManualResetEvent.h"
#include "comm/MonitorClock.h"
#include "comm/StatusNotice.h"
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace tallywick::test
{

namespace
{

// The worker's clock for a run of many quick cycles: pauses pass at once, a wait between cycles takes a
// millisecond.
class QuickClock : public comm::MonitorClock
{
public:
    uint32_t Now() override { return m_tick.load(); }
    void Sleep(int milliseconds) override { m_tick += static_cast<uint32_t>(milliseconds); }
    bool WaitForStop(comm::ManualResetEvent& stop, int /*milliseconds*/) override
    {
        m_tick += 1;
        return stop.WaitFor(1);
    }

private:
    std::atomic<uint32_t> m_tick{100000};
};

// The main window's part for the worker's notices: the session keeps each one, as the program does.
class NoticeKeeper : public platform::MessageTarget
{
public:
    explicit NoticeKeeper(comm::CollectionSession& session) : m_session(session) {}
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override
    {
        if (id != comm::CMonitorThread::kStatusMessage)
            return 0;
        ++notices;
        return m_session.ApplyNotice(reinterpret_cast<const char*>(wParam),
                                     *reinterpret_cast<const comm::StatusNotice*>(lParam));
    }
    int notices = 0;

private:
    comm::CollectionSession& m_session;
};

class PluginRegistry : public testing::Test
{
protected:
    PluginRegistry()
    {
        install = copyInstallation(dir.path() / "Tallywick");
        app::Installation::SetInstallFolder(install.string());
        // Two models whose plug-ins lack an entry point, beside the installation's own.
        for (const auto& [model, file] :
             {std::pair{std::string("Part 6"), std::string(PARTIAL_PLUGIN_NO_ADDJOBINFO)},
              std::pair{std::string("Part 3"), std::string(PARTIAL_PLUGIN_NO_GETCOLUMNSTRING)}}) {
            const std::string folder = "DLL/" + model.substr(5) + "/";
            std::filesystem::create_directories(install / folder);
            std::filesystem::copy_file(file, install / folder / "libPart.so");
            settings += "\n[" + model + "]\nFOLDER_PATH=/" + folder + "\nDLL_NAME=libPart.so\n";
        }
        writeFile(install / "Settings" / "Setting.ini",
                  readFile(install / "Settings" / "Setting.ini") + settings);
        std::string table;
        for (const char* model : {"Lusen 24", "Morvi 44", "Part 6", "Part 3", "Kavra 1100"})
            table += std::string("[") + model + " queue]\nDriver=ORVAN " + model +
                     "\nDevice=socket://127.0.0.1:1\n";
        table += "[Unknown model queue]\nDriver=ORVAN Nobody 1\n";
        writeFile(dir.file("printers.ini"), table);
    }

    ~PluginRegistry() override
    {
        while (!list.IsEmpty())
            list.RemoveFirstEntry();
    }

    // A new entry for the queue, owned by the fixture so that it outlives the list.
    comm::PrinterEntry* Entry(const std::string& queue)
    {
        owned.push_back(std::make_unique<comm::PrinterEntry>());
        owned.back()->printerName = queue;
        return owned.back().get();
    }

    TempDir dir;
    std::filesystem::path install;
    std::string settings;
    std::vector<std::unique_ptr<comm::PrinterEntry>> owned;
    ScopedEnv printers{"TALLYWICK_PRINTERS", dir.file("printers.ini")};
    comm::CPtrListDLLFunc list;
};

bool AllBound(const comm::PrinterEntry& e)
{
    return e.plugin && e.GetColumnArray && e.GetInkColumnString && e.GetColumnString && e.GetInkInfo &&
           e.GetJobRecodeSize && e.AddJobInfo;
}

bool NoneBound(const comm::PrinterEntry& e)
{
    return !e.plugin && !e.GetColumnArray && !e.GetInkColumnString && !e.GetColumnString &&
           !e.GetInkInfo && !e.GetJobRecodeSize && !e.AddJobInfo;
}

} // namespace

// Three entries come back in the order they were added, each with its plug-in unloaded; two printers of the
// same model share one loaded copy, and each entry gives up only its own reference.
TEST_F(PluginRegistry, EntriesComeBackInOrderAndUnloadTheirOwnReference)
{
    auto a = Entry("Lusen 24 queue");
    auto b = Entry("Morvi 44 queue");
    auto c = Entry("Lusen 24 queue");
    for (comm::PrinterEntry* e : {a, b, c}) {
        std::string error;
        ASSERT_TRUE(list.AddPrinterEntry(e, &error)) << error;
        EXPECT_TRUE(AllBound(*e));
    }
    EXPECT_EQ(a->plugin->Handle(), c->plugin->Handle());
    EXPECT_NE(a->plugin->Handle(), b->plugin->Handle());
    EXPECT_EQ(list.Find("Morvi 44 queue"), b);

    EXPECT_EQ(list.RemoveFirstEntry(), a);
    EXPECT_TRUE(NoneBound(*a));
    // The shared copy is still loaded for the other Lusen entry.
    int size = 0;
    EXPECT_EQ(c->GetJobRecodeSize(&size), 1);
    EXPECT_EQ(size, 190 + 4 * 5);
    EXPECT_EQ(list.RemoveFirstEntry(), b);
    EXPECT_EQ(list.RemoveFirstEntry(), c);
    EXPECT_TRUE(NoneBound(*c));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.RemoveFirstEntry(), nullptr);
}

// A plug-in that exports five of the six names is not added and not left loaded; the entries added before
// it stay usable.
TEST_F(PluginRegistry, PluginWithoutOneEntryPointIsRefused)
{
    auto good = Entry("Morvi 44 queue");
    ASSERT_TRUE(list.AddPrinterEntry(good));
    auto partial = Entry("Part 6 queue");
    std::string error;
    EXPECT_FALSE(list.AddPrinterEntry(partial, &error));
    EXPECT_NE(error.find("AddJobInfo"), std::string::npos) << error;
    EXPECT_NE(error.find("libPart.so"), std::string::npos) << error;
    EXPECT_TRUE(NoneBound(*partial));
    EXPECT_EQ(list.GetCount(), 1u);
    int size = 0;
    EXPECT_EQ(good->GetJobRecodeSize(&size), 1);
}

// Binding stops at the first missing name: the names before it are bound, it and every later one not, and
// LoadPlugin leaves the module loaded.
TEST_F(PluginRegistry, BindingStopsAtTheFirstMissingName)
{
    auto entry = Entry("Part 3 queue");
    std::string error;
    EXPECT_FALSE(comm::CPtrListDLLFunc::LoadPlugin(*entry, &error));
    EXPECT_NE(error.find("GetColumnString"), std::string::npos) << error;
    ASSERT_NE(entry->plugin, nullptr);
    EXPECT_TRUE(entry->plugin->IsOpen());
    EXPECT_NE(entry->GetColumnArray, nullptr);
    EXPECT_NE(entry->GetInkColumnString, nullptr);
    EXPECT_EQ(entry->GetColumnString, nullptr);
    EXPECT_EQ(entry->GetInkInfo, nullptr);
    EXPECT_EQ(entry->GetJobRecodeSize, nullptr);
    EXPECT_EQ(entry->AddJobInfo, nullptr);
    comm::CPtrListDLLFunc::UnloadPlugin(*entry);
    EXPECT_TRUE(NoneBound(*entry));
}

// Entries that cannot get a plug-in: no such queue, a model without a plug-in file, a model Setting.ini
// does not name, and an entry whose plug-in is already loaded.
TEST_F(PluginRegistry, LoadFailures)
{
    std::filesystem::remove(install / "DLL" / "Kavra" / "libKavra.so");
    struct Case {
        const char* queue;
        const char* inError;
    } cases[] = {
        {"No such queue", "No such queue"}, {"Kavra 1100 queue", "libKavra.so"}, {"Unknown model queue", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queue);
        auto entry = Entry(c.queue);
        std::string error;
        EXPECT_FALSE(list.AddPrinterEntry(entry, &error));
        EXPECT_NE(error.find(c.inError), std::string::npos) << error;
        EXPECT_TRUE(NoneBound(*entry));
    }
    EXPECT_TRUE(list.IsEmpty());

    auto loaded = Entry("Lusen 24 queue");
    ASSERT_TRUE(comm::CPtrListDLLFunc::LoadPlugin(*loaded));
    const auto module = loaded->plugin;
    EXPECT_FALSE(list.AddPrinterEntry(loaded));
    EXPECT_EQ(loaded->plugin, module); // left as it was
    EXPECT_TRUE(AllBound(*loaded));
    comm::CPtrListDLLFunc::UnloadPlugin(*loaded);
}

// The store's view of an entry carries the text functions and the identifiers of the pairs in use.
TEST_F(PluginRegistry, StoreViewAndColumnRefresh)
{
    auto entry = Entry("Morvi 44 queue");
    ASSERT_TRUE(list.AddPrinterEntry(entry));
    entry->columnTable[0].displayPosition = 7;
    ASSERT_EQ(comm::RefreshColumnIds(*entry), 1);
    EXPECT_EQ(entry->pairCount, 11 + 18);
    EXPECT_EQ(entry->columnTable[0].displayPosition, 7); // positions are the viewer's
    const store::JobLogPrinter printer = comm::ToJobLogPrinter(*entry);
    EXPECT_EQ(printer.columnCount, entry->pairCount);
    for (int k = 0; k < printer.columnCount; ++k)
        EXPECT_EQ(printer.columnIds[k], entry->columnTable[k].columnId);
    EXPECT_EQ(printer.GetColumnString, entry->GetColumnString);
    EXPECT_EQ(printer.GetInkInfo, entry->GetInkInfo);
    EXPECT_EQ(printer.GetInkColumnString, entry->GetInkColumnString);

    comm::PrinterEntry bare;
    EXPECT_EQ(comm::RefreshColumnIds(bare), 0);
}

// A window's copy of an entry keeps the plug-in's functions usable after the session stopped and deleted the
// entry (which gave its own hold on the plug-in back); a status notice keeps the serial number in the entry,
// its copies and the settings.
TEST_F(PluginRegistry, ASessionsCopiesKeepThePlugInAfterItStopped)
{
    comm::CollectionSession session;
    ASSERT_TRUE(session.AddPrinters({{"Morvi 44 queue", "ORVAN Morvi 44", ""}, {"Lusen 24 queue", "ORVAN Lusen 24", ""}}));
    std::string error;
    comm::CollectionSession failing;
    EXPECT_FALSE(failing.AddPrinters({{"Unknown model queue", "ORVAN Nobody 1", ""}}, &error));
    EXPECT_NE(error.find("Unknown model queue"), std::string::npos) << error;

    EXPECT_EQ(session.ApplyNotice("Morvi 44 queue", comm::MakeStatusNotice("MV123", 0, 1)), 1);
    EXPECT_EQ(session.ApplyNotice("Morvi 44 queue", comm::MakeStatusNotice("MV123", 0, 1)), 0);
    EXPECT_EQ(session.ApplyNotice("Nobody", comm::MakeStatusNotice("X", 0, 1)), -1);
    EXPECT_EQ(comm::CProfileSerialStore().ReadSerialNo("Morvi 44 queue"), "MV123");

    const std::vector<comm::PrinterSnapshot> all = session.Snapshots();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].entry.printerName, "Lusen 24 queue");
    std::optional<comm::PrinterSnapshot> copy = session.Snapshot("Morvi 44 queue");
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->entry.entrySerial, "MV123");
    EXPECT_EQ(copy->entry.lock, nullptr);
    EXPECT_NE(copy->entry.plugin, nullptr);

    session.Stop();
    EXPECT_EQ(session.Entries().GetCount(), 0u);
    // The functions of the copy still run: the plug-in stayed loaded for it.
    ASSERT_EQ(comm::RefreshColumnIds(copy->entry), 1);
    EXPECT_EQ(copy->entry.pairCount, 11 + 18);
    char ink[64] = {};
    EXPECT_EQ(copy->entry.GetInkColumnString(0, ink, sizeof ink), 1);
    EXPECT_NE(ink[0], 0);
}

// The worker rewrites each entry's column table at the start of every visit while the window takes its copies
// and keeps the worker's notices: a copy is taken under the list's lock, so it is whole (without the lock the
// thread sanitizer build reports the race here).
TEST_F(PluginRegistry, CopiesTakenWhileTheWorkerRunsAreWhole)
{
    comm::CollectionSession session;
    session.Monitor().SetClock(std::make_shared<QuickClock>());
    session.Monitor().SetLaunchMode(1); // the demo notice at each visit: no printer needs to answer
    ASSERT_TRUE(session.AddPrinters({{"Morvi 44 queue", "ORVAN Morvi 44", ""}, {"Lusen 24 queue", "ORVAN Lusen 24", ""}}));
    // The tables the plug-ins give, refreshed in copies of no list before the worker starts.
    std::map<std::string, comm::PrinterEntry> expected;
    for (comm::PrinterSnapshot& copy : session.Snapshots()) {
        ASSERT_EQ(comm::RefreshColumnIds(copy.entry), 1);
        ASSERT_GT(copy.entry.pairCount, 0);
        expected[copy.entry.printerName] = copy.entry;
    }
    NoticeKeeper window(session);
    session.Start(window.Id());
    ASSERT_TRUE(session.IsRunning());

    const auto queue = platform::MessageQueue::ForCurrentThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int refreshedCopies = 0;
    while (session.Monitor().CompletedCycles() < 20 && std::chrono::steady_clock::now() < deadline) {
        queue->DispatchPending();
        for (const comm::PrinterSnapshot& copy : session.Snapshots()) {
            EXPECT_EQ(copy.entry.lock, nullptr);
            if (copy.entry.pairCount == 0)
                continue; // not visited yet
            ++refreshedCopies;
            const comm::PrinterEntry& want = expected.at(copy.entry.printerName);
            ASSERT_EQ(copy.entry.pairCount, want.pairCount);
            for (int k = 0; k < want.pairCount; ++k)
                ASSERT_EQ(copy.entry.columnTable[k].columnId, want.columnTable[k].columnId) << k;
        }
        queue->WaitForMessage(std::chrono::milliseconds(1));
    }
    EXPECT_GE(session.Monitor().CompletedCycles(), 20u);
    session.Stop();
    EXPECT_GT(refreshedCopies, 0);
    EXPECT_GT(window.notices, 0);
    EXPECT_EQ(comm::CProfileSerialStore().ReadSerialNo("Morvi 44 queue"), comm::CSerialNumber::kDemo);
}

// The session holds the one-collector lock: a second session (another collector) is refused and told who
// holds it; taking it again is no new attempt; a stop keeps it, so a restart lets nobody in; it goes when it
// is released or the session goes.
TEST_F(PluginRegistry, ASessionHoldsTheCollectorLockAcrossAStop)
{
    const std::string folder = install.string();
    std::string holder;
    {
        comm::CollectionSession session;
        ASSERT_TRUE(session.TakeCollectorLock(folder, "first collector"));
        EXPECT_TRUE(session.HoldsCollectorLock());
        EXPECT_TRUE(session.TakeCollectorLock(folder, "first collector"));
        comm::CollectionSession other;
        EXPECT_FALSE(other.TakeCollectorLock(folder, "second collector", &holder));
        EXPECT_NE(holder.find("first collector"), std::string::npos) << holder;
        EXPECT_FALSE(other.HoldsCollectorLock());

        ASSERT_TRUE(session.AddPrinters({{"Morvi 44 queue", "ORVAN Morvi 44", ""}}));
        session.Stop();
        EXPECT_TRUE(session.HoldsCollectorLock());
        EXPECT_TRUE(app::CollectorLock::IsCollectorRunning(folder));
        EXPECT_FALSE(other.TakeCollectorLock(folder, "second collector"));

        session.ReleaseCollectorLock();
        EXPECT_FALSE(session.HoldsCollectorLock());
        EXPECT_TRUE(other.TakeCollectorLock(folder, "second collector"));
    }
    // Both sessions gone: the lock is free.
    EXPECT_FALSE(app::CollectorLock::IsCollectorRunning(folder));
    comm::CollectionSession last;
    EXPECT_TRUE(last.TakeCollectorLock(folder, "third collector"));
}

// A queue whose driver is named without the maker's prefix gets its model's plug-in all the same.
TEST_F(PluginRegistry, ADriverWithoutTheMakersPrefixLoadsItsModelsPlugIn)
{
    writeFile(dir.file("printers.ini"), "[Plain]\nDriver=Morvi 44\nDevice=socket://127.0.0.1:1\n"
                                        "[Banner]\nDriver=ORVAN Morvi 44\nDevice=socket://127.0.0.1:1\n");
    comm::CollectionSession session;
    std::string error;
    ASSERT_TRUE(session.AddPrinters({{"Plain", "Morvi 44", ""}, {"Banner", "ORVAN Morvi 44", ""}}, &error)) << error;
    std::vector<comm::PrinterSnapshot> copies = session.Snapshots();
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_NE(copies[0].entry.plugin, nullptr);
    EXPECT_EQ(copies[0].entry.plugin->Handle(), copies[1].entry.plugin->Handle());
    EXPECT_EQ(copies[0].entry.AddJobInfo, copies[1].entry.AddJobInfo);
    EXPECT_EQ(comm::RefreshColumnIds(copies[0].entry), 1);
}

} // namespace tallywick::test
