// Points the ODBC driver manager at the installation's own driver registration (odbc/odbcinst.ini).
#pragma once

#include <string>

namespace tallywick::app {

class OdbcDriverSetup {
public:
    // Sets ODBCSYSINI to <installationFolder>/odbc unless it is already set. The driver manager reads it once,
    // so call this at start-up before any database use. When the installation was moved after it was built
    // (its registration names a driver file that is not there, while the driver lies in <installation>/odbc),
    // a registration naming the driver where it lies now is written to a private folder of this user in the
    // runtime folder, and ODBCSYSINI names that folder. Returns 1 when it was set here, 0 when it was left as
    // it was (already set, or an empty folder).
    static int UseInstallationDrivers(const std::string& installationFolder);
};

} // namespace tallywick::app
