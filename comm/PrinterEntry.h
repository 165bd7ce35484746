// The main window's record of one watched printer: its identity, the loaded model plug-in with its six entry
// points, the column table the viewer and the store work from, and the latest status notice.
#pragma once

#include "comm/StatusNotice.h"
#include "store/JobLogPrinter.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tallywick::comm
{

// The model plug-in's six entry points (see docs/plugins.md).
extern "C" {
typedef int (*PluginGetColumnArrayFn)(int* ids, int capacity, int* count);
typedef int (*PluginGetInkColumnStringFn)(int inkIndex, char* buffer, int bufferSize);
typedef int (*PluginGetColumnStringFn)(const char* record, int columnId, char* buffer, int bufferSize);
typedef int (*PluginGetInkInfoFn)(const char* record, int inkIndex, char* buffer, int bufferSize);
typedef int (*PluginGetJobRecodeSizeFn)(int* size);
typedef int (*PluginAddJobInfoFn)(unsigned char* buffer, unsigned int bufferSize, int recordIndex);
}

struct ColumnPair {
    int32_t columnId;
    int32_t displayPosition;
};

// A plain record: no virtual operations, copied and zeroed freely. Made on the user-interface thread; the
// worker reads the names and entry points and rewrites the column identifiers and the pair count under lock
// (the list's lock), which the windows take for their copies (PrinterSnapshot). No window keeps a pointer
// to an entry: the entries go when monitoring stops, whatever a window is doing then.
struct PrinterEntry {
    static constexpr int kMaxColumns = 50;

    std::string printerName;
    std::string driverName;
    std::string entrySerial;
    StatusNotice lastNotice = {};
    void* pluginModule = nullptr;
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

// What a window has of a printer entry: a copy taken under the entry's lock, and a hold on the plug-in that
// keeps its text functions loaded while the copy lives, even once the entry and its own hold are gone.
struct PrinterSnapshot {
    PrinterEntry entry;
    std::shared_ptr<void> plugin;
};

// A copy of entry, taken under its lock, with a hold on its plug-in (none when the entry loaded none, as a
// test's entry with functions of its own).
PrinterSnapshot TakeSnapshot(const PrinterEntry& entry);

// What the job log store needs of an entry: the three text functions and the column identifiers in table
// order (a pair count outside 0..50 is held to that range).
store::JobLogPrinter ToJobLogPrinter(const PrinterEntry& entry);

// Asks the plug-in for the column identifiers and writes them into the entry's column table under the
// entry's lock, display positions untouched. The count goes to the entry's pair count as the plug-in writes
// it. 1 on success; 0 without GetColumnArray or when the plug-in refuses.
int RefreshColumnIds(PrinterEntry& entry);

} // namespace tallywick::comm
