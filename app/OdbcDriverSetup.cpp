// The installation's ODBC driver registration.
#include "app/OdbcDriverSetup.h"

#include "platform/ini/ProfileFile.h"
#include "platform/instance/SingleInstance.h"
#include "platform/system/FileSystem.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tallywick::app {

namespace {

constexpr char kDriverName[] = "Microsoft Access Driver (*.mdb)";

// A folder that only this user can use: made with mode 0700, or found so (owned by us, no rights for others).
// Empty when neither holds, so that nobody else can slip a registration of their own in.
std::string PrivateFolder(const std::string& path)
{
    mkdir(path.c_str(), 0700);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return "";
    return path;
}

// The registration for an installation that was moved or copied after it was built: the same entries with the
// driver named where it lies now, in a private folder of this user. Empty when that cannot be made.
std::string RegistrationForMovedInstallation(const std::string& registration, const std::string& driverFile)
{
    const std::string folder = PrivateFolder(platform::SingleInstance::RuntimeFolder() + "/tallywick-odbc-" +
                                             std::to_string(getuid()));
    if (folder.empty())
        return "";
    std::string text = "[" + std::string(kDriverName) + "]\n";
    for (const auto& [key, value] : platform::ProfileFile::GetSection(registration, kDriverName)) {
        const bool names = key == "Driver" || key == "Setup";
        text += key + "=" + (names ? driverFile : value) + "\n";
    }
    return platform::FileSystem::WriteFileAtomically(folder + "/odbcinst.ini", text, 0600) ? folder : "";
}

} // namespace

int OdbcDriverSetup::UseInstallationDrivers(const std::string& installationFolder)
{
    if (installationFolder.empty() || std::getenv("ODBCSYSINI"))
        return 0;
    std::string folder = installationFolder;
    if (folder.back() != '/')
        folder += '/';
    folder += "odbc";

    // The build writes the driver's absolute path into the registration; a copy of the installation elsewhere
    // still names the old place.
    const std::string registration = folder + "/odbcinst.ini";
    const std::string registered = platform::ProfileFile::GetString(registration, kDriverName, "Driver");
    const size_t slash = registered.rfind('/');
    if (slash != std::string::npos && !platform::FileSystem::IsFile(registered)) {
        const std::string here = folder + registered.substr(slash);
        if (platform::FileSystem::IsFile(here)) {
            const std::string moved = RegistrationForMovedInstallation(registration, here);
            if (!moved.empty())
                folder = moved;
        }
    }
    return setenv("ODBCSYSINI", folder.c_str(), 0) == 0 ? 1 : 0;
}

} // namespace tallywick::app
