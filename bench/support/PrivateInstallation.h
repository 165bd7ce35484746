// A copy of the built installation in a private temporary folder, for benchmarks that run tallyctl as a
// program beside the libraries in process: its own ODBC set-up, settings hives, printer table and runtime
// folder, so that nothing of the user's is read or written.
#pragma once

#include "app/Installation.h"
#include "store/JobLogSetup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tallywick::bench
{

struct PrivateInstallation {
    std::filesystem::path folder;  // the private folder, removed at the end
    std::filesystem::path install; // the installation inside it, with an empty Joblog folder
};

// Copies the installation built at builtDist (or at $TALLYWICK_DIST_DIR) into a new folder named after
// prefix, points this process's environment at it and makes it the installation of the libraries. False
// when the folder cannot be made.
inline bool MakePrivateInstallation(const std::string& prefix, const char* builtDist,
                                    PrivateInstallation* made)
{
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return false;
    made->folder = pattern;
    made->install = made->folder / "Tallywick";
    const char* distOverride = std::getenv("TALLYWICK_DIST_DIR");
    const fs::path dist = distOverride ? distOverride : builtDist;
    fs::create_directories(made->install);
    for (const char* part : {"DLL", "Settings", "odbc", "tallyctl"})
        fs::copy(dist / part, made->install / part, fs::copy_options::recursive);
    fs::create_directories(made->install / "Joblog");
    fs::copy_file(dist / "Joblog" / "BASE.mdb", made->install / "Joblog" / "BASE.mdb");
    setenv("ODBCSYSINI", (made->install / "odbc").c_str(), 1);
    setenv("ODBCINI", (made->folder / "odbc.ini").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", made->folder.c_str(), 1);
    setenv("TALLYWICK_PRINTERS", (made->folder / "printers.ini").c_str(), 1);
    setenv("TALLYWICK_HKCU", (made->folder / "hkcu.ini").c_str(), 1);
    setenv("TALLYWICK_HKLM", (made->folder / "hklm.ini").c_str(), 1);
    app::Installation::SetInstallFolder(made->install.string());
    store::JobLogSetup::SetInstallationFolder(made->install.string());
    return true;
}

// Removes the folder, unless TALLYWICK_BENCH_KEEP keeps it for a closer look (a profiler run of one side).
inline void RemovePrivateInstallation(const PrivateInstallation& made)
{
    if (std::getenv("TALLYWICK_BENCH_KEEP"))
        std::printf("kept: %s\n", made.folder.c_str());
    else
        std::filesystem::remove_all(made.folder);
}

} // namespace tallywick::bench
