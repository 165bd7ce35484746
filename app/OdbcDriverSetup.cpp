// The installation's ODBC driver registration.
#include "app/OdbcDriverSetup.h"

#include <cstdlib>

namespace tallywick::app {

int OdbcDriverSetup::UseInstallationDrivers(const std::string& installationFolder)
{
    if (installationFolder.empty() || std::getenv("ODBCSYSINI"))
        return 0;
    std::string folder = installationFolder;
    if (folder.back() != '/')
        folder += '/';
    return setenv("ODBCSYSINI", (folder + "odbc").c_str(), 0) == 0 ? 1 : 0;
}

} // namespace tallywick::app
