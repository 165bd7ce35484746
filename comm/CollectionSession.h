// One collection of job logs: the watched printers' entries with their model plug-ins, the monitor worker
// that visits them, the one-collector lock, and what a status notice changes in an entry (its notice and its
// serial number, which is kept as "SerialNo" in the settings). The program's main window and `tallyctl
// collect` each run one, with the same status records of the printers (kept in a state file beside the
// collector lock while the lock is held) and the same alerts and alert command; a window gets copies of the
// entries (Snapshot), never a pointer to one, as the worker writes them while it runs and they go when it
// stops.
#pragma once

#include "app/CollectorLock.h"
#include "comm/AlertEngine.h"
#include "comm/CMonitorThread.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/PrinterEntry.h"
#include "comm/PrinterStatusBoard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::comm
{

struct StatusNotice;

class AlertCommand;

class CollectionSession
{
public:
    // A printer to collect from: its queue, the queue's driver and the serial number kept for it.
    struct Printer {
        std::string name;
        std::string driverName;
        std::string serial;
    };

    CollectionSession() = default;
    // Stops the worker, deletes the entries, ends the worker's leases on the job store server and releases
    // the collector lock.
    ~CollectionSession();
    CollectionSession(const CollectionSession&) = delete;
    CollectionSession& operator=(const CollectionSession&) = delete;

    // Makes an entry per printer with its plug-in loaded and hands it to the worker. False at the first
    // plug-in that cannot be loaded (error says which and why); the entries made before it stay, and the
    // caller decides whether to start.
    bool AddPrinters(const std::vector<Printer>& printers, std::string* error = nullptr);
    // Starts the worker on the entries, reporting to notifyTarget (0x411 and its end). The alert settings and
    // the alert command are read afresh from the installation's settings; the status records follow the
    // entries (at the first start with the day's counts of the state file an earlier run left).
    void Start(std::uint64_t notifyTarget);
    // Stops the worker (the visit under way stores what it fetched) and deletes the entries, giving back
    // their plug-ins. A window's copies keep their own hold on them. The state file is written.
    void Stop();

    // The printers' status records, which the worker's visits keep; any thread may read them.
    PrinterStatusBoard& Status() { return *m_board; }
    const PrinterStatusBoard& Status() const { return *m_board; }
    // The alert rules; their clock is a test seam.
    AlertEngine& Alerts() { return m_alerts; }
    // An output of the alerts besides the alert command (the desktop notification, tallyctl's lines), from
    // the next Start on.
    void AddAlertSink(std::shared_ptr<AlertSink> sink);
    // The alert command of the last Start, or nullptr when the settings name none.
    AlertCommand* Command() const { return m_command.get(); }

    // Takes the one-collector lock of the installation folder without waiting, naming the taker by
    // description; true at once when this session holds it already. False when another collector holds it or
    // the lock file cannot be made (holder receives who or why, CollectorLock::TryAcquire). Stop keeps the
    // lock, so that a restart on changed watch settings never lets another collector in between.
    bool TakeCollectorLock(const std::string& installationFolder, const std::string& description,
                           std::string* holder = nullptr);
    // Also ends the worker's leases on the job store server once the worker has stopped (the collector stops
    // for good).
    void ReleaseCollectorLock();
    bool HoldsCollectorLock() const { return m_lock && m_lock->IsHeld(); }

    // A status notice of the worker, on the thread of the notify target: kept in the printer's entry with
    // the serial number it names; a new serial number of a printer that answered is written to the
    // settings as well. -1 for a printer without entry, 1 when the serial number changed, else 0.
    int ApplyNotice(const std::string& printerName, const StatusNotice& notice);

    // A window's copy of one entry, or of every entry in order.
    std::optional<PrinterSnapshot> Snapshot(const std::string& printerName) const;
    std::vector<PrinterSnapshot> Snapshots() const;

    // The worker, for its seams (clock, reply timeout, stop wait hook): set them before AddPrinters, as an
    // entry's first visit is reckoned on the worker's clock when it is added.
    CMonitorThread& Monitor() { return m_monitor; }
    const CPtrListDLLFunc& Entries() const { return m_entries; }
    bool IsRunning() const { return m_monitor.IsRunning(); }

private:
    std::shared_ptr<PrinterStatusBoard> m_board = std::make_shared<PrinterStatusBoard>();
    AlertEngine m_alerts;
    std::shared_ptr<AlertCommand> m_command;
    std::vector<std::shared_ptr<AlertSink>> m_sinks;
    bool m_loadedStatus = false;
    CPtrListDLLFunc m_entries;
    CMonitorThread m_monitor;
    std::unique_ptr<app::CollectorLock> m_lock;
};

} // namespace tallywick::comm
