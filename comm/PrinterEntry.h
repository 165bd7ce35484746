// The main window's record of one watched printer: its identity, the loaded model plug-in with its six entry
// points, the column table the viewer and the store work from, and the latest status notice.
#pragma once

#include "comm/StatusNotice.h"
#include "plugin/PluginLibrary.h"
#include "store/JobLogPrinter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tallywick::comm
{

// The model plug-in's six entry points (see docs/plugins.md).
using PluginGetColumnArrayFn = GetColumnArrayFn;
using PluginGetInkColumnStringFn = GetInkColumnStringFn;
using PluginGetColumnStringFn = GetColumnStringFn;
using PluginGetInkInfoFn = GetInkInfoFn;
using PluginGetJobRecodeSizeFn = GetJobRecodeSizeFn;
using PluginAddJobInfoFn = AddJobInfoFn;

struct ColumnPair {
    int32_t columnId;
    int32_t displayPosition;
};

// A plain record: no virtual operations, copied freely. Made on the user-interface thread; the
// worker reads the names and entry points and rewrites the column identifiers and the pair count under lock
// (the list's lock), which the windows take for their copies (PrinterSnapshot). No window keeps a pointer
// to an entry: the entries go when monitoring stops, whatever a window is doing then.
struct PrinterEntry {
    static constexpr int kMaxColumns = 50;

    std::string printerName;
    std::string driverName;
    std::string entrySerial;
    StatusNotice lastNotice = {};
    // The loaded plug-in; a copy of the entry shares it, so its functions stay loaded while any copy lives.
    std::shared_ptr<plugin::PluginLibrary> plugin;
    PluginGetColumnArrayFn GetColumnArray = nullptr;
    PluginGetInkColumnStringFn GetInkColumnString = nullptr;
    PluginGetColumnStringFn GetColumnString = nullptr;
    PluginGetInkInfoFn GetInkInfo = nullptr;
    PluginGetJobRecodeSizeFn GetJobRecodeSize = nullptr;
    PluginAddJobInfoFn AddJobInfo = nullptr;
    ColumnPair columnTable[kMaxColumns] = {};
    int32_t pairCount = 0;
    // The lock of the list that holds the entry; null for an entry of no list (a copy, a test's entry).
    std::mutex* lock = nullptr;
};

// What a window has of a printer entry: a copy taken under the entry's lock. Its share of the plug-in keeps
// the text functions loaded while the copy lives, even once the entry itself is gone.
struct PrinterSnapshot {
    PrinterEntry entry;
};

// A copy of entry, taken under its lock (the copy belongs to no list).
PrinterSnapshot TakeSnapshot(const PrinterEntry& entry);

// What the job log store needs of an entry: the three text functions and the column identifiers in table
// order (a pair count outside 0..50 is held to that range).
store::JobLogPrinter ToJobLogPrinter(const PrinterEntry& entry);

// Asks the plug-in for the column identifiers and writes them into the entry's column table under the
// entry's lock, display positions untouched. The count goes to the entry's pair count as the plug-in writes
// it. 1 on success; 0 without GetColumnArray or when the plug-in refuses.
int RefreshColumnIds(PrinterEntry& entry);

} // namespace tallywick::comm
