// The system helpers over the platform layer.
#include "app/SystemHelpers.h"

#include "app/CProfile.h"
#include "platform/registry/Registry.h"
#include "platform/system/Autostart.h"
#include "platform/system/FileSystem.h"
#include "platform/system/SystemInfo.h"

#include <unistd.h>

namespace tallywick::app {

using platform::FileSystem;
using platform::SystemInfo;

int IsWin9x() { return SystemInfo::IsWin9xFamily() ? 1 : 0; }

int IsNTFamily() { return IsWin9x() ? 0 : 1; }

int IsVistaOrLater() { return SystemInfo::MajorVersion() >= 6 ? 1 : 0; }

int IsAdministrator()
{
    if (IsWin9x())
        return 1;
    // Whoever may change the machine-wide settings of this installation administers it.
    CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
    const std::string file = machine.IsIniMode()
                                 ? machine.GetIniPath()
                                 : platform::Registry::HivePath(platform::Registry::Hive::LocalMachine);
    return SystemInfo::IsAdministrator(file) ? 1 : 0;
}

int IsFolder(const std::string& path) { return FileSystem::IsFolder(path) ? 1 : 0; }

int IsFile(const std::string& path) { return FileSystem::IsFile(path) ? 1 : 0; }

int EndsWithBackslash(const std::string& path) { return !path.empty() && path.back() == '/' ? 1 : 0; }

std::string GetFolderOfPath(const std::string& path)
{
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

int DeleteTree(const std::string& folder, std::vector<std::string>* deleted)
{
    return FileSystem::DeleteTree(folder, deleted) ? 1 : 0;
}

std::string GetStartupShortcutPath()
{
    // The all-users folder needs rights that a member of an administrators' group does not hold without
    // elevation, so it is used only when this process can write there.
    std::string folder = platform::Autostart::Folder(true);
    if (!IsNTFamily() || !FileSystem::IsFolder(folder) || ::access(folder.c_str(), W_OK) != 0)
        folder = platform::Autostart::Folder(false);
    if (folder.empty())
        return {};
    return folder + "/Tallywick.desktop";
}

int CreateShortcut(const std::string& shortcutPath, const std::string& target, const std::string& arguments,
                   const std::string& workingFolder, int /*showCommand*/)
{
    // The installation's own icon, when the build put it beside the program.
    const std::string icon = GetFolderOfPath(target) + "/icons/hicolor/256x256/apps/tallywick.png";
    return platform::Autostart::WriteEntry(shortcutPath, "Tallywick", target, arguments, workingFolder,
                                           IsFile(icon) ? icon : "")
               ? 1
               : 0;
}

void ApplyStartupOption(bool on, const std::string& programPath)
{
    const std::string path = GetStartupShortcutPath();
    if (on) {
        if (IsFolder(path))
            DeleteTree(path, nullptr);
        CreateShortcut(path, programPath, "", GetFolderOfPath(programPath), 1);
    } else if (IsFile(path)) {
        ::unlink(path.c_str());
    }
}

} // namespace tallywick::app
