// The remembered serial numbers in the settings store: value "SerialNo" of the printer's section of the
// machine-wide settings ("SoftWare\ORVAN\Tallywick", RegSetting.ini in the installation). A settings store
// object is made for each read or write, and only on the user-interface thread, as the store requires.
#pragma once

#include "comm/CSerialStore.h"

namespace tallywick::comm {

class CProfileSerialStore : public CSerialStore {
public:
    static constexpr const char* kSerialKey = "SerialNo";

    // Empty when absent. Reading makes the printer's section where the store makes keys on reading.
    std::string ReadSerialNo(const std::string& printerName) override;
    // False when the store reports an error.
    bool WriteSerialNo(const std::string& printerName, const std::string& serial) override;
};

} // namespace tallywick::comm
