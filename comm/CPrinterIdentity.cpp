// Driver and model names of a printer queue.
#include "comm/CPrinterIdentity.h"

#include "platform/spooler/PrinterQueue.h"
#include "platform/spooler/Spooler.h"

#include <cstring>

namespace tallywick::comm {

std::string CPrinterIdentity::GetDriverName(const std::string& printerName)
{
    std::string driverName;
    for (const platform::PrinterQueue& queue : platform::Spooler::EnumPrinters())
        if (queue.name == printerName)
            driverName = queue.driverName;
    return driverName;
}

std::string CPrinterIdentity::RemoveMakerPrefix(const std::string& text)
{
    const size_t prefixLength = std::strlen(kMakerPrefix);
    std::string result;
    size_t from = 0;
    for (size_t at = text.find(kMakerPrefix); at != std::string::npos; at = text.find(kMakerPrefix, from)) {
        result.append(text, from, at - from);
        from = at + prefixLength;
    }
    result.append(text, from, std::string::npos);
    return result;
}

} // namespace tallywick::comm
