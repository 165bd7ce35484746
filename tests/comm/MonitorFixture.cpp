// The monitoring tests' shared set-up.
#include "MonitorFixture.h"

#include "app/Installation.h"
#include "OdbcSandbox.h"
#include "TestFiles.h"

#include "comm/CPrinterIdentity.h"
#include "comm/StatusNotice.h"
#include "platform/messages/MessageQueue.h"
#include "plugin/RecordBuilder.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace tallywick::test
{

namespace
{

// State shared by the test thread and the worker: g_requestLock guards g_requests and
// g_requestHook, while CountRequests sets the modulus and the real function without taking it.
std::mutex g_requestLock;
std::vector<int> g_requests;
std::function<void(int)> g_requestHook;
int g_indexModulus = 0;
comm::PluginAddJobInfoFn g_realAddJobInfo = nullptr;

// Stands in for an entry's AddJobInfo. It logs the requested index and runs the hook, then
// forwards to the real function. With a modulus of 4, a request for record 6 reads record 2, but
// the log and the hook still see 6.
int CountingAddJobInfo(unsigned char* buffer, unsigned int bufferSize, int recordIndex)
{
    // The hook is copied under the lock and called outside it, so a hook that blocks, such as one
    // waiting for a stop, holds no lock meanwhile.
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(g_requestLock);
        g_requests.push_back(recordIndex);
        hook = g_requestHook;
    }
    if (hook)
        hook(recordIndex);
    return g_realAddJobInfo(buffer, bufferSize,
                            g_indexModulus > 0 ? recordIndex % g_indexModulus : recordIndex);
}

} // namespace

// Every requested sleep is logged, including zero or negative ones, but only positive values move
// the clock.
void TestClock::Sleep(int milliseconds)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sleeps.push_back(milliseconds);
    }
    if (milliseconds > 0)
        m_tick += static_cast<uint32_t>(milliseconds);
}

// However long the worker asks to wait, this waits 1 ms for the stop and returns whether it was
// set.
bool TestClock::WaitForStop(comm::ManualResetEvent& stop, int /*milliseconds*/)
{
    // The millisecond really waited also passes on this clock.
    const bool stopped = stop.WaitFor(1);
    m_tick += 1;
    return stopped;
}

std::vector<int> TestClock::Sleeps() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sleeps;
}

platform::MessageResult FakeMainWindow::HandleMessage(std::uint32_t id, platform::WParam wParam,
                                                      platform::LParam lParam)
{
    // For a status message, wParam carries the printer name and lParam a StatusNotice; both are
    // copied into a RecordedNotice while the message is handled.
    if (id == comm::CMonitorThread::kStatusMessage) {
        const auto* notice = reinterpret_cast<const comm::StatusNotice*>(lParam);
        std::lock_guard<std::mutex> lock(m_lock);
        m_notices.push_back(
            {reinterpret_cast<const char*>(wParam), notice->serialNumber, notice->statusCode, notice->valid});
    } else if (id == comm::CMonitorThread::kEndMessage) {
        ++m_ends;
    }
    // Every message, handled or not, returns 0.
    return 0;
}

std::vector<RecordedNotice> FakeMainWindow::Notices() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notices;
}

// Filters a locked snapshot by exact printer name.
std::vector<RecordedNotice> FakeMainWindow::NoticesFor(const std::string& printer) const
{
    std::vector<RecordedNotice> found;
    for (const RecordedNotice& notice : Notices())
        if (notice.printer == printer)
            found.push_back(notice);
    return found;
}

std::string MakeRecord(int inkCount, int jobNumber, int codeB)
{
    return plugin::RecordBuilder::Sample(inkCount).SetWord(2, jobNumber).CodeB(codeB).Hex();
}

// Dispatches the calling thread's messages until `done` holds or the deadline passes, waiting at
// most 10 ms between checks. A last dispatch and check let messages that arrived at the deadline
// still count.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto queue = platform::MessageQueue::ForCurrentThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        queue->DispatchPending();
        queue->WaitForMessage(std::chrono::milliseconds(10));
    }
    queue->DispatchPending();
    return done();
}

std::vector<int> RecordRequests()
{
    std::lock_guard<std::mutex> lock(g_requestLock);
    return g_requests;
}

void ClearRecordRequests()
{
    std::lock_guard<std::mutex> lock(g_requestLock);
    g_requests.clear();
}

void SetRequestHook(std::function<void(int)> hook)
{
    std::lock_guard<std::mutex> lock(g_requestLock);
    g_requestHook = std::move(hook);
}

// Swaps in CountingAddJobInfo and remembers the entry's own function; a later call on another
// entry replaces that remembered function.
void CountRequests(comm::PrinterEntry& entry, int indexModulus)
{
    g_indexModulus = indexModulus;
    g_realAddJobInfo = entry.AddJobInfo;
    entry.AddJobInfo = CountingAddJobInfo;
}

// The install folder is set before the app is created. Request logs and hooks are cleared because
// these globals outlive each fixture.
MonitorTest::MonitorTest()
{
    OdbcSandbox::Folder();
    install = copyInstallation(dir.path() / "Tallywick");
    app::Installation::SetInstallFolder(install.string());
    app = std::make_unique<app::CTallywickApp>();
    app->LoadIgnoredStates();
    store::DatabaseErrors::Reset();
    store::DatabaseErrors::SetReportHook({});
    store::DatabaseErrors::SetIgnoredStates(app->GetIgnoredStates());
    ClearRecordRequests();
    SetRequestHook({});
    monitor.SetClock(clock);
    // A printer that never answers is given up on quickly; the rule itself is the same.
    monitor.SetReplyTimeout(300);
}

MonitorTest::~MonitorTest()
{
    // The worker stops before the entries it uses are deleted.
    monitor.StopWatching();
    while (!entries.IsEmpty())
        delete entries.RemoveFirstEntry();
    SetRequestHook({});
    app.reset();
}

std::unique_ptr<PrinterSimulator>
MonitorTest::StartPrinter(const std::string& family, const std::string& model, const std::string& serial,
                          const std::vector<std::pair<int, int>>& jobs, std::vector<std::string> extra)
{
    // The ink count that records are built with: 5 for Lusen, 9 for Kavra and Pirra, 11 otherwise.
    const int inks = family == "Lusen" ? 5 : (family == "Kavra" || family == "Pirra") ? 9 : 11;
    std::string records;
    for (const auto& [job, codeB] : jobs)
        records += MakeRecord(inks, job, codeB) + "\n";
    const std::string file = dir.file(serial + ".records");
    writeFile(file, records);
    std::vector<std::string> arguments = {"--family", family, "--model",   model,
                                          "--serial", serial, "--records", file};
    // By default the simulator listens on loopback port 0, so the system chooses a free port,
    // which TcpPort reports.
    if (extra.empty())
        extra = {"--tcp", "127.0.0.1:0"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<PrinterSimulator>(TALLYWICK_PRINTER_SIM, arguments);
    EXPECT_TRUE(sim->Ready()) << sim->Output();
    return sim;
}

// Writes one section per queue and replaces any earlier printers.ini.
void MonitorTest::WritePrinterTable(const std::vector<Queue>& queues)
{
    const std::string driver = TALLYWICK_DRIVER_DIR;
    std::string table;
    for (const Queue& queue : queues)
        table += "[" + queue.name + "]\nDriver=ORVAN " + queue.model + "\nDriverPath=" + driver +
                 "/orvan-lf.drv\nDataFile=" + driver + "/orvan-lf.ini\nDevice=" + queue.device + "\n";
    writeFile(dir.file("printers.ini"), table);
}

// On success, `entries` owns the entry and the destructor deletes it. On failure it is deleted
// here and nullptr is returned.
comm::PrinterEntry* MonitorTest::Watch(const std::string& queue)
{
    auto* entry = new comm::PrinterEntry();
    entry->printerName = queue;
    entry->driverName = comm::CPrinterIdentity::GetDriverName(queue);
    std::string error;
    if (!entries.AddPrinterEntry(entry, &error)) {
        ADD_FAILURE() << queue << ": " << error;
        delete entry;
        return nullptr;
    }
    EXPECT_GT(monitor.AddPrinter(queue, entry), 0);
    return entry;
}

std::string MonitorTest::JobLogPath(const std::string& model, const std::string& serial) const
{
    return (install / "Joblog" / (store::CMainMDBFileAccess::LogName(model, serial) + ".mdb")).string();
}

// Opens the log read-only with a 2-second busy timeout while the worker may be writing. Column 0
// is read as the job number, in insertion order, and a missing file yields no jobs.
std::vector<int> MonitorTest::StoredJobs(const std::string& model, const std::string& serial) const
{
    std::vector<int> jobs;
    const std::string path = JobLogPath(model, serial);
    if (!std::filesystem::is_regular_file(path))
        return jobs;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM JobLog ORDER BY rowid", -1, &query, nullptr) == SQLITE_OK) {
            while (sqlite3_step(query) == SQLITE_ROW)
                jobs.push_back(sqlite3_column_int(query, 0));
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return jobs;
}

// Waits for the worker to finish one more cycle before moving the clock, so the advance never
// lands in the middle of a visit; the wait is skipped when the worker is not running.
void MonitorTest::AdvanceAfterVisit(uint32_t milliseconds)
{
    const uint64_t cycles = monitor.CompletedCycles();
    EXPECT_TRUE(!monitor.IsRunning() || PumpUntil([&] { return monitor.CompletedCycles() > cycles; }))
        << "the worker did not finish its cycle";
    clock->Advance(milliseconds);
}

void MonitorTest::WriteSetting(const std::string& relativePath, const std::string& text)
{
    writeFile(install / relativePath, text);
}

} // namespace tallywick::test
