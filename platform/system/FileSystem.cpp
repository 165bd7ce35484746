// File and folder services on POSIX calls.
#include "platform/system/FileSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallywick::platform {

namespace {

bool WriteAll(int fd, const std::string& text)
{
    // write may accept fewer bytes than asked, so the loop continues from the first unwritten
    // byte.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // A write interrupted by a signal is simply retried. Any other error returns false,
            // and the bytes already written stay in the file.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string FileSystem::TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // $TMPDIR counts only when it is non-empty and names an existing folder (a link to one counts,
    // since stat follows links).
    std::string folder = (tmp && *tmp && IsFolder(tmp)) ? tmp : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool FileSystem::IsFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystem::IsFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

FileSystem::ReadResult FileSystem::ReadRegularFile(const std::string& path, size_t maxBytes, std::string* text,
                                                   LinkRule links)
{
    text->clear();
    const bool noLinks = links == LinkRule::NoLinks;
    // The type first, so that a device is never opened at all (opening some has effects of its own).
    struct stat before {};
    // Under NoLinks, lstat sees the link itself, so the S_ISLNK test below can only be true in
    // that case. stat would have followed the link to its target.
    if ((noLinks ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before)) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    if (S_ISLNK(before.st_mode))
        return ReadResult::Link;
    if (!S_ISREG(before.st_mode))
        return ReadResult::NotRegular;
    if (static_cast<uintmax_t>(before.st_size) > maxBytes)
        return ReadResult::TooLarge;
    // Not blocking: should a FIFO take the file's place after the stat, the open must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (noLinks ? O_NOFOLLOW : 0));
    // With O_NOFOLLOW, ELOOP means a link took the file's place after the lstat.
    if (fd < 0 && errno == ELOOP && noLinks)
        return ReadResult::Link;
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    ReadResult result = ReadResult::Read;
    // The descriptor is checked again because the name may now refer to something other than what
    // was examined before the open.
    if (::fstat(fd, &st) != 0)
        result = ReadResult::Failed;
    else if (!S_ISREG(st.st_mode))
        result = ReadResult::NotRegular;
    else if (static_cast<uintmax_t>(st.st_size) > maxBytes)
        result = ReadResult::TooLarge;
    if (result == ReadResult::Read) {
        text->reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = ReadResult::Failed;
                break;
            }
            if (n == 0)
                break;
            // The size is checked against what is actually read, not the earlier stat, so a file
            // that grows while being read still stops at maxBytes.
            if (text->size() + static_cast<size_t>(n) > maxBytes) {
                result = ReadResult::TooLarge;
                break;
            }
            text->append(buffer, static_cast<size_t>(n));
        }
    }
    // close may change errno. The saved value is restored so that a caller seeing Failed reads the
    // reason from the read or open.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (result != ReadResult::Read)
        text->clear();
    return result;
}

std::string FileSystem::RefusalText(ReadResult result, size_t maxBytes, int error)
{
    switch (result) {
    case ReadResult::NotRegular:
        return "not a regular file";
    case ReadResult::Link:
        return "a symbolic link in a shared folder, neither read nor written through";
    case ReadResult::TooLarge:
        return "larger than " + std::to_string(maxBytes) + " bytes";
    case ReadResult::Failed:
        return error ? std::strerror(error) : "cannot be read";
    case ReadResult::Read:
    case ReadResult::Missing:
        break;
    }
    return {};
}

std::string FileSystem::StateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // Only an absolute $XDG_STATE_HOME is used; a relative one falls back to $HOME/.local/state.
    if (state && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/')
            return {};
        base = std::string(home) + "/.local/state";
    }
    std::error_code ec;
    // The error is ignored here because MakePrivateFolder below fails, and so reports the problem,
    // if base could not be made.
    std::filesystem::create_directories(base, ec);
    const std::string folder = base + "/Tallywick";
    // The trailing "/" lets callers append a file name directly, as PrivateFolder does with "run".
    return MakePrivateFolder(folder) ? folder + "/" : std::string();
}

std::string FileSystem::PrivateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    // The session's runtime folder is the user's and private by definition; still, take it only when it is
    // the user's, and as it is only when nobody else may enter it.
    if (runtime && *runtime == '/' && ::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid()) {
        // No group or other permission bits means the folder is already private and is used as it
        // is.
        if ((st.st_mode & 077) == 0)
            return runtime;
        const std::string inside = std::string(runtime) + "/tallywick";
        if (MakePrivateFolder(inside))
            return inside;
    }
    // For example, effective user 1000 with the default temporary folder gives
    // /tmp/tallywick-1000.
    const std::string temp = TempFolder() + "tallywick-" + std::to_string(::geteuid());
    if (MakePrivateFolder(temp))
        return temp;
    // Another user holds that name in the shared folder: our own state folder cannot be taken from us.
    const std::string state = StateFolder();
    if (!state.empty() && MakePrivateFolder(state + "run"))
        return state + "run";
    return {};
}

bool FileSystem::MakePrivateFolder(const std::string& path)
{
    if (path.empty())
        return false;
    // EEXIST is accepted; the owner and type checks below decide whether an existing entry can be
    // used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Opened without following a link, so the checks and the mode change are about the same folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The folder must belong to the effective user; a folder owned by anyone else makes the call
    // false, whatever its mode.
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

bool FileSystem::ShareWithGroup(const std::string& path)
{
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) &&
              st.st_uid == ::geteuid();
    if (ok) {
        // Existing bits are kept except the other-user bits, and owner and group gain read and
        // write. Example: a 0640 file becomes 0660, and a 0755 folder becomes 0770 and then 02770
        // with search and set-group-ID.
        mode_t mode = (st.st_mode & (07777 & ~static_cast<mode_t>(S_IRWXO))) | S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
        if (S_ISDIR(st.st_mode))
            mode |= S_IXUSR | S_IXGRP | S_ISGID;
        ok = ::fchmod(fd, mode) == 0;
    }
    ::close(fd);
    return ok;
}

int FileSystem::CopyToNewFile(const std::string& source, const std::string& target, unsigned mode)
{
    if (source.empty() || target.empty())
        return -1;
    // O_NONBLOCK keeps the open from waiting if the source is a FIFO; fstat then refuses anything
    // not regular.
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return -1;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return -1;
    }
    // The file starts at 0600 and gets its final mode only after the copy. The copy is therefore
    // never open to others with a partly written content.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return -1;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read result of 0 is end of file and counts as success; a negative result is an error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, std::string(buffer, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
    }
    // The mode goes on the descriptor: whatever may have replaced the name meanwhile is never touched.
    ok = ok && ::fchmod(out, static_cast<mode_t>(mode)) == 0 && ::fsync(out) == 0;
    // close is checked too, because a delayed write error can surface only there.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (ok)
        return 1;
    ::unlink(target.c_str());
    return 0;
}

bool FileSystem::DeleteTree(const std::string& folder, std::vector<std::string>* deleted)
{
    if (folder.empty())
        return false;
    // A trailing "/" is added once so that each entry's path is base + name.
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    if (DIR* dir = ::opendir(base.c_str())) {
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = base + name;
            struct stat st {};
            // lstat judges a link by itself. A link to a folder is therefore unlinked like a file,
            // never entered.
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                // The result of the nested call is not used. If anything is left below, this
                // folder's own rmdir fails and reports it.
                DeleteTree(path, deleted);
            } else if (::unlink(path.c_str()) == 0 && deleted) {
                deleted->push_back(path);
            }
        }
        ::closedir(dir);
    }
    return ::rmdir(folder.c_str()) == 0;
}

bool FileSystem::WriteFileAtomically(const std::string& path, const std::string& text, unsigned mode)
{
    if (path.empty() || path.back() == '/')
        return false;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Example: "/etc/x.ini" gives "/etc/.x.ini.XXXXXX", and "x.ini" gives "./.x.ini.XXXXXX". The
    // temporary file is hidden and sits in the same folder, so the rename stays on one file
    // system.
    std::string temp = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file exclusively with mode 0600, so the
    // fchmod below sets the final mode.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    // fsync before the rename ensures the new content is on disk before the name points to it.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // rename replaces path in one step, so readers see either the old file or the whole new one.
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

int FileSystem::AppendLine(const std::string& path, const std::string& line)
{
    if (path.empty())
        return 0;
    int created = 2;
    // O_EXCL is tried first so that the result can tell whether this call created the file.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = 1;
        // The second open has no O_CREAT. If the file vanished between the two opens, the call
        // fails rather than creating it.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0)
        return 0;
    struct stat st {};
    // A file someone else made under this name (in a shared folder) is theirs to read and forge: not ours.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && WriteAll(fd, line);
    ::close(fd);
    return ok ? created : 0;
}

FileVersion FileVersion::Of(const struct stat& st)
{
    // Only the identity, size and the two times are kept; the mode, owner and access time are not
    // part of a version.
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

std::optional<FileVersion> FileVersion::At(const std::string& path)
{
    struct stat st {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Of(st);
}

bool FileVersion::operator==(const FileVersion& other) const
{
    // The times are compared to the nanosecond, so two writes within one second still give
    // different versions.
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

} // namespace tallywick::platform
