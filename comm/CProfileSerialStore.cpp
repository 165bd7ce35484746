// Remembered serial numbers through the settings store.
#include "comm/CProfileSerialStore.h"

#include "app/CProfile.h"

namespace tallywick::comm {

std::string CProfileSerialStore::ReadSerialNo(const std::string& printerName)
{
    // A new settings object for the machine-wide program key is made on every call, so nothing is
    // cached between reads and writes.
    app::CProfile profile(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    return profile.ReadString(printerName, kSerialKey, "");
}

bool CProfileSerialStore::WriteSerialNo(const std::string& printerName, const std::string& serial)
{
    app::CProfile profile(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey);
    // WriteString reports success as 0, and any other result becomes false.
    return profile.WriteString(printerName, kSerialKey, serial) == 0;
}

} // namespace tallywick::comm
