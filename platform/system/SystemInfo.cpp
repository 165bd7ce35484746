// Linux answers to the system questions the program asks.
#include "platform/system/SystemInfo.h"

#include <sys/resource.h>

#include <algorithm>

#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace tallywick::platform {

namespace {

std::function<uint32_t()>& TickSource()
{
    // An empty function means the real clock; SetTickSource installs a replacement, and an empty
    // one restores the clock.
    static std::function<uint32_t()> source;
    return source;
}

struct InstallFolderState {
    std::mutex lock;
    std::optional<std::string> folder;
};

InstallFolderState& InstallState()
{
    static InstallFolderState state;
    return state;
}

} // namespace

int SystemInfo::MajorVersion() { return 10; }

bool SystemInfo::IsWin9xFamily() { return false; }

uint32_t SystemInfo::TickCount()
{
    if (TickSource())
        return TickSource()();
    struct timespec now {};
    // CLOCK_BOOTTIME also counts time spent suspended; CLOCK_MONOTONIC is used only if it is
    // unavailable.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so the count wraps to 0 every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}

void SystemInfo::SetTickSource(std::function<uint32_t()> source) { TickSource() = std::move(source); }

std::string SystemInfo::ExecutablePath()
{
    char buffer[PATH_MAX + 1];
    // readlink does not add a terminating zero, so the string is built from the returned length n.
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string SystemInfo::InstallFolder()
{
    InstallFolderState& state = InstallState();
    std::lock_guard<std::mutex> guard(state.lock);
    // The folder is worked out on the first call only. Later calls, and any change to the
    // variable, get the cached value until SetInstallFolder replaces it.
    if (!state.folder) {
        const char* override = std::getenv("TALLYWICK_INSTALL_DIR");
        std::string folder = (override && *override) ? override : "";
        if (folder.empty()) {
            const std::string program = ExecutablePath();
            const size_t cut = program.rfind('/');
            // Example: /opt/tw/bin/tallywick gives /opt/tw/bin. Without a "/" in the path the
            // folder is empty.
            folder = cut == std::string::npos ? "" : program.substr(0, cut);
        }
        // Trailing slashes are dropped but a lone "/" is kept: "/opt/tw//" gives "/opt/tw".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        state.folder = folder;
    }
    return *state.folder;
}

void SystemInfo::SetInstallFolder(const std::string& folder)
{
    InstallFolderState& state = InstallState();
    std::lock_guard<std::mutex> guard(state.lock);
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    state.folder = f;
}

std::string SystemInfo::ProgramVersion() { return TALLYWICK_VERSION_TEXT; }

uint64_t SystemInfo::EnsureOpenFileRoom(uint64_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // The soft limit is raised only when it is finite, below wanted and below the hard limit.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(wanted, limit.rlim_cur) : limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // The result is the limit now in force, which may still be below wanted if it could not be
    // raised.
    return limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(limit.rlim_cur);
}

bool SystemInfo::IsAdministrator(const std::string& machineSettingsFile)
{
    if (geteuid() == 0)
        return true;
    if (machineSettingsFile.empty())
        return false;
    // The file is replaced through a temporary file in its folder, so the folder must be writable too.
    const std::string folder = std::filesystem::path(machineSettingsFile).parent_path().string();
    if (folder.empty() || access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    // A settings file that does not exist yet counts as writable, since the writable folder lets
    // it be created.
    return access(machineSettingsFile.c_str(), F_OK) != 0 || access(machineSettingsFile.c_str(), W_OK) == 0;
}

} // namespace tallywick::platform
