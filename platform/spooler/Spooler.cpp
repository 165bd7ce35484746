// The spooler over the printer table file, and the driver escape.
#include "platform/spooler/Spooler.h"

#include <cstring>

#include "platform/spooler/PrinterTable.h"

namespace tallywick::platform
{

std::string Spooler::PrinterTablePath()
{
    return PrinterTable::DefaultPath();
}

std::vector<PrinterQueue> Spooler::EnumPrinters(std::string* error)
{
    return PrinterTable::Read(PrinterTablePath(), error);
}

bool Spooler::OpenPrinter(const std::string& name, PrinterQueue* queue)
{
    for (PrinterQueue& candidate : EnumPrinters()) {
        if (candidate.name == name) {
            if (queue)
                *queue = std::move(candidate);
            return true;
        }
    }
    return false;
}

int Spooler::QueryEscapeSupport(const std::string& printerName, uint32_t escape)
{
    PrinterQueue queue;
    if (!OpenPrinter(printerName, &queue))
        return 0;
    if (escape == kQueryEscapeSupport)
        return 1;
    return escape == kLibraryEscape && !queue.escapeLibrary.empty() ? 1 : 0;
}

int Spooler::DriverEscape(const std::string& printerName, uint32_t escape, const void* in, int inSize,
                          void* out, int outSize)
{
    PrinterQueue queue;
    if (escape != kLibraryEscape || !OpenPrinter(printerName, &queue) || queue.escapeLibrary.empty())
        return 0;
    if (!in || inSize < 16 || !out || outSize < 1)
        return -1;
    uint32_t values[4];
    std::memcpy(values, in, sizeof values); // little-endian on every machine we build for
    if (values[0] != 0x702 || values[2] != 6)
        return 0;
    const std::string& path = queue.escapeLibrary;
    const uint32_t needed = static_cast<uint32_t>(path.size() + 1);
    if (values[1] == 0x72) {
        if (outSize < 4)
            return -1;
        std::memcpy(out, &needed, sizeof needed);
        return 1;
    }
    if (values[1] == 0x71) {
        if (static_cast<uint32_t>(outSize) < needed)
            return -1;
        std::memcpy(out, path.c_str(), needed);
        return 1;
    }
    return 0;
}

} // namespace tallywick::platform
