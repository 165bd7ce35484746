// The local printer queues and their drivers, read from the printer table file: listing, opening by name, and
// the driver's private escape that names its communication library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/spooler/PrinterQueue.h"

namespace tallywick::platform
{

class Spooler
{
public:
    static constexpr uint32_t kQueryEscapeSupport = 8;
    static constexpr uint32_t kLibraryEscape = 0x71220;

    static std::string
    PrinterTablePath(); // $TALLYWICK_PRINTERS, else ${XDG_CONFIG_HOME:-$HOME/.config}/ORVAN/printers.ini
    // Local queues in table order; a missing or damaged table gives an empty list and, when error is given,
    // why. Queues without a driver name are left out (and named in error). Relative paths in the table are
    // taken from the table's own folder.
    static std::vector<PrinterQueue> EnumPrinters(std::string* error = nullptr);
    static bool OpenPrinter(const std::string& name, PrinterQueue* queue); // exact name; false when absent
    // QUERYESCSUPPORT: above 0 when the queue's driver supports escape (0x71220 for queues with
    // EscapeLibrary).
    static int QueryEscapeSupport(const std::string& printerName, uint32_t escape);
    // The driver's private escape: input bytes in, output buffer out; 1 on success as the Windows call
    // answers. 0x71220 takes four 32-bit little-endian values {0x702, what, 6, 0}: what 0x72 writes the size
    // of the library path (with its terminating zero) as a 32-bit value, 0x71 writes the path. 0 for an
    // escape the driver does not have, -1 for a short input or output buffer.
    static int DriverEscape(const std::string& printerName, uint32_t escape, const void* in, int inSize,
                            void* out, int outSize);
};

} // namespace tallywick::platform
