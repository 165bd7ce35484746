// What the job log store needs of a printer entry: the plug-in's three text functions and the column table's
// identifiers. The printer entry fills it, so that the store does not depend on the printer-side code.
#pragma once

namespace tallywick::store {

struct JobLogPrinter {
    static constexpr int kMaxColumns = 50;
    // Plug-in entry points; a missing one behaves as a call that failed.
    int (*GetColumnString)(const char* record, int columnId, char* buffer, int bufferSize) = nullptr;
    int (*GetInkColumnString)(int inkIndex, char* buffer, int bufferSize) = nullptr;
    int (*GetInkInfo)(const char* record, int inkIndex, char* buffer, int bufferSize) = nullptr;
    // Column identifiers in table order; 0 is an empty pair. Only the first columnCount (at most 50) are used.
    int columnIds[kMaxColumns] = {};
    int columnCount = 0;
};

} // namespace tallywick::store
