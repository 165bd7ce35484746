// Pointing the driver manager at the installation's driver registration.
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "app/OdbcDriverSetup.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using tallywick::app::OdbcDriverSetup;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
namespace fs = std::filesystem;

namespace {

TEST(OdbcDriverSetup, SetsTheSystemFolderOnlyWhenNotSetAlready)
{
    ScopedEnv unset("ODBCSYSINI", std::nullopt);
    EXPECT_EQ(OdbcDriverSetup::UseInstallationDrivers(""), 0);
    EXPECT_EQ(std::getenv("ODBCSYSINI"), nullptr);
    EXPECT_EQ(OdbcDriverSetup::UseInstallationDrivers("/opt/Tallywick"), 1);
    EXPECT_STREQ(std::getenv("ODBCSYSINI"), "/opt/Tallywick/odbc");
    // Whoever set it first (a user, a test, an earlier call) keeps it.
    EXPECT_EQ(OdbcDriverSetup::UseInstallationDrivers("/elsewhere/"), 0);
    EXPECT_STREQ(std::getenv("ODBCSYSINI"), "/opt/Tallywick/odbc");

    ScopedEnv unsetAgain("ODBCSYSINI", std::nullopt);
    EXPECT_EQ(OdbcDriverSetup::UseInstallationDrivers("/elsewhere/"), 1);
    EXPECT_STREQ(std::getenv("ODBCSYSINI"), "/elsewhere/odbc");
}

// Connects through the driver manager to the database file path with the job log driver; true on success.
bool ConnectsTo(const fs::path& database)
{
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string in = "DRIVER={Microsoft Access Driver (*.mdb)};DBQ=" + database.string() + ";";
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out,
                                          sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    const bool connected = SQL_SUCCEEDED(rc);
    if (connected)
        SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return connected;
}

// An installation copied elsewhere after the build still names the built driver file; when that file is gone,
// the driver beside the copy is registered for this user instead, and databases open through it.
TEST(OdbcDriverSetup, AMovedInstallationUsesTheDriverBesideIt)
{
    TempDir dir;
    const fs::path install = tallywick::test::copyInstallation(dir.path() / "Tallywick");
    tallywick::test::writeFile(install / "odbc" / "odbcinst.ini",
                               "[Microsoft Access Driver (*.mdb)]\nDescription=job logs\n"
                               "Driver=/gone/Tallywick/odbc/libtallywick_odbc.so\n"
                               "Setup=/gone/Tallywick/odbc/libtallywick_odbc.so\nFileUsage=1\n");
    ScopedEnv unset("ODBCSYSINI", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());

    ASSERT_EQ(OdbcDriverSetup::UseInstallationDrivers(install.string()), 1);
    const fs::path registered = dir.path() / ("tallywick-odbc-" + std::to_string(getuid()));
    EXPECT_STREQ(std::getenv("ODBCSYSINI"), registered.c_str());
    const std::string text = tallywick::test::readFile(registered / "odbcinst.ini");
    EXPECT_NE(text.find("Driver=" + (install / "odbc" / "libtallywick_odbc.so").string() + "\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Description=job logs\n"), std::string::npos) << text;
    struct stat info {};
    ASSERT_EQ(stat(registered.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_TRUE(ConnectsTo(install / "Joblog" / "BASE.mdb"));
}

// A folder of that name that others may write to is not trusted: the installation's own registration stays.
TEST(OdbcDriverSetup, AnOpenFolderIsNotTrustedWithTheRegistration)
{
    TempDir dir;
    const fs::path install = tallywick::test::copyInstallation(dir.path() / "Tallywick");
    tallywick::test::writeFile(install / "odbc" / "odbcinst.ini",
                               "[Microsoft Access Driver (*.mdb)]\nDriver=/gone/libtallywick_odbc.so\n");
    const fs::path open = dir.path() / ("tallywick-odbc-" + std::to_string(getuid()));
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    ScopedEnv unset("ODBCSYSINI", std::nullopt);
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());

    ASSERT_EQ(OdbcDriverSetup::UseInstallationDrivers(install.string()), 1);
    EXPECT_STREQ(std::getenv("ODBCSYSINI"), (install / "odbc").c_str());
    EXPECT_FALSE(fs::exists(open / "odbcinst.ini"));
}

} // namespace
