// One local printer queue as the printer table describes it.
#pragma once

#include <string>
#include <vector>

namespace tallywick::platform
{

struct PrinterQueue {
    std::string name;       // the queue's name, compared exactly
    std::string driverName; // for example "ORVAN Morvi 44"
    std::string driverPath; // the driver file
    std::string dataFile;   // the driver's data file (INI)
    std::vector<std::string>
        devices;               // printer addresses, e.g. socket://127.0.0.1:9100, snmp://127.0.0.1:16100
    std::string escapeLibrary; // the library the driver's private escape names; empty: no escape
};

} // namespace tallywick::platform
