// Loading and binding model plug-ins for printer entries, and their list.
#include "comm/CPtrListDLLFunc.h"

#include "app/Installation.h"
#include "comm/CPrinterIdentity.h"

namespace tallywick::comm
{

namespace
{

void SetError(std::string* error, const std::string& text)
{
    // The error text is optional, and a null pointer simply drops it.
    if (error)
        *error = text;
}

} // namespace

CPtrListDLLFunc::~CPtrListDLLFunc() = default;

bool CPtrListDLLFunc::AddPrinterEntry(PrinterEntry* entry, std::string* error)
{
    if (!entry)
        return false;
    // This is noted before LoadPlugin runs, because a failed load can leave entry->plugin set by
    // this very call.
    const bool hadModule = entry->plugin != nullptr;
    if (!LoadPlugin(*entry, error)) {
        // An entry that already had a module keeps it; one loaded here and left half-bound is unloaded, so a
        // failed entry never holds a library the caller cannot see.
        if (!hadModule)
            UnloadPlugin(*entry);
        return false;
    }
    // The entry now points at the list's own mutex, the one Lock() returns, and RemoveFirstEntry
    // clears it again.
    entry->lock = &m_lock;
    m_entries.push_back(entry);
    return true;
}

PrinterEntry* CPtrListDLLFunc::RemoveFirstEntry()
{
    if (m_entries.empty())
        return nullptr;
    PrinterEntry* entry = m_entries.front();
    // The plug-in is unloaded before the entry leaves the list, so the caller gets an entry with
    // no module and no entry points.
    UnloadPlugin(*entry);
    entry->lock = nullptr;
    m_entries.pop_front();
    return entry;
}

std::optional<PrinterSnapshot> CPtrListDLLFunc::Snapshot(const std::string& printerName) const
{
    // Find compares names exactly and stops at the first match, so with duplicate names the
    // earliest entry is used.
    if (const PrinterEntry* entry = Find(printerName))
        return TakeSnapshot(*entry);
    return std::nullopt;
}

std::vector<PrinterSnapshot> CPtrListDLLFunc::Snapshots() const
{
    std::vector<PrinterSnapshot> snapshots;
    for (const PrinterEntry* entry : m_entries)
        snapshots.push_back(TakeSnapshot(*entry));
    return snapshots;
}

PrinterEntry* CPtrListDLLFunc::Find(const std::string& printerName) const
{
    for (PrinterEntry* entry : m_entries)
        if (entry->printerName == printerName)
            return entry;
    return nullptr;
}

bool CPtrListDLLFunc::LoadPlugin(PrinterEntry& entry, std::string* error)
{
    if (entry.plugin) {
        SetError(error, "plug-in already loaded for " + entry.printerName);
        return false;
    }
    // The driver is read from the printer list at every load rather than from entry.driverName, so
    // a queue that has gone fails here.
    const std::string driverName = CPrinterIdentity::GetDriverName(entry.printerName);
    if (driverName.empty()) {
        SetError(error, "no printer queue named " + entry.printerName);
        return false;
    }
    const std::string path = app::Installation::GetPluginPath(driverName);
    if (path.empty()) {
        SetError(error, "no plug-in for the driver " + driverName);
        return false;
    }
    // AttachPlugin repeats the already-loaded check, so it can also be called on its own with a
    // path.
    return AttachPlugin(entry, path, error);
}

bool CPtrListDLLFunc::AttachPlugin(PrinterEntry& entry, const std::string& path, std::string* error)
{
    if (entry.plugin) {
        SetError(error, "plug-in already loaded for " + entry.printerName);
        return false;
    }
    auto library = std::make_shared<plugin::PluginLibrary>();
    // On a failed Load nothing is stored, so entry.plugin stays empty and there is nothing to
    // unload.
    if (!library->Load(path, error))
        return false;
    // The module is stored before binding, so a bind failure leaves it on the entry for the caller
    // to unload or keep.
    entry.plugin = std::move(library);
    return BindPluginFunctions(entry, error);
}

bool CPtrListDLLFunc::BindPluginFunctions(PrinterEntry& entry, std::string* error)
{
    if (!entry.plugin) {
        SetError(error, "no plug-in loaded");
        return false;
    }
    // Bind's result is returned only after the copies, so a partial bind still publishes the names
    // it did bind.
    const bool bound = entry.plugin->Bind(error);
    // What the library bound before a missing name is kept, as it is there.
    entry.GetColumnArray = entry.plugin->getColumnArray;
    entry.GetInkColumnString = entry.plugin->getInkColumnString;
    entry.GetColumnString = entry.plugin->getColumnString;
    entry.GetInkInfo = entry.plugin->getInkInfo;
    entry.GetJobRecodeSize = entry.plugin->getJobRecodeSize;
    entry.AddJobInfo = entry.plugin->addJobInfo;
    return bound;
}

void CPtrListDLLFunc::UnloadPlugin(PrinterEntry& entry)
{
    // This drops the entry's hold on the shared library; the six pointers are cleared so none
    // outlives that hold.
    entry.plugin.reset();
    entry.GetColumnArray = nullptr;
    entry.GetInkColumnString = nullptr;
    entry.GetColumnString = nullptr;
    entry.GetInkInfo = nullptr;
    entry.GetJobRecodeSize = nullptr;
    entry.AddJobInfo = nullptr;
}

} // namespace tallywick::comm
