// The private ODBC registration of a test program.
#include "OdbcSandbox.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallywick::test {

const TempDir& OdbcSandbox::Folder()
{
    // Removed with the test program's end, like every other temporary folder of the tests.
    static const TempDir folder;
    static const bool registered = [] {
        writeFile(folder.path() / "odbcinst.ini", readFile(builtInstallation() / "odbc" / "odbcinst.ini"));
        writeFile(folder.path() / "odbc.ini", "");
        setenv("ODBCSYSINI", folder.path().c_str(), 1);
        setenv("ODBCINI", (folder.path() / "odbc.ini").c_str(), 1);
        return true;
    }();
    (void)registered;
    return folder;
}

namespace {
class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { OdbcSandbox::Folder(); }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
} // namespace

} // namespace tallywick::test
