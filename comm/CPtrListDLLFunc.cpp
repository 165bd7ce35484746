// Loading and binding model plug-ins for printer entries, and their list.
#include "comm/CPtrListDLLFunc.h"

#include "app/CTallywickApp.h"
#include "comm/CPrinterIdentity.h"

#include <dlfcn.h>

namespace tallywick::comm
{

namespace
{

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

template <typename Fn> bool Bind(void* module, const char* name, Fn* slot, std::string* error)
{
    dlerror();
    void* symbol = dlsym(module, name);
    if (!symbol) {
        const char* why = dlerror();
        SetError(error, std::string("no ") + name + (why ? std::string(": ") + why : std::string()));
        return false;
    }
    *slot = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

CPtrListDLLFunc::~CPtrListDLLFunc() = default;

bool CPtrListDLLFunc::AddPrinterEntry(PrinterEntry* entry, std::string* error)
{
    if (!entry)
        return false;
    const bool hadModule = entry->pluginModule != nullptr;
    if (!LoadPlugin(*entry, error)) {
        // An entry that already had a module keeps it; one loaded here and left half-bound is unloaded, so a
        // failed entry never holds a library the caller cannot see.
        if (!hadModule)
            UnloadPlugin(*entry);
        return false;
    }
    entry->lock = &m_lock;
    m_entries.push_back(entry);
    return true;
}

PrinterEntry* CPtrListDLLFunc::RemoveFirstEntry()
{
    if (m_entries.empty())
        return nullptr;
    PrinterEntry* entry = m_entries.front();
    UnloadPlugin(*entry);
    entry->lock = nullptr;
    m_entries.pop_front();
    return entry;
}

std::optional<PrinterSnapshot> CPtrListDLLFunc::Snapshot(const std::string& printerName) const
{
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
    if (entry.pluginModule) {
        SetError(error, "plug-in already loaded for " + entry.printerName);
        return false;
    }
    const std::string driverName = CPrinterIdentity::GetDriverName(entry.printerName);
    if (driverName.empty()) {
        SetError(error, "no printer queue named " + entry.printerName);
        return false;
    }
    const std::string path = app::CTallywickApp::GetPluginPath(driverName);
    void* module = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        SetError(error, path + ": " + (why ? why : "cannot be loaded"));
        return false;
    }
    entry.pluginModule = module;
    if (!BindPluginFunctions(entry, error)) {
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool CPtrListDLLFunc::BindPluginFunctions(PrinterEntry& entry, std::string* error)
{
    void* module = entry.pluginModule;
    if (!module) {
        SetError(error, "no plug-in loaded");
        return false;
    }
    return Bind(module, kEntryPointNames[0], &entry.GetColumnArray, error) &&
           Bind(module, kEntryPointNames[1], &entry.GetInkColumnString, error) &&
           Bind(module, kEntryPointNames[2], &entry.GetColumnString, error) &&
           Bind(module, kEntryPointNames[3], &entry.GetInkInfo, error) &&
           Bind(module, kEntryPointNames[4], &entry.GetJobRecodeSize, error) &&
           Bind(module, kEntryPointNames[5], &entry.AddJobInfo, error);
}

void CPtrListDLLFunc::UnloadPlugin(PrinterEntry& entry)
{
    if (entry.pluginModule)
        dlclose(entry.pluginModule);
    entry.pluginModule = nullptr;
    entry.GetColumnArray = nullptr;
    entry.GetInkColumnString = nullptr;
    entry.GetColumnString = nullptr;
    entry.GetInkInfo = nullptr;
    entry.GetJobRecodeSize = nullptr;
    entry.AddJobInfo = nullptr;
}

} // namespace tallywick::comm
