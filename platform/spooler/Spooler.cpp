// The printer table: one INI section per queue (Driver, DriverPath, DataFile, Device, EscapeLibrary).
#include "platform/spooler/Spooler.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/ini/ProfileFile.h"

namespace tallywick::platform
{

namespace
{

constexpr std::uintmax_t kMaxTableSize = 1 << 20; // a printer table is a few kilobytes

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

} // namespace

std::string Spooler::PrinterTablePath()
{
    const std::string table = EnvOrEmpty("TALLYWICK_PRINTERS");
    if (!table.empty())
        return table;
    std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
    if (config.empty())
        config = EnvOrEmpty("HOME") + "/.config";
    return config + "/ORVAN/printers.ini";
}

std::vector<PrinterQueue> Spooler::EnumPrinters(std::string* error)
{
    std::vector<PrinterQueue> queues;
    const std::string path = PrinterTablePath();
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "printer table " + path + ": " + why;
        return std::vector<PrinterQueue>{};
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return fail("not found");
    if (std::filesystem::file_size(path, ec) > kMaxTableSize || ec)
        return fail("too large to be a printer table");
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof())
        return fail("cannot be read");
    if (!LooksLikeText(bytes))
        return fail("damaged (not UTF-8 text)");

    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::string skipped;
    for (const std::string& section : ProfileFile::GetSectionNames(path)) {
        bool seen = false;
        for (const PrinterQueue& queue : queues)
            seen = seen || queue.name == section;
        if (seen || section.empty())
            continue;
        const auto pairs = ProfileFile::GetSection(path, section);
        PrinterQueue queue;
        queue.name = section;
        queue.driverName = Value(pairs, "Driver");
        if (queue.driverName.empty()) {
            skipped += (skipped.empty() ? "" : ", ") + section;
            continue;
        }
        queue.driverPath = Resolve(folder, Value(pairs, "DriverPath"));
        queue.dataFile = Resolve(folder, Value(pairs, "DataFile"));
        queue.escapeLibrary = Resolve(folder, Value(pairs, "EscapeLibrary"));
        std::istringstream devices(Value(pairs, "Device"));
        for (std::string device; devices >> device;)
            queue.devices.push_back(device);
        queues.push_back(std::move(queue));
    }
    if (error) {
        if (!skipped.empty())
            *error = "printer table " + path + ": queues without a Driver left out: " + skipped;
        else if (queues.empty())
            *error = "printer table " + path + ": no printer queues";
    }
    return queues;
}

bool Spooler::OpenPrinter(const std::string& name, PrinterQueue* queue)
{
    for (PrinterQueue& candidate : EnumPrinters()) {
        if (candidate.name == name) {
            if (queue)
                *queue = std::move(candidate);
            return true;
        }
    }
    return false;
}

int Spooler::QueryEscapeSupport(const std::string& printerName, uint32_t escape)
{
    PrinterQueue queue;
    if (!OpenPrinter(printerName, &queue))
        return 0;
    if (escape == kQueryEscapeSupport)
        return 1;
    return escape == kLibraryEscape && !queue.escapeLibrary.empty() ? 1 : 0;
}

int Spooler::DriverEscape(const std::string& printerName, uint32_t escape, const void* in, int inSize,
                          void* out, int outSize)
{
    PrinterQueue queue;
    if (escape != kLibraryEscape || !OpenPrinter(printerName, &queue) || queue.escapeLibrary.empty())
        return 0;
    if (!in || inSize < 16 || !out || outSize < 1)
        return -1;
    uint32_t values[4];
    std::memcpy(values, in, sizeof values); // little-endian on every machine we build for
    if (values[0] != 0x702 || values[2] != 6)
        return 0;
    const std::string& path = queue.escapeLibrary;
    const uint32_t needed = static_cast<uint32_t>(path.size() + 1);
    if (values[1] == 0x72) {
        if (outSize < 4)
            return -1;
        std::memcpy(out, &needed, sizeof needed);
        return 1;
    }
    if (values[1] == 0x71) {
        if (static_cast<uint32_t>(outSize) < needed)
            return -1;
        std::memcpy(out, path.c_str(), needed);
        return 1;
    }
    return 0;
}

} // namespace tallywick::platform
