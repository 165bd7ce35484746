// The monitor worker's thread, its cycle (on its lanes or on its own thread) and its visit of one printer:
// connecting, the status check and the collection of job records into the printer's job log.
#include "comm/CMonitorThread.h"

#include "app/CLog.h"
#include "app/MessageBoxes.h"
#include "comm/CCommSettings.h"
#include "comm/CJobInfoReply.h"
#include "comm/CLumoapiCommand.h"
#include "comm/CPrinterIdentity.h"
#include "comm/CSerialNumber.h"
#include "comm/CStatusReply.h"
#include "comm/MissedJobs.h"
#include "comm/PrinterEntry.h"
#include "comm/PrinterStatusBoard.h"
#include "comm/StatusNotice.h"
#include "comm/VisitLanes.h"
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"
#include "platform/spooler/Spooler.h"
#include "platform/system/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobStoreServer.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace tallywick::comm
{

namespace
{

app::CLog* AppLog()
{
    return app::CLog::Program();
}

} // namespace

CMonitorThread::CMonitorThread() : m_clock(std::make_shared<MonitorClock>()) {}

CMonitorThread::~CMonitorThread()
{
    StopWatching();
}

int CMonitorThread::AddPrinter(const std::string& printerName, PrinterEntry* printerEntry)
{
    if (m_running)
        return -1;
    for (const auto& entry : m_watchList)
        if (entry->printerName == printerName)
            return static_cast<int>(m_watchList.size());
    auto entry = std::make_unique<WatchEntry>();
    entry->printerName = printerName;
    entry->printerEntry = printerEntry;
    const uint32_t now = m_clock->Now();
    entry->lastCollectionTime = now - kCollectionIntervalMs;
    // Our choice for the open point: a printer that cannot be reached is reported at once, not only after
    // five minutes of silence.
    entry->lastNoticeTime = now - kCollectionIntervalMs - 1;
    m_watchList.push_back(std::move(entry));
    return static_cast<int>(m_watchList.size());
}

void CMonitorThread::StartWatching(uint64_t notifyTarget)
{
    if (m_running || m_stopping > 0 || m_watchList.empty())
        return;
    m_notifyTarget = notifyTarget;
    m_snmpCommunity = CCommSettings::ReadSnmpCommunity();
    m_lanes = m_lanesAsked > 0 ? m_lanesAsked : CCommSettings::ReadVisitLanes();
    // Each connected printer keeps its channel open between visits.
    const uint64_t files = m_watchList.size() * kFilesPerPrinter + kFilesBesidePrinters;
    const uint64_t room = platform::SystemInfo::EnsureOpenFileRoom(files);
    if (room != 0 && room < files)
        if (app::CLog* log = AppLog())
            log->Write(
                kUnit, kFileLimitLogPosition,
                "the open-file limit is " + std::to_string(room) + ", below the " + std::to_string(files) +
                    " that " + std::to_string(m_watchList.size()) +
                    " watched printers may need: printers beyond it cannot be reached; raise it (ulimit "
                    "-n, or LimitNOFILE= of the service)",
                true);
    m_visitsNow = 0;
    m_mostVisits = 0;
    m_stop = std::make_unique<ManualResetEvent>();
    m_ended = false;
    m_completedCycles = 0;
    m_endedEvent.Reset();
    try {
        m_worker = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_stop.reset();
        return;
    }
    m_running = true;
}

void CMonitorThread::StopWatching()
{
    if (m_running) {
        ++m_stopping;
        m_stop->Set();
        // The library's own questions (connecting, device ID, status) wait up to seconds and know nothing of
        // our stop event. Asked again on each turn of the wait below, so that a question a visit began just
        // after the first call ends too.
        LumoLibrary::CancelWaitsEverywhere();
        app::MessageBoxes* boxes = app::MessageBoxes::Program();
        if (boxes)
            boxes->SetOtherThreadMessagesAbandoned(true);
        const std::shared_ptr<platform::MessageQueue> queue = platform::MessageQueue::ForCurrentThread();
        // True after a wake-up that brought nothing we take (a message outside our range): then the next wait
        // is a plain one, so such a message cannot make this loop spin.
        bool idleWake = false;
        const int pollMs = m_stopWaitHook ? kStopPaintMs : kStopPollMs;
        while (!m_ended) {
            int handled = queue->DispatchSent();
            platform::Message message;
            while (!m_ended && queue->PeekMessage(0x400, 0x500, &message)) {
                ++handled;
                if (message.id != kRestartMonitoringMessage && message.id != kViewerLoadMessage)
                    platform::MessageQueue::Dispatch(message);
            }
            if (m_ended)
                break;
            if (handled > 0) {
                idleWake = false;
            } else if (idleWake) {
                m_endedEvent.WaitFor(pollMs);
                idleWake = false;
            } else {
                idleWake = queue->WaitForMessage(std::chrono::milliseconds(pollMs));
            }
            if (m_stopWaitHook)
                m_stopWaitHook();
            if (!m_ended)
                LumoLibrary::CancelWaitsEverywhere();
        }
        // A stop nested in a handler above has joined the worker already; the outermost call tidies up.
        if (m_worker.joinable())
            m_worker.join();
        if (--m_stopping > 0)
            return;
        if (boxes)
            boxes->SetOtherThreadMessagesAbandoned(false);
        m_stop.reset();
    }
    for (auto& entry : m_watchList)
        if (entry->library) {
            entry->library->UnloadLibrary();
            entry->library.reset();
        }
    m_watchList.clear();
    m_running = false;
}

void CMonitorThread::Run()
{
    // The queue questions of each visit go to the scheduler: a stop ends them too.
    const platform::Spooler::StopScope stopScope([this] { return m_stop->IsSet(); });
    // Until the system has run 30 s, in slices of one cycle wait, so that a stop asked for meanwhile (the
    // program quit right after log-on) is not held up by the rest of the 30 s.
    const uint32_t started = m_clock->Now();
    for (int left = started < kStartDelayMs ? static_cast<int>(kStartDelayMs - started) : 0;
         left > 0 && !m_stop->IsSet(); left -= kCycleWaitMs)
        Pause(std::min(left, kCycleWaitMs));
    // A stop is honoured between printers (each printer that is switched off costs seconds): no lane takes
    // another printer once the stop is set, and the visits under way end at their next stop point.
    std::unique_ptr<VisitLanes> lanes;
    const int wanted = std::min(m_lanes.load(), static_cast<int>(m_watchList.size()));
    if (wanted > 1 && !m_stop->IsSet()) {
        lanes = std::make_unique<VisitLanes>([this](size_t index) { Visit(*m_watchList[index]); },
                                             [this] { return m_stop->IsSet(); });
        if (lanes->Start(wanted) < 2)
            lanes.reset(); // the system makes no more threads: the visits run here, as with one lane
    }
    m_lanes = lanes ? lanes->Count() : 1;
    while (!m_stop->IsSet()) {
        m_roundListing = std::make_shared<platform::Spooler::Listing>();
        if (lanes)
            lanes->RunRound(m_watchList.size());
        else
            RunCycleHere();
        if (m_board)
            m_board->Tick();
        ++m_completedCycles;
        if (m_clock->WaitForStop(*m_stop, kCycleWaitMs))
            break;
    }
    lanes.reset();
    ReleaseAllChannels();
    platform::PostMessage(m_notifyTarget, kEndMessage, 0, 0);
    m_ended = true;
    m_endedEvent.Set();
}

void CMonitorThread::RunCycleHere()
{
    for (auto& entry : m_watchList) {
        if (m_stop->IsSet())
            break;
        if (Visit(*entry) == -1)
            break;
    }
}

int CMonitorThread::Visit(WatchEntry& entry)
{
    const int now = ++m_visitsNow;
    for (int most = m_mostVisits.load(); now > most && !m_mostVisits.compare_exchange_weak(most, now);) {
    }
    int result = 0;
    {
        // The queue questions of the visit go to the scheduler: a stop ends them too, on whichever thread.
        const platform::Spooler::StopScope stopScope([this] { return m_stop->IsSet(); });
        const platform::Spooler::ListingScope listing(m_roundListing);
        if (entry.printerEntry)
            RefreshColumnIds(*entry.printerEntry);
        result = Step(entry);
    }
    --m_visitsNow;
    return result;
}

int CMonitorThread::Step(WatchEntry& entry)
{
    if (m_launchMode != 0) {
        ReportDemoStatus(entry);
        return 0;
    }
    if (entry.channel == 0 && (!entry.statusRetry.Due(m_clock->Now()) || !ConnectPrinter(entry)))
        return 0;
    // A stop may have ended connecting part-way: no status check after a stop.
    if (m_stop->IsSet())
        return -1;
    const uint32_t interval = m_adaptiveCollection ? entry.interval.Current() : kCollectionIntervalMs;
    bool due = HasPassed(m_clock->Now(), entry.lastCollectionTime, interval);
    bool probed = false;
    if (due) {
        entry.probeHeld = false;
    } else if (m_probing && ProbeDue(entry, m_clock->Now())) {
        due = probed = ProbeFindsNewJobs(entry);
        if (m_stop->IsSet())
            return -1;
    }
    if (due) {
        if (!CheckPrinterStatus(entry)) {
            Disconnect(entry);
            return 0;
        }
        if (interval < kCollectionIntervalMs && !probed)
            LogEarlyCollection(entry);
        FetchJobLog(entry);
    }
    return m_stop->IsSet() ? -1 : 0;
}

bool CMonitorThread::ProbeDue(const WatchEntry& entry, uint32_t now) const
{
    if (entry.probeHeld || !entry.printerEntry || !entry.printerEntry->AddJobInfo ||
        entry.connectionSerial.empty() || !HasPassed(now, entry.lastCollectionTime, kProbeIntervalMs) ||
        !HasPassed(now, entry.lastProbeTime, kProbeIntervalMs))
        return false;
    // A probe may not make another printer's collection late: none may fall due while it could last.
    const uint32_t longest = static_cast<uint32_t>(ProbeTimeoutMs()) + kProbeOverheadMs;
    std::lock_guard<std::mutex> schedule(m_scheduleLock);
    for (const auto& other : m_watchList) {
        if (other.get() == &entry || other->channel == 0)
            continue;
        const uint32_t interval = m_adaptiveCollection ? other->interval.Current() : kCollectionIntervalMs;
        const uint32_t since = now - other->lastCollectionTime;
        if (since >= interval || interval - since <= longest)
            return false;
    }
    return true;
}

bool CMonitorThread::ProbeFindsNewJobs(WatchEntry& entry)
{
    uint8_t request[CLumoapiCommand::kBufferSize] = {};
    uint8_t reply[CLumoapiCommand::kBufferSize] = {};
    const int length = entry.printerEntry->AddJobInfo(request, sizeof request, 0);
    CLumoapiCommand command(entry.library.get(), entry.channelKind);
    command.SetPause([this](int ms) { Pause(ms); });
    command.SetSnmpCommunity(m_snmpCommunity);
    command.SetClock([this] { return m_clock->Now(); });
    command.SetStopRequest([this] { return m_stop->IsSet(); });
    const int result =
        command.ExchangeCommand(entry.printerName, request, length, reply, sizeof reply, ProbeTimeoutMs());
    entry.lastProbeTime = m_clock->Now();
    if (m_stop->IsSet())
        return false;
    CJobInfoReply record;
    const bool parsed = result > 0 && record.Parse(reply, sizeof reply);
    if (result <= 0 || (!parsed && !record.HasMarker())) {
        entry.probeHeld = true; // silent or not making sense: left alone until its collection is due
        return false;
    }
    // ":NA": the printer holds no record, so nothing new to fetch either.
    if (!parsed || record.JobNumber() == entry.newestJob)
        return false;
    if (app::CLog* log = AppLog())
        log->Write(kUnit, kProbeCollectionLogPosition,
                   entry.printerName + ": collected early, " +
                       std::to_string(static_cast<uint32_t>(m_clock->Now() - entry.lastCollectionTime) / 1000) +
                       " s after the last collection: a look between collections found job " +
                       std::to_string(record.JobNumber()) +
                       (entry.newestJob >= 0 ? " where job " + std::to_string(entry.newestJob) + " was"
                                             : " where there was none"),
                   true);
    return true;
}

void CMonitorThread::ReportDemoStatus(WatchEntry& entry)
{
    const uint32_t now = m_clock->Now();
    if (!HasPassed(now, entry.lastCollectionTime, kCollectionIntervalMs))
        return;
    SendNotice(entry, MakeStatusNotice(CSerialNumber::kDemo, 0, 1));
    entry.lastNoticeTime = m_clock->Now();
    if (m_board)
        m_board->Answered(entry.printerName, 0);
}

bool CMonitorThread::ConnectPrinter(WatchEntry& entry)
{
    const auto fail = [this, &entry] {
        entry.connectionSerial.clear();
        // A question ended by the stop says nothing about the printer.
        if (!m_stop->IsSet()) {
            // Tried again after the same waits as a printer whose status query fails: with many printers
            // watched a cycle that collects nothing takes moments, and a printer that is off would be tried
            // in each.
            entry.statusRetry.Failed(m_clock->Now());
            if (m_board)
                m_board->NotAnswering(entry.printerName);
        }
        if (!m_stop->IsSet() && HasPassed(m_clock->Now(), entry.lastNoticeTime, kCollectionIntervalMs)) {
            SendNotice(entry, MakeStatusNotice("", -1, 0));
            entry.lastNoticeTime = m_clock->Now();
        }
        if (entry.library) {
            entry.library->UnloadLibrary();
            entry.library.reset();
        }
        return false;
    };

    auto library = std::make_unique<LumoLibrary>();
    if (!library->LoadLibraryForPrinter(entry.printerName)) {
        entry.library = std::move(library);
        return fail();
    }
    {
        // A trial channel: some libraries only answer properly after a fresh load when the first open fails.
        CLumoapiCommand trial(library.get(), -1);
        trial.SetPause([this](int ms) { Pause(ms); });
        const int channel = trial.OpenPrinterChannel(entry.printerName);
        if (channel > 0) {
            trial.ClosePrinterChannel(channel);
        } else {
            library->UnloadLibrary();
            library->LoadLibraryForPrinter(entry.printerName);
        }
    }
    entry.library = std::move(library);

    CLumoapiCommand command(entry.library.get(), -1);
    command.SetPause([this](int ms) { Pause(ms); });
    if (!command.CheckDeviceId(entry.printerName, CPrinterIdentity::GetDriverName(entry.printerName)))
        return fail();
    int kind = -1;
    const int channel = command.OpenPrinterChannel(entry.printerName, &kind);
    entry.channelKind = kind;
    if (channel <= 0)
        return fail();
    std::lock_guard<std::mutex> schedule(m_scheduleLock);
    entry.channel = channel;
    return true;
}

bool CMonitorThread::CheckPrinterStatus(WatchEntry& entry)
{
    CLumoapiCommand command(entry.library.get(), -1);
    command.SetPause([this](int ms) { Pause(ms); });
    CStatusReply reply;
    if (command.QueryStatus(entry.channel, reply) <= 0) {
        if (m_stop->IsSet())
            return false; // ended by the stop: nothing learnt of the printer
        // Connecting passed, so this printer would be connected again in the very next cycle: hold that
        // back, and report it no more often than a printer that cannot be connected at all.
        entry.statusRetry.Failed(m_clock->Now());
        if (m_board)
            m_board->NotAnswering(entry.printerName);
        if (HasPassed(m_clock->Now(), entry.lastNoticeTime, kCollectionIntervalMs)) {
            SendNotice(entry, MakeStatusNotice("", -1, 0));
            entry.lastNoticeTime = m_clock->Now();
        }
        return false;
    }
    entry.statusRetry.Answered();
    // A reply without a serial number says nothing about which unit answers: it is not a new one.
    const std::string serial = reply.HasSerialNumber() || entry.connectionSerial.empty()
                                   ? reply.GetSerialNumber()
                                   : entry.connectionSerial;
    if (!entry.connectionSerial.empty() && entry.connectionSerial != serial) {
        // Another unit answers on this queue. No notice, and the connection is dropped, so that nothing of
        // the new unit goes into the old unit's log. The serial is forgotten too: kept, it would refuse the
        // new unit on every later connection until monitoring is restarted, and the records it holds would
        // age out of its memory uncollected. The next connection takes the new unit on as a new printer.
        entry.connectionSerial.clear();
        return false;
    }
    const StatusNotice notice = MakeStatusNotice(serial, reply.GetStatusCode(), 1);
    entry.connectionSerial = notice.serialNumber;
    SendNotice(entry, notice);
    entry.lastNoticeTime = m_clock->Now();
    if (m_board)
        m_board->Answered(entry.printerName, notice.statusCode);
    return true;
}

void CMonitorThread::NoteStoredJobs(const std::string& path)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> guard(m_storedLock);
        first = m_storedLogs.empty();
        m_storedLogs.insert(path);
    }
    if (first)
        platform::PostMessage(m_notifyTarget, kJobsStoredMessage);
}

std::vector<std::string> CMonitorThread::TakeStoredJobLogs()
{
    std::lock_guard<std::mutex> guard(m_storedLock);
    std::vector<std::string> paths(m_storedLogs.begin(), m_storedLogs.end());
    m_storedLogs.clear();
    return paths;
}

void CMonitorThread::FetchJobLog(WatchEntry& entry)
{
    PrinterEntry* printer = entry.printerEntry;
    if (!printer || !printer->AddJobInfo || entry.connectionSerial.empty())
        return;
    app::CLog* log = AppLog();
    if (log)
        log->SetContext(entry.connectionSerial);
    {
        const std::string model = CPrinterIdentity::ModelName(printer->driverName);
        store::CMainMDBFileAccess database(model, entry.connectionSerial);
        const store::JobLogPrinter storePrinter = ToJobLogPrinter(*printer);
        bool usable = true;
        std::vector<int> answered; // every job number the printer answered with, for the interval rule
        const std::string logPath = database.GetFilePath();
        HoldJobLog(logPath);
        database.SetPrinter(storePrinter);
        if (database.UsesServer() ? !database.LogExists()
                                  : !platform::FileSystem::IsFile(database.GetFilePath()))
            usable = database.CreateDatabase(storePrinter) != 0;
        if (usable)
            usable = database.OpenDatabase(false) != 0;
        bool leased = true;
        if (usable && database.UsesServer()) {
            const std::string collector =
                m_collectorName.empty() ? store::JobStoreServer::CollectorName() : m_collectorName;
            const double seconds =
                m_leaseSeconds > 0 ? m_leaseSeconds : store::JobStoreServer::LeaseSeconds();
            leased = database.TakeLease(collector, seconds);
            if (leased) {
                const std::lock_guard<std::mutex> guard(m_leaseLock);
                m_leaseServer = store::JobStoreServer::ConnectionString();
            }
            // A server lost just now is a failed visit; a printer another collector holds is that one's.
            usable = leased || store::JobStoreServer::Reachable();
        }
        if (usable && leased) {
            struct Slot {
                std::string text;
                int jobNumber = -1;
            } slots[kMaxRecords];
            // A stop is honoured between record requests; what arrived so far is still stored below.
            // Whether every record the printer offers was read: only then does a gap between the stored jobs
            // and the oldest one answered tell of jobs lost.
            bool reachedOldest = false;
            bool cutShort = false;
            int newestJob = -1;
            for (int i = 0; i < kMaxRecords && !m_stop->IsSet(); ++i) {
                uint8_t request[CLumoapiCommand::kBufferSize] = {};
                uint8_t reply[CLumoapiCommand::kBufferSize] = {};
                const int length = printer->AddJobInfo(request, sizeof request, i);
                CLumoapiCommand command(entry.library.get(), entry.channelKind);
                command.SetPause([this](int ms) { Pause(ms); });
                command.SetSnmpCommunity(m_snmpCommunity);
                command.SetClock([this] { return m_clock->Now(); });
                command.SetStopRequest([this] { return m_stop->IsSet(); });
                if (command.ExchangeCommand(entry.printerName, request, length, reply, sizeof reply,
                                            m_replyTimeoutMs) <= 0) {
                    cutShort = true;
                    break;
                }
                // A reply of another kind earns a pause; ":NA" (no record at this index) goes on at once.
                CJobInfoReply record;
                if (!record.Parse(reply, sizeof reply)) {
                    if (!record.HasMarker())
                        Pause(kRecordPauseMs);
                    continue;
                }
                if (record.RecordCount() <= i) {
                    reachedOldest = true;
                    break;
                }
                answered.push_back(record.JobNumber());
                if (i == 0)
                    newestJob = record.JobNumber();
                const int codeB = record.CodeB();
                if (codeB != 1 && codeB != 2) {
                    slots[i].text = record.RecordText() + "\n";
                    slots[i].jobNumber = record.JobNumber();
                }
                Pause(kRecordPauseMs);
            }
            // Ten requests made without a failure or a stop also read all the printer offers.
            reachedOldest = reachedOldest || (!cutShort && !m_stop->IsSet());
            entry.newestJob = newestJob;
            const int newestStored = MissedJobs::NewestStored(database);
            // Records kept from visits whose store went away come first: they are older than these. Jobs the
            // log holds already are answered again at every collection: only new rows count.
            std::vector<std::pair<int, std::string>> unstored;
            int stored = 0;
            // Once a record fails while the worker is stopping, the rest are not tried: each would wait for
            // the busy log (another program writing it) as long as the first, and hold the stop that long.
            bool passOver = false;
            int leftForLater = 0;
            const auto keep = [&](int jobNumber, std::string& text) {
                // A record that cannot be stored is passed over, so that it never holds back the newer ones;
                // the printer still holds it, and the next collection tries it again.
                bool added = false;
                const bool tried = !passOver;
                if (tried && database.InsertJob(storePrinter, jobNumber, text, &added)) {
                    stored += added;
                    return;
                }
                passOver = passOver || m_stop->IsSet();
                if (database.UsesServer() && !store::JobStoreServer::Reachable())
                    // The store logged once that the server is gone; the record waits here for it.
                    unstored.emplace_back(jobNumber, std::move(text));
                else if (tried)
                    LogUnstoredJob(entry, jobNumber);
                else
                    ++leftForLater;
            };
            for (auto& [jobNumber, text] : entry.unstoredJobs)
                keep(jobNumber, text);
            for (int i = kMaxRecords - 1; i >= 0; --i)
                if (slots[i].jobNumber != -1)
                    keep(slots[i].jobNumber, slots[i].text);
            if (leftForLater > 0)
                if (app::CLog* log = AppLog())
                    log->Write(kUnit, kLeftAtStopLogPosition,
                               entry.printerName + ": stopping; " + std::to_string(leftForLater) +
                                   " more records were not tried, and the next collection stores them",
                               true);
            if (unstored.size() > WatchEntry::kMostUnstoredJobs)
                unstored.erase(unstored.begin(),
                               unstored.end() - static_cast<std::ptrdiff_t>(WatchEntry::kMostUnstoredJobs));
            entry.unstoredJobs = std::move(unstored);
            MissedJobs::ReportNew(entry.printerName, newestStored, answered, reachedOldest);
            if (m_board)
                m_board->Collected(entry.printerName, stored,
                                   MissedJobs::CountNew(newestStored, answered, reachedOldest));
            database.CloseAll();
            // Each insert is committed by now: a viewer that reads the log on this notice sees the rows.
            if (stored > 0)
                NoteStoredJobs(logPath);
        }
        ReleaseJobLog(logPath);
        std::lock_guard<std::mutex> schedule(m_scheduleLock);
        entry.lastCollectionTime = m_clock->Now();
        if (usable && leased)
            entry.interval.Collected(entry.connectionSerial, answered, entry.lastCollectionTime);
        else if (!usable)
            entry.interval.Failed();
    }
    if (log)
        log->SetContext("");
    store::DatabaseErrors::ReportDatabaseErrors(nullptr);
}

void CMonitorThread::HoldJobLog(const std::string& path)
{
    std::unique_lock<std::mutex> lock(m_jobLogsLock);
    m_jobLogFreed.wait(lock, [&] { return m_jobLogsHeld.count(path) == 0; });
    m_jobLogsHeld.insert(path);
}

void CMonitorThread::ReleaseJobLog(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(m_jobLogsLock);
        m_jobLogsHeld.erase(path);
    }
    m_jobLogFreed.notify_all();
}

void CMonitorThread::LogUnstoredJob(const WatchEntry& entry, int jobNumber)
{
    if (app::CLog* log = AppLog())
        log->Write(kUnit, kUnstoredJobLogPosition,
                   entry.printerName + ": job " + std::to_string(jobNumber) +
                       " was not stored (the line before says why); the next collection tries it again",
                   true);
}

void CMonitorThread::LogEarlyCollection(const WatchEntry& entry)
{
    if (app::CLog* log = AppLog())
        log->Write(
            kUnit, kEarlyCollectionLogPosition,
            entry.printerName + ": collected early, " +
                std::to_string(static_cast<uint32_t>(m_clock->Now() - entry.lastCollectionTime) / 1000) +
                " s after the last collection instead of " + std::to_string(kCollectionIntervalMs / 1000) +
                " s: " + entry.interval.Reason(),
            true);
}

void CMonitorThread::ReleaseLeases()
{
    std::string server;
    {
        const std::lock_guard<std::mutex> guard(m_leaseLock);
        server.swap(m_leaseServer);
    }
    // A server known to be gone is not waited for: the leases run out there by themselves.
    if (server.empty() || !store::JobStoreServer::Reachable())
        return;
    const std::string collector =
        m_collectorName.empty() ? store::JobStoreServer::CollectorName() : m_collectorName;
    store::CMainMDBFileAccess::ReleaseLeases(server, collector);
}

void CMonitorThread::ReleaseAllChannels()
{
    for (auto& entry : m_watchList)
        if (entry->channel != 0)
            Disconnect(*entry);
}

void CMonitorThread::Disconnect(WatchEntry& entry)
{
    CLumoapiCommand command(entry.library.get(), -1);
    command.ClosePrinterChannel(entry.channel);
    {
        std::lock_guard<std::mutex> schedule(m_scheduleLock);
        entry.channel = 0;
    }
    if (entry.library) {
        entry.library->UnloadLibrary();
        entry.library.reset();
    }
}

void CMonitorThread::SendNotice(WatchEntry& entry, const StatusNotice& notice)
{
    platform::SendMessage(m_notifyTarget, kStatusMessage,
                          reinterpret_cast<platform::WParam>(entry.printerName.c_str()),
                          reinterpret_cast<platform::LParam>(&notice));
}

} // namespace tallywick::comm
