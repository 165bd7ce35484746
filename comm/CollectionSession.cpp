// A collection of job logs: entries, worker, collector lock and status notices.
#include "comm/CollectionSession.h"

#include "comm/CProfileSerialStore.h"
#include "comm/StatusNotice.h"

#include <mutex>

namespace tallywick::comm
{

CollectionSession::~CollectionSession()
{
    Stop();
}

bool CollectionSession::AddPrinters(const std::vector<Printer>& printers, std::string* error)
{
    for (const Printer& printer : printers) {
        auto* entry = new PrinterEntry();
        entry->printerName = printer.name;
        entry->driverName = printer.driverName;
        entry->entrySerial = printer.serial;
        std::string why;
        if (!m_entries.AddPrinterEntry(entry, &why)) {
            delete entry;
            if (error)
                *error = printer.name + ": " + why;
            return false;
        }
        m_monitor.AddPrinter(printer.name, entry);
    }
    return true;
}

void CollectionSession::Start(std::uint64_t notifyTarget)
{
    m_monitor.StartWatching(notifyTarget);
}

void CollectionSession::Stop()
{
    m_monitor.StopWatching();
    while (PrinterEntry* entry = m_entries.RemoveFirstEntry())
        delete entry;
}

bool CollectionSession::TakeCollectorLock(const std::string& installationFolder,
                                          const std::string& description, std::string* holder)
{
    if (HoldsCollectorLock())
        return true;
    m_lock = std::make_unique<app::CollectorLock>(installationFolder);
    return m_lock->TryAcquire(description, holder);
}

void CollectionSession::ReleaseCollectorLock()
{
    if (m_lock)
        m_lock->Release();
}

int CollectionSession::ApplyNotice(const std::string& printerName, const StatusNotice& notice)
{
    PrinterEntry* entry = m_entries.Find(printerName);
    if (!entry)
        return -1;
    bool serialChanged = false;
    {
        const std::lock_guard<std::mutex> lock(m_entries.Lock());
        entry->lastNotice = notice;
        serialChanged = notice.valid && notice.statusCode != -1 && entry->entrySerial != notice.serialNumber;
        if (serialChanged)
            entry->entrySerial = notice.serialNumber;
    }
    if (serialChanged)
        CProfileSerialStore().WriteSerialNo(printerName, notice.serialNumber);
    return serialChanged ? 1 : 0;
}

std::optional<PrinterSnapshot> CollectionSession::Snapshot(const std::string& printerName) const
{
    return m_entries.Snapshot(printerName);
}

std::vector<PrinterSnapshot> CollectionSession::Snapshots() const
{
    return m_entries.Snapshots();
}

} // namespace tallywick::comm
