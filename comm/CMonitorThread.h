// The monitor worker: one background thread that goes over the watched printers in endless cycles, keeps a
// connection to each, checks its status and collects its job records into its job log every 300 seconds,
// and tells the main window about each printer with message 0x411. The visits of a cycle run side by side on
// a bounded number of lanes (VisitLanes), one visit per printer at a time.
#pragma once

#include "comm/ManualResetEvent.h"
#include "comm/MonitorClock.h"
#include "comm/WatchEntry.h"
#include "platform/spooler/Spooler.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tallywick::comm
{

class PrinterStatusBoard;
struct PrinterEntry;
struct StatusNotice;

class CMonitorThread
{
public:
    // Messages to the notify target.
    static constexpr uint32_t kStatusMessage = 0x411; // sent: wParam printer name, lParam StatusNotice*
    static constexpr uint32_t kEndMessage = 0x4FF;    // posted when the worker ends
    // Posted once new jobs are in a job log and no earlier one waits: TakeStoredJobLogs says which logs.
    static constexpr uint32_t kJobsStoredMessage = 0x418;
    // Messages StopWatching drops while it waits: they would restart monitoring or load a viewer.
    static constexpr uint32_t kRestartMonitoringMessage = 0x430;
    static constexpr uint32_t kViewerLoadMessage = 0x433;

    static constexpr uint32_t kStartDelayMs = 30000;
    static constexpr int kCycleWaitMs = 300;
    static constexpr uint32_t kCollectionIntervalMs = 300000;
    static constexpr int kReplyTimeoutMs = 10000;
    static constexpr int kRecordPauseMs = 30;
    static constexpr int kMaxRecords = 10;
    static constexpr int kStopPollMs = 100;
    // Probing between collections: one request for record 0 of a connected printer this long after its last
    // collection or probe, while its collection is not due. A printer printing one job every 5 s holds at
    // most four unseen jobs when the probe comes, and the collection it sets off takes about 2.5 s more.
    static constexpr uint32_t kProbeIntervalMs = 20000;
    // The longest a probe waits for its reply (the reply timeout when that is shorter).
    static constexpr int kProbeReplyTimeoutMs = 2000;
    // A probe's own pacing and channel around the reply wait, at most: no probe starts when another
    // printer's collection falls due within the probe's reply timeout and this.
    static constexpr uint32_t kProbeOverheadMs = 1000;
    static constexpr int kStopPaintMs = 20;

    CMonitorThread();
    // Stops the worker and discards the watch list.
    virtual ~CMonitorThread();
    CMonitorThread(const CMonitorThread&) = delete;
    CMonitorThread& operator=(const CMonitorThread&) = delete;

    // Adds a watch entry for the printer. -1 while the worker runs (nothing added); the number of entries
    // when one with that name exists (nothing added); otherwise the new number of entries.
    int AddPrinter(const std::string& printerName, PrinterEntry* printerEntry);
    // Starts the worker, which reports to notifyTarget (a MessageTarget id). Does nothing while it runs or
    // when the watch list is empty; when the thread cannot be made the worker stays not running.
    void StartWatching(uint64_t notifyTarget);
    // Asks the worker to stop and waits for it, meanwhile handling the calling thread's sent messages and
    // its posted ones in 0x400..0x500 (0x430 and 0x433 dropped), so a worker waiting on a 0x411 is
    // answered, and giving up the boxes the worker waits for (its database error report). Then discards
    // every watch entry. Call it on the thread that owns the notify target. A handler run meanwhile may
    // stop again: that call waits for the same worker and leaves the tidying to the first one; a start
    // asked for meanwhile is refused.
    void StopWatching();

    bool IsRunning() const { return m_running; }
    // True while StopWatching waits for the worker to end; any thread may ask.
    bool IsStopping() const { return m_stopping > 0; }
    // Called on StopWatching's thread every few milliseconds while it waits, so that a user interface keeps
    // painting (its own event loop, which must not dispatch the program's messages meanwhile).
    void SetStopWaitHook(std::function<void()> hook) { m_stopWaitHook = std::move(hook); }
    int GetWatchCount() const { return static_cast<int>(m_watchList.size()); }

    // Where each visit tells what it found (state, collection, jobs stored and missed); none by default. Set
    // it before StartWatching.
    void SetStatusBoard(std::shared_ptr<PrinterStatusBoard> board) { m_board = std::move(board); }

    // The program's launch mode (CTallywickApp::GetLaunchMode): not 0, the worker reports the demo notice
    // instead of visiting the printers. Set it before StartWatching.
    void SetLaunchMode(int mode) { m_launchMode = mode; }

    // Test and benchmark seams; set them while the worker is not running.
    void SetClock(std::shared_ptr<MonitorClock> clock) { m_clock = std::move(clock); }
    void SetReplyTimeout(int milliseconds) { m_replyTimeoutMs = milliseconds; }
    // With a job store server, a printer is collected by one collector at a time: the worker takes or renews
    // the printer's lease (JobStoreServer::LeaseSeconds, read at each visit) before reading its jobs, and
    // leaves the printer to the collector that holds it. The name it holds leases under
    // (JobStoreServer::CollectorName by default) and the lease's length can be set here (tests).
    void SetCollectorName(std::string name) { m_collectorName = std::move(name); }
    void SetLeaseSeconds(double seconds) { m_leaseSeconds = seconds; }
    // Ends the leases the worker took, so that their printers pass to another collector (or to this program
    // started again, under a new name) at its next visit rather than when they run out. For a collector
    // that stops for good, once the worker has stopped: a restart on changed settings keeps them, and a
    // collector that dies leaves them to run out.
    void ReleaseLeases();
    // Off: every printer is collected every kCollectionIntervalMs, however busy (the baseline of the
    // figures).
    void SetAdaptiveCollection(bool on) { m_adaptiveCollection = on; }
    // Off: no probes between collections (the baseline of the figures).
    void SetProbing(bool on) { m_probing = on; }
    // How many printers are visited at once: 0 (the default) reads it from the settings when watching starts
    // (CCommSettings::ReadVisitLanes); 1 visits one printer after another on the worker's own thread.
    void SetLanes(int lanes) { m_lanesAsked = lanes; }
    // The lanes of the run under way or the last one (1 when the visits run on the worker's thread).
    int Lanes() const { return m_lanes.load(); }
    // The most visits that were under way at one moment since watching started.
    int MostVisitsAtOnce() const { return m_mostVisits.load(); }
    // Whole cycles over the watch list that the worker has finished since it started (every printer was
    // considered once and every visit of the cycle has ended): a test that moves its clock waits for the next
    // one first, so that the visit it saw end has also set its next due time.
    uint64_t CompletedCycles() const { return m_completedCycles.load(); }
    // The paths of the job logs that got new rows since the last call, each once; any thread may ask.
    std::vector<std::string> TakeStoredJobLogs();

    // Where a collection earlier than every kCollectionIntervalMs is written in the diagnostic log.
    static constexpr const char* kUnit = "Tallywick";
    static constexpr long kEarlyCollectionLogPosition = 341;
    static constexpr long kProbeCollectionLogPosition = 342;
    // Of the diagnostic log line that names a job whose record could not be stored.
    static constexpr long kUnstoredJobLogPosition = 343;
    // Of the diagnostic log line that says the open-file limit is too low for the printers watched.
    static constexpr long kFileLimitLogPosition = 344;
    // Of the line that says how many records a stop left untried after one could not be stored.
    static constexpr long kLeftAtStopLogPosition = 345;
    // Open files a watched printer may hold at once (its channel's socket and two events, a job log's
    // database connection and file), and those the rest of the process keeps.
    static constexpr uint64_t kFilesPerPrinter = 5;
    static constexpr uint64_t kFilesBesidePrinters = 256;

    // True when more than limit milliseconds lie between then and now, by unsigned 32-bit difference.
    static bool HasPassed(uint32_t now, uint32_t then, uint32_t limit)
    {
        return static_cast<uint32_t>(now - then) > limit;
    }

private:
    void Run();
    // One cycle over the watch list on the worker's own thread.
    void RunCycleHere();
    // The visit of one printer on whichever thread runs it: its column table refreshed, then Step.
    int Visit(WatchEntry& entry);
    // One visit of one printer: 0, or -1 when the stop event is set and the cycle should end.
    int Step(WatchEntry& entry);
    void ReportDemoStatus(WatchEntry& entry);
    bool ConnectPrinter(WatchEntry& entry);
    bool CheckPrinterStatus(WatchEntry& entry);
    void FetchJobLog(WatchEntry& entry);
    // Whether a probe of the entry is due now and would hold up no other printer's collection.
    bool ProbeDue(const WatchEntry& entry, uint32_t now) const;
    // Asks the printer for record 0: true when its job number is not the one the last collection saw there.
    // A printer that does not answer is not probed again until its next collection.
    bool ProbeFindsNewJobs(WatchEntry& entry);
    int ProbeTimeoutMs() const { return std::min(m_replyTimeoutMs, kProbeReplyTimeoutMs); }
    void LogEarlyCollection(const WatchEntry& entry);
    void LogUnstoredJob(const WatchEntry& entry, int jobNumber);
    // Notes that the log at path got new rows, and tells the notify target unless a notice waits already.
    void NoteStoredJobs(const std::string& path);
    void ReleaseAllChannels();
    void Disconnect(WatchEntry& entry);
    void SendNotice(WatchEntry& entry, const StatusNotice& notice);
    void Pause(int milliseconds) { m_clock->Sleep(milliseconds); }
    // Waits until no other visit writes the job log at path, then holds it; Release gives it back. Two
    // queues of the same printer share its log, and their visits may run at once.
    void HoldJobLog(const std::string& path);
    void ReleaseJobLog(const std::string& path);

    uint64_t m_notifyTarget = 0;
    std::vector<std::unique_ptr<WatchEntry>> m_watchList;
    std::thread m_worker;
    std::unique_ptr<ManualResetEvent> m_stop;
    std::atomic<bool> m_running{false};
    // How many StopWatching calls wait for the worker now (nested through message handlers). Written on the
    // stopping thread, read on others.
    std::atomic<int> m_stopping{0};
    std::function<void()> m_stopWaitHook;
    std::atomic<bool> m_ended{false};
    ManualResetEvent m_endedEvent;

    std::shared_ptr<MonitorClock> m_clock;
    int m_replyTimeoutMs = kReplyTimeoutMs;
    std::string m_collectorName;
    double m_leaseSeconds = 0; // 0: the setting
    // The job store server on which the worker took a lease (empty while none since the last release).
    std::string m_leaseServer;
    std::mutex m_leaseLock;
    bool m_adaptiveCollection = true;
    bool m_probing = true;
    std::atomic<uint64_t> m_completedCycles{0};
    int m_lanesAsked = 0;
    std::atomic<int> m_lanes{1};
    std::atomic<int> m_visitsNow{0};
    std::atomic<int> m_mostVisits{0};
    // Guards what ProbeDue reads of the other printers (their channel, interval and last collection), which
    // their own visits write on other lanes.
    mutable std::mutex m_scheduleLock;
    // The printer queues as listed once for the round under way, by whichever visit first asks. Replaced by
    // the worker between rounds only, while no visit runs.
    std::shared_ptr<platform::Spooler::Listing> m_roundListing;
    std::mutex m_jobLogsLock;
    std::condition_variable m_jobLogFreed;
    std::set<std::string> m_jobLogsHeld;
    // The logs with new rows not yet taken: one notice stands for all of them, so a burst of collections
    // posts one message, and a target that never takes them gets no more than one.
    std::mutex m_storedLock;
    std::set<std::string> m_storedLogs;
    int m_launchMode = 0;
    std::string m_snmpCommunity;
    std::shared_ptr<PrinterStatusBoard> m_board;
};

} // namespace tallywick::comm
