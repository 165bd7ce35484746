// The private ODBC registration of a test program.
#include "OdbcSandbox.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tallywick::test {

const TempDir& OdbcSandbox::Folder()
{
    static TempDir* folder = [] {
        auto* dir = new TempDir();
        writeFile(dir->path() / "odbcinst.ini", readFile(builtInstallation() / "odbc" / "odbcinst.ini"));
        writeFile(dir->path() / "odbc.ini", "");
        setenv("ODBCSYSINI", dir->path().c_str(), 1);
        setenv("ODBCINI", (dir->path() / "odbc.ini").c_str(), 1);
        return dir;
    }();
    return *folder;
}

namespace {
class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override { OdbcSandbox::Folder(); }
};
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
} // namespace

} // namespace tallywick::test
