// What Tallywick derives from a printer queue's name: the driver name from the local printer list and the
// model name, which is the driver name without the maker's prefix.
#pragma once

#include "app/DriverModel.h"

#include <cstddef>
#include <string>

namespace tallywick::comm {

class CPrinterIdentity {
public:
    // The maker's prefix that driver names and device-ID descriptions carry.
    static constexpr const char* kMakerPrefix = app::DriverModel::kMakerPrefix;

    // Position number of the diagnostic log line that says why the printer table could not be read.
    static constexpr long kPrinterTableLogPosition = 301;
    // Position number of the diagnostic log line that says where the printer queues come from.
    static constexpr long kPrinterSourceLogPosition = 302;
    // Catalogue texts that name where the printer queues come from, for the printer list's title or status.
    static constexpr int kCupsSourceText = 70100;
    static constexpr int kTableSourceText = 70101;

    // The driver name of the local printer queue named exactly printerName (case included); when the list
    // names it more than once the last one counts. Empty when no queue has that name or the list cannot be
    // read; then the reason goes to the diagnostic log, once for each new reason. Both threads may call it.
    static std::string GetDriverName(const std::string& printerName);
    // Where the printer queues come from now (the CUPS scheduler, else the printer table file): the catalogue
    // number of the text that says so (kCupsSourceText or kTableSourceText); when detail is given, the line
    // the diagnostic log carries, naming the scheduler or the table. Writes that line to the diagnostic log
    // when the source changed since the last line. Both threads may call it.
    static int GetPrinterSource(std::string* detail = nullptr);
    // The text with every "ORVAN " removed, in one left-to-right pass (app::DriverModel::ModelName).
    static std::string RemoveMakerPrefix(const std::string& text) { return app::DriverModel::ModelName(text); }
    // The model name of a driver name, by the one driver name rule (app::DriverModel).
    static std::string ModelName(const std::string& driverName) { return app::DriverModel::ModelName(driverName); }
    // The device-ID check over the printer's device-ID bytes (at most size, read as text up to the first
    // zero): 1 when the "DES:" description up to its ";", with or without every "ORVAN ", equals expected
    // exactly; 0 otherwise.
    static int MatchDeviceId(const char* deviceId, size_t size, const std::string& expected);
};

} // namespace tallywick::comm
