// One collection of job logs: the watched printers' entries with their model plug-ins, the monitor worker
// that visits them, the one-collector lock, and what a status notice changes in an entry (its notice and its
// serial number, which is kept as "SerialNo" in the settings). The program's main window and `tallyctl
// collect` each run one; a window gets copies of the entries (Snapshot), never a pointer to one, as the
// worker writes them while it runs and they go when it stops.
#pragma once

#include "app/CollectorLock.h"
#include "comm/CMonitorThread.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/PrinterEntry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::comm
{

struct StatusNotice;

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
    // Stops the worker, deletes the entries and releases the collector lock.
    ~CollectionSession();
    CollectionSession(const CollectionSession&) = delete;
    CollectionSession& operator=(const CollectionSession&) = delete;

    // Makes an entry per printer with its plug-in loaded and hands it to the worker. False at the first
    // plug-in that cannot be loaded (error says which and why); the entries made before it stay, and the
    // caller decides whether to start.
    bool AddPrinters(const std::vector<Printer>& printers, std::string* error = nullptr);
    // Starts the worker on the entries, reporting to notifyTarget (0x411 and its end).
    void Start(std::uint64_t notifyTarget);
    // Stops the worker (the visit under way stores what it fetched) and deletes the entries, giving back
    // their plug-ins. A window's copies keep their own hold on them.
    void Stop();

    // Takes the one-collector lock of the installation folder without waiting, naming the taker by
    // description; true at once when this session holds it already. False when another collector holds it or
    // the lock file cannot be made (holder receives who or why, CollectorLock::TryAcquire). Stop keeps the
    // lock, so that a restart on changed watch settings never lets another collector in between.
    bool TakeCollectorLock(const std::string& installationFolder, const std::string& description,
                           std::string* holder = nullptr);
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
    CPtrListDLLFunc m_entries;
    CMonitorThread m_monitor;
    std::unique_ptr<app::CollectorLock> m_lock;
};

} // namespace tallywick::comm
