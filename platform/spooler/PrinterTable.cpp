// Reading the printer table: a regular file of bounded size, opened without blocking, parsed in one pass and
// cached by the file's identity and times, so the worker and libLumo can ask for a queue on every call.
#include "platform/spooler/PrinterTable.h"

#include "platform/system/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "platform/ini/IniDocument.h"

namespace tallywick::platform
{

namespace
{

std::string EnvOrEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A table that holds NUL bytes or is not UTF-8 text was not written as a printer table.
bool LooksLikeText(const std::string& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0)
            return false;
        size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if (i + k >= bytes.size() || (static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

std::string Resolve(const std::filesystem::path& folder, const std::string& value)
{
    if (value.empty() || std::filesystem::path(value).is_absolute())
        return value;
    return (folder / value).lexically_normal().string();
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& pairs, const char* key)
{
    for (const auto& [name, value] : pairs)
        if (strcasecmp(name.c_str(), key) == 0)
            return value; // the first one counts, as everywhere in INI files
    return {};
}

std::string SizeText(size_t bytes)
{
    return std::to_string(bytes / 1024) + " KiB";
}

} // namespace

struct PrinterTable::Snapshot {
    std::string path;
    FileVersion identity;
    std::vector<PrinterQueue> queues;
    std::string error; // why the table gave no queues, or which were left out
};

std::string PrinterTable::DefaultPath()
{
    const std::string table = EnvOrEmpty("TALLYWICK_PRINTERS");
    if (!table.empty())
        return table;
    std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
    if (config.empty())
        config = EnvOrEmpty("HOME") + "/.config";
    return config + "/ORVAN/printers.ini";
}

std::shared_ptr<const PrinterTable::Snapshot> PrinterTable::Load(const std::string& path)
{
    static std::mutex mutex;
    static std::shared_ptr<const Snapshot> cached;

    auto result = std::make_shared<Snapshot>();
    result->path = path;
    auto fail = [&](const std::string& why) {
        result->error = "printer table " + path + ": " + why;
        return result;
    };

    // stat never blocks, whatever the file is: a cached table costs no open.
    struct stat before {
    };
    if (::stat(path.c_str(), &before) != 0)
        return fail(errno == ENOENT || errno == ENOTDIR
                        ? "not found"
                        : std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(before.st_mode))
        return fail("not a regular file (a folder, device or pipe is never read)");
    {
        std::lock_guard lock(mutex);
        if (cached && cached->path == path && cached->identity == FileVersion::Of(before))
            return cached;
    }

    // O_NONBLOCK: should a pipe take the file's place after the stat, opening it must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(std::string("cannot be read: ") + std::strerror(errno));
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file (a folder, device or pipe is never read)");
    }
    result->identity = FileVersion::Of(st);
    if (static_cast<uintmax_t>(st.st_size) > kMaxSize) {
        ::close(fd);
        return fail("larger than " + SizeText(kMaxSize) + ", too large to be a printer table");
    }
    // Read until the limit is passed rather than trusting the size: a file may grow while it is read, and
    // some (the kernel's) report no size at all.
    std::string bytes;
    char chunk[64 * 1024];
    while (bytes.size() <= kMaxSize) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int readError = errno;
            ::close(fd);
            return fail(std::string("cannot be read: ") + std::strerror(readError));
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    if (bytes.size() > kMaxSize)
        return fail("larger than " + SizeText(kMaxSize) + ", too large to be a printer table");
    if (!LooksLikeText(bytes))
        return fail("damaged (not UTF-8 text)");

    IniDocument document(IniDocument::NameCase::Insensitive);
    document.Parse(bytes);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::string skipped;
    for (const IniDocument::Section& section : document.Sections()) {
        if (section.name.empty())
            continue;
        PrinterQueue queue;
        queue.name = section.name;
        queue.driverName = Value(section.entries, "Driver");
        if (queue.driverName.empty()) {
            skipped += (skipped.empty() ? "" : ", ") + section.name;
            continue;
        }
        queue.driverPath = Resolve(folder, Value(section.entries, "DriverPath"));
        queue.dataFile = Resolve(folder, Value(section.entries, "DataFile"));
        queue.escapeLibrary = Resolve(folder, Value(section.entries, "EscapeLibrary"));
        std::istringstream devices(Value(section.entries, "Device"));
        for (std::string device; devices >> device;)
            queue.devices.push_back(device);
        result->queues.push_back(std::move(queue));
    }
    if (!skipped.empty())
        result->error = "printer table " + path + ": queues without a Driver left out: " + skipped;
    else if (result->queues.empty())
        result->error = "printer table " + path + ": no printer queues";

    std::lock_guard lock(mutex);
    cached = result;
    return result;
}

std::vector<PrinterQueue> PrinterTable::Read(const std::string& path, std::string* error)
{
    const std::shared_ptr<const Snapshot> table = Load(path);
    if (error)
        *error = table->error;
    return table->queues;
}

} // namespace tallywick::platform
