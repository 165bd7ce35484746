// File and folder services: the temporary folder, existence tests, access grants, tree deletes and atomic
// whole-file writes.
#pragma once

#include <string>
#include <vector>

namespace tallywick::platform {

class FileSystem {
public:
    // The user's temporary folder with a trailing "/": $TMPDIR when it is set and names a folder, else "/tmp/".
    static std::string TempFolder();

    static bool IsFolder(const std::string& path);
    // True when something that is not a folder exists at path (a link is judged by what it points to).
    static bool IsFile(const std::string& path);

    // Gives every user read and write permission on path (and search permission when it is a folder), keeping
    // the permissions it has. False when the path is missing or its mode cannot be changed.
    static bool GrantEveryone(const std::string& path);

    // Deletes everything below folder, then folder itself. Symbolic links are removed, never followed. Files
    // that cannot be deleted are skipped; each deleted file's full path is added to deleted when given.
    // Returns whether the folder itself was removed.
    static bool DeleteTree(const std::string& folder, std::vector<std::string>* deleted);

    // Replaces path with text through a temporary file in the same folder and a rename, with the given
    // permissions. False on failure, the old file then untouched.
    static bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode = 0644);

    // Appends one whole line (a single write) to path, creating it when missing with owner read and write.
    // Never follows a symbolic link and writes only to a regular file. Result: 1 appended to an existing file,
    // 2 appended to a file this call created, 0 on failure.
    static int AppendLine(const std::string& path, const std::string& line);
};

} // namespace tallywick::platform
