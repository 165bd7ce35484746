// What Tallywick derives from a printer queue's name: the driver name from the local printer list and the
// model name, which is the driver name without the maker's prefix.
#pragma once

#include <cstddef>
#include <string>

namespace tallywick::comm {

class CPrinterIdentity {
public:
    // The maker's prefix that driver names and device-ID descriptions carry.
    static constexpr const char* kMakerPrefix = "ORVAN ";

    // Position number of the diagnostic log line that says why the printer table could not be read.
    static constexpr long kPrinterTableLogPosition = 301;

    // The driver name of the local printer queue named exactly printerName (case included); when the list
    // names it more than once the last one counts. Empty when no queue has that name or the list cannot be
    // read; then the reason goes to the diagnostic log, once for each new reason. Both threads may call it.
    static std::string GetDriverName(const std::string& printerName);
    // The text with every "ORVAN " removed, in one left-to-right pass.
    static std::string RemoveMakerPrefix(const std::string& text);
    // The model name of a driver name: RemoveMakerPrefix of it.
    static std::string ModelName(const std::string& driverName) { return RemoveMakerPrefix(driverName); }
    // The device-ID check over the printer's device-ID bytes (at most size, read as text up to the first
    // zero): 1 when the "DES:" description up to its ";", with or without every "ORVAN ", equals expected
    // exactly; 0 otherwise.
    static int MatchDeviceId(const char* deviceId, size_t size, const std::string& expected);
};

} // namespace tallywick::comm
