// The command-line collector.
#include "tools/tallyctl/Collector.h"

#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "comm/Alert.h"
#include "comm/CMonitorThread.h"
#include "comm/CollectionSession.h"
#include "comm/MissedJobs.h"
#include "comm/StatusNotice.h"
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"
#include "platform/spooler/Spooler.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogSetup.h"
#include "store/StoreLog.h"
#include "tools/tallyctl/JobLogCatalog.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <mutex>

namespace tallywick::tools
{

namespace
{

std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int)
{
    g_stop = true;
}

// The main window's part for the worker: takes its status notices on this thread, has the session keep the
// entry's notice and serial number as the program does, and tells of each notice in a line.
class NoticeTarget : public platform::MessageTarget
{
public:
    NoticeTarget(comm::CollectionSession& session, std::ostream& err, std::mutex& errLock)
        : m_session(session), m_err(err), m_errLock(errLock)
    {
    }
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override
    {
        if (id != comm::CMonitorThread::kStatusMessage)
            return 0;
        const std::string name = reinterpret_cast<const char*>(wParam);
        const auto* notice = reinterpret_cast<const comm::StatusNotice*>(lParam);
        if (m_session.ApplyNotice(name, *notice) == -1)
            return -1;
        const std::string serial(notice->serialNumber);
        std::lock_guard<std::mutex> guard(m_errLock);
        if (notice->statusCode == -1)
            m_err << "status " << name << ": no answer" << std::endl;
        else
            m_err << "status " << name << ": serial " << serial << ", status code " << notice->statusCode
                  << std::endl;
        return 0;
    }

private:
    comm::CollectionSession& m_session;
    std::ostream& m_err;
    std::mutex& m_errLock;
};

// Each alert as a line on stderr, beside the alert command and the diagnostic log.
class AlertLines : public comm::AlertSink
{
public:
    AlertLines(std::ostream& err, std::mutex& errLock) : m_err(err), m_errLock(errLock) {}
    void Deliver(const comm::Alert& alert) override
    {
        std::lock_guard<std::mutex> guard(m_errLock);
        m_err << "alert " << comm::AlertKindName(alert.kind, alert.ended) << " " << alert.printer << ": "
              << alert.text << std::endl;
    }

private:
    std::ostream& m_err;
    std::mutex& m_errLock;
};

// The watched printers with a supported model, as the program's monitoring start finds them.
std::vector<PrinterInfo> WatchedPrinters(const JobLogCatalog& catalog, std::string* error)
{
    std::vector<PrinterInfo> printers, watched;
    if (!catalog.Printers(&printers, error))
        return watched;
    for (const PrinterInfo& p : printers)
        if (p.watched)
            watched.push_back(p);
    return watched;
}

std::string Names(const std::vector<PrinterInfo>& printers)
{
    std::string names;
    for (const PrinterInfo& p : printers)
        names += (names.empty() ? "" : ", ") + p.name;
    return names.empty() ? "no printer" : names;
}

} // namespace

Collector::Collector(std::string installationFolder, std::ostream& out, std::ostream& err, bool printJobs)
    : m_folder(std::move(installationFolder)), m_out(out), m_err(err), m_printJobs(printJobs)
{
}

void Collector::RequestStop()
{
    g_stop = true;
}

int Collector::Run()
{
    // The session holds the lock from here until it goes, across restarts on changed watch settings.
    comm::CollectionSession session;
    std::string holder;
    if (!session.TakeCollectorLock(m_folder, kLockDescription, &holder)) {
        m_err << "tallyctl: not collecting: the job logs in " << m_folder
              << "/Joblog are collected already by " << holder << std::endl;
        return 1;
    }
    g_stop = false;
    struct sigaction action {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldTerm {
    }, oldInt{};
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGINT, &action, &oldInt);
    // The watch settings are looked at through the scheduler's queue list: a stop ends that question too.
    const platform::Spooler::StopScope stopScope([] { return g_stop.load(); });

    // Database failures and new missed jobs as lines, besides the diagnostic log. They come from the worker:
    // while it runs, every line on m_err is written under errLock.
    std::mutex errLock;
    store::StoreLog::SetWriter([&](const std::string& unit, long position, const std::string& message) {
        if (app::CTallywickApp* app = app::CTallywickApp::GetCurrent())
            app->GetLog().Write(unit, position, message, true);
        std::lock_guard<std::mutex> guard(errLock);
        m_err << "database error (" << unit << " " << position << "): " << message << std::endl;
    });
    store::DatabaseErrors::SetReportHook([&](void*) {
        std::lock_guard<std::mutex> guard(errLock);
        m_err << "database errors were counted; the lines above say what failed" << std::endl;
    });
    // A line of this thread while the worker may be writing its own.
    const auto say = [&](const std::string& line) {
        std::lock_guard<std::mutex> guard(errLock);
        m_err << line << std::endl;
    };
    comm::MissedJobs::SetReporter([&](const std::string& printer, const std::string& line) {
        if (app::CTallywickApp* app = app::CTallywickApp::GetCurrent())
            app->GetLog().Write("Tallywick", comm::MissedJobs::kLogPosition, printer + ": " + line, true);
        std::lock_guard<std::mutex> guard(errLock);
        m_err << "missed " << printer << ": " << line << std::endl;
    });

    const JobLogCatalog catalog(m_folder);
    NoticeTarget target(session, m_err, errLock);
    session.AddAlertSink(std::make_shared<AlertLines>(m_err, errLock));
    if (m_wallClock) {
        session.Status().SetClock(m_wallClock);
        session.Alerts().SetClock(m_wallClock);
    }
    std::map<std::string, long> seenRows; // log path -> highest row id printed
    std::vector<PrinterInfo> watching;
    int status = 0;

    // Before any printer is added: an entry's first visit is reckoned on the worker's clock.
    if (m_clock)
        session.Monitor().SetClock(m_clock);
    if (m_replyTimeoutMs > 0)
        session.Monitor().SetReplyTimeout(m_replyTimeoutMs);
    const auto startMonitoring = [&](const std::vector<PrinterInfo>& printers) {
        std::vector<comm::CollectionSession::Printer> watched;
        for (const PrinterInfo& p : printers)
            watched.push_back({p.name, p.driverName, p.serial});
        std::string why;
        if (!session.AddPrinters(watched, &why)) {
            m_err << "tallyctl: cannot load the plug-in for " << why << "; not monitoring until the settings change"
                  << std::endl;
            return;
        }
        session.Start(target.Id());
    };
    // The new rows of each watched printer's log, one line each; at the first look only the newest is
    // remembered, so a restart does not print the whole log again.
    const auto printNewJobs = [&] {
        for (const comm::PrinterEntry* entry : session.Entries()) {
            if (entry->entrySerial.empty())
                continue;
            store::CMainMDBFileAccess log(app::Installation::GetModelName(entry->driverName),
                                          entry->entrySerial);
            if (log.OpenDatabase(true) != 1)
                continue;
            const bool first = !seenRows.count(log.GetFilePath());
            long& seen = seenRows[log.GetFilePath()];
            const std::string query =
                first ? "SELECT max(rowid) FROM JobLog"
                      : "SELECT rowid, [" + store::JobLogSetup::Text(100001) + "], [" +
                            store::JobLogSetup::Text(50017) + "], [" + store::JobLogSetup::Text(50018) +
                            "], [" + store::JobLogSetup::Text(50009) + "] FROM JobLog WHERE rowid > " +
                            std::to_string(seen) + " ORDER BY rowid";
            long highest = seen;
            log.ForEachRow(query, [&](const std::vector<std::string_view>& cells) {
                highest = std::max(highest, std::atol(std::string(cells[0]).c_str()));
                if (!first && cells.size() >= 5)
                    m_out << "stored " << entry->printerName << " job " << cells[1] << " " << cells[2]
                          << " - " << cells[3] << " \"" << cells[4] << "\"" << std::endl;
                return true;
            });
            seen = highest;
        }
    };

    std::string error;
    watching = WatchedPrinters(catalog, &error);
    if (g_stop) { // asked to stop while the queues were listed: a clean stop, whatever the listing said
        m_err << "stopped" << std::endl;
    } else if (!error.empty()) {
        m_err << "tallyctl: " << error << std::endl;
        status = 1;
    } else {
        m_err << "collecting " << Names(watching) << " (" << m_folder << ")" << std::endl;
        startMonitoring(watching);
        const auto queue = platform::MessageQueue::ForCurrentThread();
        auto nextPoll = std::chrono::steady_clock::now();
        while (!g_stop) {
            queue->DispatchPending();
            queue->WaitForMessage(std::chrono::milliseconds(50));
            if (std::chrono::steady_clock::now() < nextPoll)
                continue;
            nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_pollMs);
            if (m_printJobs)
                printNewJobs();
            std::string why;
            const std::vector<PrinterInfo> now = WatchedPrinters(catalog, &why);
            if (why.empty() && Names(now) != Names(watching)) {
                say("watch settings changed: collecting " + Names(now));
                session.Stop();
                watching = now;
                startMonitoring(watching);
            }
        }
        say("stopping: finishing the visit under way");
        session.Monitor().StopWatching();
        if (m_printJobs)
            printNewJobs();
        session.Stop();
        m_err << "stopped" << std::endl;
    }
    comm::MissedJobs::SetReporter({});
    store::DatabaseErrors::SetReportHook({});
    store::StoreLog::SetWriter({});
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    return status;
}

} // namespace tallywick::tools
