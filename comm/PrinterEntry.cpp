// The store's view of a printer entry, and the refresh of its column identifiers from the plug-in.
#include "comm/PrinterEntry.h"

#include <algorithm>

namespace tallywick::comm
{

store::JobLogPrinter ToJobLogPrinter(const PrinterEntry& entry)
{
    store::JobLogPrinter printer;
    printer.GetColumnString = entry.GetColumnString;
    printer.GetInkColumnString = entry.GetInkColumnString;
    printer.GetInkInfo = entry.GetInkInfo;
    const int count = std::clamp<int>(entry.pairCount, 0, PrinterEntry::kMaxColumns);
    for (int k = 0; k < count; ++k)
        printer.columnIds[k] = entry.columnTable[k].columnId;
    printer.columnCount = count;
    return printer;
}

int RefreshColumnIds(PrinterEntry& entry)
{
    if (!entry.GetColumnArray)
        return 0;
    int ids[PrinterEntry::kMaxColumns] = {};
    // The plug-in is asked outside the lock: only the writing waits for a window taking its copy.
    int32_t reported = entry.pairCount;
    const bool answered = entry.GetColumnArray(ids, PrinterEntry::kMaxColumns, &reported) != 0;
    std::unique_lock<std::mutex> lock;
    if (entry.lock)
        lock = std::unique_lock<std::mutex>(*entry.lock);
    entry.pairCount = reported;
    if (!answered)
        return 0;
    // The plug-in never reports more than the capacity it was given; a damaged one must not make us write
    // past the table.
    const int count = std::clamp<int>(entry.pairCount, 0, PrinterEntry::kMaxColumns);
    for (int k = 0; k < count; ++k)
        entry.columnTable[k].columnId = ids[k];
    return 1;
}

PrinterSnapshot TakeSnapshot(const PrinterEntry& entry)
{
    PrinterSnapshot snapshot;
    {
        std::unique_lock<std::mutex> lock;
        if (entry.lock)
            lock = std::unique_lock<std::mutex>(*entry.lock);
        snapshot.entry = entry;
    }
    snapshot.entry.lock = nullptr;
    return snapshot;
}

} // namespace tallywick::comm
