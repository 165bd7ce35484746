// The main window's record of one watched printer: its identity, the loaded model plug-in with its six entry
// points, the column table the viewer and the store work from, and the latest status notice.
#pragma once

#include "comm/StatusNotice.h"
#include "store/JobLogPrinter.h"

#include <cstdint>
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
// worker reads the names and entry points and rewrites the column identifiers and the pair count.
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
};

// What the job log store needs of an entry: the three text functions and the column identifiers in table
// order (a pair count outside 0..50 is held to that range).
store::JobLogPrinter ToJobLogPrinter(const PrinterEntry& entry);

// Asks the plug-in for the column identifiers and writes them into the entry's column table, display
// positions untouched. The count goes straight to the entry's pair count, as the plug-in writes it. 1 on
// success; 0 without GetColumnArray or when the plug-in refuses.
int RefreshColumnIds(PrinterEntry& entry);

} // namespace tallywick::comm
