// Points the driver manager at a private registration for the whole test program: our driver from the built
// installation in a temporary ODBCSYSINI, and an empty user data source file as ODBCINI. The driver manager
// reads both paths once, so this is set up before the first test.
#pragma once

#include "TempDir.h"

#include <string>

namespace tallywick::test {

class OdbcSandbox {
public:
    // The folder of the sandbox's odbcinst.ini and odbc.ini (made on first use).
    static const TempDir& Folder();
    static std::string UserDataSources() { return Folder().file("odbc.ini"); }
};

} // namespace tallywick::test
