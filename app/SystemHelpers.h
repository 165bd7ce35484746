// Small stateless system helpers: version and rights tests, file and folder tests, a tree delete and the
// start-up entry that starts the program at log-on.
#pragma once

#include <string>
#include <vector>

namespace tallywick::app {

int IsWin9x();
int IsNTFamily();
int IsVistaOrLater();
int IsAdministrator();
int IsFolder(const std::string& path);
int IsFile(const std::string& path);
// 1 when the text is not empty and ends in the path separator "/".
int EndsWithBackslash(const std::string& path);
// The folder part of a file path without the trailing "/": /opt/Tallywick for /opt/Tallywick/Tallywick;
// empty for a file at the root or a bare name.
std::string GetFolderOfPath(const std::string& path);
// Deletes everything below folder, then folder; deleted files' paths go to deleted when given. Returns 1 when
// the folder itself was removed.
int DeleteTree(const std::string& folder, std::vector<std::string>* deleted);

// Path of the start-up entry "Tallywick.desktop": in the autostart folder for all users when this process may
// write there, else in the user's own; empty when neither can be found.
std::string GetStartupShortcutPath();
// Writes a desktop entry at shortcutPath that starts target (with arguments, in workingFolder; either may be
// empty). showCommand is accepted for the original interface and has no meaning for a desktop entry.
// 1 on success, otherwise 0.
int CreateShortcut(const std::string& shortcutPath, const std::string& target, const std::string& arguments,
                   const std::string& workingFolder, int showCommand);
// Applies the start-up option: on makes (or replaces) the entry for programPath, first removing a folder
// that stands in its place; off deletes an existing entry. Results are ignored, as the caller does.
void ApplyStartupOption(bool on, const std::string& programPath);

} // namespace tallywick::app
