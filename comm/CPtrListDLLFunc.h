// The ordered list of the watched printers' entries, and how each entry's model plug-in is found, loaded,
// bound and unloaded.
#pragma once

#include "comm/PrinterEntry.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::comm
{

class CPtrListDLLFunc
{
public:
    CPtrListDLLFunc() = default;
    // Unloads nothing and deletes nothing: the entries belong to the caller, who empties the list with
    // RemoveFirstEntry first.
    virtual ~CPtrListDLLFunc();
    CPtrListDLLFunc(const CPtrListDLLFunc&) = delete;
    CPtrListDLLFunc& operator=(const CPtrListDLLFunc&) = delete;

    // Loads the entry's plug-in and, when that succeeds, appends the entry. On false the entry is not added,
    // a module loaded but not fully bound is unloaded again, and the caller deletes the entry. error, when
    // given, receives the reason (file, symbol and the loader's text).
    bool AddPrinterEntry(PrinterEntry* entry, std::string* error = nullptr);
    // Unloads the first entry's plug-in, takes it off the list and returns it for the caller to delete.
    // nullptr on an empty list.
    PrinterEntry* RemoveFirstEntry();

    // The entry with exactly that printer name, or nullptr.
    PrinterEntry* Find(const std::string& printerName) const;
    // A window's copy of the entry named printerName (std::nullopt without one), and of every entry in order.
    std::optional<PrinterSnapshot> Snapshot(const std::string& printerName) const;
    std::vector<PrinterSnapshot> Snapshots() const;
    // The lock every entry of the list is written under while the worker runs.
    std::mutex& Lock() const { return m_lock; }
    size_t GetCount() const { return m_entries.size(); }
    bool IsEmpty() const { return m_entries.empty(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    // Loads the plug-in of the entry's model: the driver name of its printer queue taken afresh, the plug-in
    // path from Setting.ini, then the six names bound. False for an entry that already has a module (left
    // unchanged), when the driver or path is unknown, when the file cannot be loaded (nothing loaded then)
    // or when a name is missing (the module then stays loaded with the names before it bound).
    static bool LoadPlugin(PrinterEntry& entry, std::string* error = nullptr);
    // The same for a plug-in file named by its path (the command line's model plug-ins).
    static bool AttachPlugin(PrinterEntry& entry, const std::string& path, std::string* error = nullptr);
    // Binds the six names from the entry's module in plugin::PluginLibrary::kEntryPoints order; the first
    // missing name stops with false and leaves it and every later entry point unbound.
    static bool BindPluginFunctions(PrinterEntry& entry, std::string* error = nullptr);
    // Frees the module when one is loaded, then clears the module and all six entry points.
    static void UnloadPlugin(PrinterEntry& entry);

private:
    std::deque<PrinterEntry*> m_entries;
    mutable std::mutex m_lock;
};

} // namespace tallywick::comm
