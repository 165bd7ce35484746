// Pointing the driver manager at the installation's driver registration.
#include "ScopedEnv.h"
#include "app/OdbcDriverSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>

using tallywick::app::OdbcDriverSetup;
using tallywick::test::ScopedEnv;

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

} // namespace
