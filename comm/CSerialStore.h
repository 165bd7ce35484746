// Where a printer's serial number is remembered between runs: the value "SerialNo" of the printer's section
// of the machine-wide settings. The settings store provides it; tests use a map.
#pragma once

#include <string>

namespace tallywick::comm {

class CSerialStore {
public:
    virtual ~CSerialStore() = default;
    // The stored "SerialNo" of the printer's section, empty when absent.
    virtual std::string ReadSerialNo(const std::string& printerName) = 0;
    // Stores "SerialNo" for the printer; false when the settings cannot be written.
    virtual bool WriteSerialNo(const std::string& printerName, const std::string& serial) = 0;
};

} // namespace tallywick::comm
