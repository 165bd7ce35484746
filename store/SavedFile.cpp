// Saving a file whole or not at all.
#include "store/SavedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tallywick::store
{

namespace
{

// The process's file creation mask, read without changing it (umask() would, for a moment, for every thread).
mode_t CreationMask()
{
    FILE* status = std::fopen("/proc/self/status", "re");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask);
}

bool Fail(std::string* error)
{
    if (error)
        *error = std::strerror(errno);
    return false;
}

} // namespace

bool WriteAll(int fd, std::string_view text, std::string* error)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(error);
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool SaveFile(const std::string& path, const std::function<bool(int fd)>& fill, std::string* error)
{
    // Beside the final name, so that the rename stays within one file system and is atomic.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return Fail(error);
    // mkstemp makes the file for the owner alone; give it what a plain new file would get.
    ::fchmod(fd, 0666 & ~CreationMask());
    bool saved = fill(fd);
    if (saved && ::fsync(fd) != 0)
        saved = Fail(error);
    if (::close(fd) != 0 && saved)
        saved = Fail(error);
    if (saved && ::rename(temporary.c_str(), path.c_str()) != 0)
        saved = Fail(error);
    if (!saved)
        ::unlink(temporary.c_str());
    return saved;
}

} // namespace tallywick::store
