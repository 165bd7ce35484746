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
    if (!entry.GetColumnArray(ids, PrinterEntry::kMaxColumns, &entry.pairCount))
        return 0;
    // The plug-in never reports more than the capacity it was given; a damaged one must not make us write
    // past the table.
    const int count = std::clamp<int>(entry.pairCount, 0, PrinterEntry::kMaxColumns);
    for (int k = 0; k < count; ++k)
        entry.columnTable[k].columnId = ids[k];
    return 1;
}

} // namespace tallywick::comm
