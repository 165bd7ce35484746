// INI files read and written with the Windows profile-string rules (the machine settings file, driver data
// files, the installation's data files).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallywick::platform {

// Every call opens the file afresh, so callers on several threads need no lock for reads; writes from this
// process are serialised, and each replaces the file atomically.
class ProfileFile {
public:
    // [section] lines, key=value, first match wins, section and key names compared case-insensitively (ASCII),
    // blanks around names and values trimmed, a value in matching quotes loses them; UTF-8, LF or CR LF.
    // A missing file, section or key gives defaultValue.
    static std::string GetString(const std::string& path, const std::string& section, const std::string& key,
                                 const std::string& defaultValue = "");
    // The value read as the Windows call reads it: blanks, an optional sign, then decimal digits up to the first
    // other character. A missing or empty value gives defaultValue; a value that does not start with a number
    // gives 0; a number beyond the int range gives the range's end.
    static int GetInt(const std::string& path, const std::string& section, const std::string& key, int defaultValue);
    static std::vector<std::string> GetSectionNames(const std::string& path);          // file order
    static std::vector<std::pair<std::string, std::string>> GetSection(const std::string& path,
                                                                        const std::string& section);
    // Writes (or with std::nullopt deletes) one key; creates file and section as needed; replaces the file
    // atomically (temporary file + rename). Returns false on failure: an unreadable file, a missing folder,
    // or a name or value that could not be read back as written (line breaks, "=" in a key, a key starting
    // with "[" or ";"). A new file gets newFileMode (by default for the user alone).
    static bool WriteString(const std::string& path, const std::string& section, const std::string& key,
                            const std::optional<std::string>& value,
                            unsigned newFileMode = 0600);
    // WriteString for a file in a folder shared with a group (the Joblog folder), whose other members'
    // programs update it too: a symbolic link at path is neither read nor written through (false; the
    // refusal reporter names the file), and the file always gets mode (by default read and write for owner
    // and group), whoever wrote it before.
    static bool WriteSharedString(const std::string& path, const std::string& section, const std::string& key,
                                  const std::optional<std::string>& value, unsigned mode = 0660);
};

} // namespace tallywick::platform
