// XDG autostart: the folder whose desktop entries a session starts at log-on, and writing such an entry.
#pragma once

#include <string>

namespace tallywick::platform {

class Autostart {
public:
    // The autostart folder with no trailing "/": for all users the first folder of $XDG_CONFIG_DIRS (default
    // /etc/xdg) followed by /autostart; for this user ${XDG_CONFIG_HOME:-$HOME/.config}/autostart. Empty when
    // neither a config folder nor $HOME is known.
    static std::string Folder(bool allUsers);

    // Writes (or replaces) a desktop entry that starts target with arguments (may be empty) in workingFolder
    // (may be empty): Type=Application, Exec with the program path quoted by the desktop-entry rules, Path.
    // The folder is created when missing. Returns false when the file cannot be written; a folder standing at
    // path is not removed.
    // icon, when not empty, is the entry's Icon (a theme name or an absolute image path).
    static bool WriteEntry(const std::string& path, const std::string& name, const std::string& target,
                           const std::string& arguments, const std::string& workingFolder,
                           const std::string& icon = "");

    // The Exec value for a program path and its (already formed) arguments, quoted and escaped as the
    // desktop-entry format requires.
    static std::string ExecLine(const std::string& target, const std::string& arguments);
};

} // namespace tallywick::platform
