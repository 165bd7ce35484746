// File and folder services on POSIX calls.
#include "platform/system/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallywick::platform {

namespace {

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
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

bool FileSystem::GrantEveryone(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    if (S_ISDIR(st.st_mode))
        mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    return ::chmod(path.c_str(), mode) == 0;
}

bool FileSystem::DeleteTree(const std::string& folder, std::vector<std::string>* deleted)
{
    if (folder.empty())
        return false;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    if (DIR* dir = ::opendir(base.c_str())) {
        while (const struct dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = base + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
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
    std::string temp = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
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
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = 1;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0)
        return 0;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, line);
    ::close(fd);
    return ok ? created : 0;
}

} // namespace tallywick::platform
