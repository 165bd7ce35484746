// File and folder services: the temporary folder, existence tests, access grants, tree deletes and atomic
// whole-file writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tallywick::platform {

// What tells one version of a file from another without reading it: its identity (device and inode), size,
// and modification and change times. A rewrite in place and a rename over it each give another.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileVersion Of(const struct stat& st);
    // Of what is at path itself (a link is not followed); none when nothing is there.
    static std::optional<FileVersion> At(const std::string& path);
    bool operator==(const FileVersion& other) const;
};

class FileSystem {
public:
    // The user's temporary folder with a trailing "/": $TMPDIR when it is set and names a folder, else "/tmp/".
    static std::string TempFolder();

    static bool IsFolder(const std::string& path);
    // True when something that is not a folder exists at path (a link is judged by what it points to).
    static bool IsFile(const std::string& path);

    // The largest settings or data file that the program reads whole: every real one is far smaller.
    static constexpr size_t kLargestDataFile = size_t{16} << 20;
    enum class ReadResult {
        Read,
        Missing,    // nothing at path (or a link to nothing)
        NotRegular, // a folder, FIFO, device or socket: never opened for reading
        TooLarge,   // more than maxBytes, also when it grows past them while it is read
        Failed,     // it exists but cannot be read; errno tells why
        Link,       // a symbolic link, with NoLinks: neither read nor followed
    };
    // Whether ReadRegularFile follows a symbolic link at path (its folders are followed either way).
    enum class LinkRule { Follow, NoLinks };
    // Reads a whole regular file of at most maxBytes into text (a link is followed unless NoLinks, which a
    // shared folder asks for). Whatever is not a regular file is refused by its type before it is opened, and
    // the open does not block and is checked again, so a FIFO put in a file's place never holds the reader and
    // a device never fills its memory. text is empty unless Read.
    static ReadResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string* text,
                                      LinkRule links = LinkRule::Follow);
    // Why a file was not read, for messages: "not a regular file", "larger than 16777216 bytes", the system's
    // reason; empty for Read and Missing.
    static std::string RefusalText(ReadResult result, size_t maxBytes, int error);

    // The user's own folder for the program's state (the diagnostic log): ${XDG_STATE_HOME:-$HOME/.local/state}
    // followed by "Tallywick/", made when missing. Empty when it cannot be made private (see MakePrivateFolder).
    static std::string StateFolder();
    // A folder only the user can reach, for lock files and the instance socket: $XDG_RUNTIME_DIR when it is
    // the user's and private already, "tallywick" inside it when it is the user's but open to others, else
    // "tallywick-<uid>" in the temporary folder, else (that name taken by someone else) "run" in
    // StateFolder(). No trailing "/"; empty when none can be had.
    static std::string PrivateFolder();
    // Makes path a folder only this user can reach: created with mode 0700 when missing; an existing one must
    // be a real folder (not a link) owned by this user, and loses any group or other permissions. False
    // otherwise: then someone else controls it.
    static bool MakePrivateFolder(const std::string& path);

    // Shares path with the members of its group: read and write (and search and set-group-ID for a folder,
    // so that new files take the folder's group) for owner and group, nothing for others. Never follows a
    // link; only the owner's own files and folders are changed. False when missing, not ours or not changed.
    static bool ShareWithGroup(const std::string& path);

    // Copies source into a new file target with exactly the given mode, set on the open file: target is made
    // with O_EXCL and O_NOFOLLOW, so neither a file nor a link planted there is ever written through. Result:
    // 1 copied; 0 failed after target was made (it is removed again); -1 target not made (something is there
    // already, or the folder refuses), or source is not a regular file.
    static int CopyToNewFile(const std::string& source, const std::string& target, unsigned mode);

    // Deletes everything below folder, then folder itself. Symbolic links are removed, never followed. Files
    // that cannot be deleted are skipped; each deleted file's full path is added to deleted when given.
    // Returns whether the folder itself was removed.
    static bool DeleteTree(const std::string& folder, std::vector<std::string>* deleted);

    // Replaces path with text through a temporary file in the same folder and a rename, with the given
    // permissions. False on failure, the old file then untouched.
    static bool WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode = 0644);

    // Appends one whole line (a single write) to path, creating it when missing with owner read and write.
    // Never follows a symbolic link and writes only to a regular file that this user owns. Result: 1 appended to an existing file,
    // 2 appended to a file this call created, 0 on failure.
    static int AppendLine(const std::string& path, const std::string& line);
};

} // namespace tallywick::platform
