// A collection of job logs: entries, worker, collector lock and status notices.
#include "comm/CollectionSession.h"

#include "comm/AlertCommand.h"
#include "comm/AlertSettings.h"
#include "comm/CProfileSerialStore.h"
#include "comm/StatusNotice.h"

#include <mutex>

namespace tallywick::comm
{

CollectionSession::~CollectionSession()
{
    // Stop writes the state file and deletes the entries; the leases are released only after the
    // worker has ended.
    Stop();
    m_monitor.ReleaseLeases();
}

bool CollectionSession::AddPrinters(const std::vector<Printer>& printers, std::string* error)
{
    for (const Printer& printer : printers) {
        // The entry is deleted here on failure, because AddPrinterEntry did not take it onto the
        // list.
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
        // The worker gets the entry only after the list has accepted it with its plug-in bound.
        m_monitor.AddPrinter(printer.name, entry);
    }
    return true;
}

void CollectionSession::AddAlertSink(std::shared_ptr<AlertSink> sink)
{
    m_sinks.push_back(std::move(sink));
}

void CollectionSession::Start(std::uint64_t notifyTarget)
{
    std::vector<std::string> names;
    for (const PrinterEntry* entry : m_entries)
        names.push_back(entry->printerName);
    m_board->SetPrinters(names);
    // The state file is loaded once per session, so a restart does not load the file's counts over
    // the records already kept in memory.
    if (!m_loadedStatus) {
        m_board->LoadFile();
        m_loadedStatus = true;
    }
    const AlertSettings settings = AlertSettings::Read();
    m_alerts.SetSettings(settings);
    // The sinks are cleared and added again at each Start, so repeated starts never register a
    // sink twice.
    m_alerts.ClearSinks();
    // The command object is kept while its program is unchanged, replaced when the program
    // changes, and dropped when the settings name none.
    if (settings.command.empty())
        m_command.reset();
    else if (!m_command || m_command->Program() != settings.command)
        m_command = std::make_shared<AlertCommand>(settings.command);
    if (m_command)
        m_alerts.AddSink(m_command);
    for (const auto& sink : m_sinks)
        m_alerts.AddSink(sink);
    // The listener captures this, so board changes feed this session's alert rules.
    m_board->SetListener([this](const PrinterStatus& status, PrinterStatusBoard::Change change) {
        m_alerts.Observe(status, change);
    });
    // The board is handed over before StartWatching, so the worker's first visit already updates
    // it.
    m_monitor.SetStatusBoard(m_board);
    m_monitor.StartWatching(notifyTarget);
}

void CollectionSession::Stop()
{
    m_monitor.StopWatching();
    // The board is saved only after LoadFile has run, so a session that never started does not
    // overwrite the state file with empty records.
    if (m_loadedStatus)
        m_board->Save();
    // RemoveFirstEntry unloads each entry's plug-in; the entries are deleted only after
    // StopWatching.
    while (PrinterEntry* entry = m_entries.RemoveFirstEntry())
        delete entry;
}

bool CollectionSession::TakeCollectorLock(const std::string& installationFolder,
                                          const std::string& description, std::string* holder)
{
    // Returning early keeps the held lock object from being replaced by a new one.
    if (HoldsCollectorLock())
        return true;
    m_lock = std::make_unique<app::CollectorLock>(installationFolder);
    if (!m_lock->TryAcquire(description, holder))
        return false;
    // Only the one collector writes the state file.
    m_board->SetFile(installationFolder + "/Joblog/" + PrinterStatusBoard::kFileName);
    return true;
}

void CollectionSession::ReleaseCollectorLock()
{
    // The last changes go into the state file while it is still this collector's to write.
    if (HoldsCollectorLock() && m_loadedStatus)
        m_board->Save();
    // This collector stops: its printers pass to the next one at once. A worker still running would take
    // them again at its next visit.
    if (!m_monitor.IsRunning())
        m_monitor.ReleaseLeases();
    // The board no longer names the state file after the release.
    m_board->SetFile("");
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
        // The entry is written under the list's mutex, the same lock the entries are written under
        // while the worker runs.
        const std::lock_guard<std::mutex> lock(m_entries.Lock());
        entry->lastNotice = notice;
        // These are the same conditions CSerialNumber::ApplyNotice uses: a valid notice, a status
        // code other than -1, and a serial different from the entry's.
        serialChanged = notice.valid && notice.statusCode != -1 && entry->entrySerial != notice.serialNumber;
        if (serialChanged)
            entry->entrySerial = notice.serialNumber;
    }
    // The settings write happens after the lock is released.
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
