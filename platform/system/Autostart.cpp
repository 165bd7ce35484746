// Desktop entries in the XDG autostart folders.
#include "platform/system/Autostart.h"

#include "platform/system/FileSystem.h"

#include <cstdlib>
#include <filesystem>

namespace tallywick::platform {

namespace {

// An unset variable and one set to the empty string both give "", so callers treat the two alike.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Escapes a value of the desktop-entry "string" type: the line must stay one line.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    // Only backslash, newline, carriage return and tab are rewritten; every other byte, including
    // non-ASCII, passes through unchanged.
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string Autostart::Folder(bool allUsers)
{
    if (allUsers) {
        // Only the first entry of the colon-separated list counts. For example,
        // "/opt/conf:/etc/xdg" gives "/opt/conf/autostart".
        std::string dirs = Env("XDG_CONFIG_DIRS");
        std::string first = dirs.substr(0, dirs.find(':'));
        // An empty or relative first entry is ignored in favour of /etc/xdg.
        if (first.empty() || first.front() != '/')
            first = "/etc/xdg";
        return first + "/autostart";
    }
    std::string config = Env("XDG_CONFIG_HOME");
    // A relative $XDG_CONFIG_HOME is ignored like an unset one, and $HOME/.config is used instead.
    if (config.empty() || config.front() != '/') {
        const std::string home = Env("HOME");
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    return config + "/autostart";
}

std::string Autostart::ExecLine(const std::string& target, const std::string& arguments)
{
    // Inside double quotes the format reserves ", `, $ and \; each is escaped with a backslash. A literal "%"
    // is written "%%" because % starts a field code.
    std::string quoted = "\"";
    // Example: the target /opt/a b/run%1 becomes "/opt/a b/run%%1", with the space kept inside the
    // quotes.
    for (char c : target) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    quoted += '"';
    // The arguments are appended exactly as given, with no quoting or escaping.
    return arguments.empty() ? quoted : quoted + " " + arguments;
}

bool Autostart::WriteEntry(const std::string& path, const std::string& name, const std::string& target,
                           const std::string& arguments, const std::string& workingFolder,
                           const std::string& icon)
{
    // A folder standing at path is refused here, before anything is created.
    if (path.empty() || target.empty() || FileSystem::IsFolder(path))
        return false;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A failure here is not reported by itself; the write below then fails and returns false.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=" + EscapeValue(name) + "\n"
                       "Exec=" + EscapeValue(ExecLine(target, arguments)) + "\n";
    if (!workingFolder.empty())
        text += "Path=" + EscapeValue(workingFolder) + "\n";
    if (!icon.empty())
        text += "Icon=" + EscapeValue(icon) + "\n";
    text += "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    // The entry replaces any existing file at path through a temporary file and a rename.
    return FileSystem::WriteFileAtomically(path, text, 0644);
}

} // namespace tallywick::platform
