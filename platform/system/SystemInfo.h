// Facts about the running system and process: version, tick count, the program file and the user's rights.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tallywick::platform {

class SystemInfo {
public:
    // The major version the rest of the program tests against. Always 10 here, so every rule for
    // "version 6 or later" applies.
    static int MajorVersion();
    // False: this platform behaves as the NT family in every test the program makes.
    static bool IsWin9xFamily();

    // Milliseconds since the system started (CLOCK_BOOTTIME), truncated to 32 bits; wraps after 49.7 days,
    // so callers compare by unsigned difference.
    static uint32_t TickCount();
    // Replaces the tick source (tests); an empty function restores the system clock. Set it before threads
    // start: the source is not guarded.
    static void SetTickSource(std::function<uint32_t()> source);

    // Full path of the running program file (/proc/self/exe), or empty when it cannot be read.
    static std::string ExecutablePath();
    // The installation folder: the folder of the program file, worked out on first use and kept for the run.
    // TALLYWICK_INSTALL_DIR, when set and not empty at first use, replaces it (tests, running a copy);
    // SetInstallFolder replaces it at any time. No trailing "/"; empty when the program path is unknown.
    static std::string InstallFolder();
    static void SetInstallFolder(const std::string& folder);
    // The program version set in the build: "major.minor.build.revision".
    static std::string ProgramVersion();

    // Makes room for at least wanted open files: the soft limit goes up to the hard one when it is lower than
    // wanted (a desktop session often starts programs with 1,024). The soft limit afterwards, which may still
    // be below wanted; 0 when it cannot be read.
    static uint64_t EnsureOpenFileRoom(uint64_t wanted);

    // True when the process may act as an administrator of this installation: user id 0, or a user who can
    // write its machine-wide settings file (the file, or its folder while the file does not exist yet) -
    // the installation's owner for a private one, root for a system-wide one.
    static bool IsAdministrator(const std::string& machineSettingsFile);
};

} // namespace tallywick::platform
