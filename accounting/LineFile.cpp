// Reading and writing the "key = field | field" files.
#include "accounting/LineFile.h"

#include "platform/system/FileSystem.h"
#include "store/SavedFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace tallywick::accounting
{

// Blanks and tabs come off both ends, a carriage return only off the end, so each line of a file
// saved with CRLF endings loses its '\r' while inner spaces stay.
std::string_view LineFile::Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The folder gets a '/' only when it lacks one: "/opt/tw" and "PriceList.txt" give
// "/opt/tw/Settings/PriceList.txt"; an empty folder gives the relative "Settings/PriceList.txt".
std::string LineFile::SettingsPath(const std::string& installationFolder, const std::string& fileName)
{
    std::string folder = installationFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + "Settings/" + fileName;
}

std::string LineFile::At(int line, const std::string& reason)
{
    return "line " + std::to_string(line) + ": " + reason;
}

bool LineFile::Writable(std::string_view value)
{
    // Parse trims every field, so a value with blanks at either end would not read back the same,
    // and a '|' or line break would split it.
    return value.find_first_of("|\r\n") == std::string_view::npos && Trim(value).size() == value.size();
}

bool LineFile::Parse(std::string_view text, std::vector<FileLine>* lines, std::string* error)
{
    // Lines is cleared, then filled as lines pass, so on failure it holds the entries before the
    // bad line. Numbers count every physical line, blank and comment lines included, so they match
    // what an editor shows.
    lines->clear();
    // A UTF-8 byte order mark is dropped so it does not become part of the first key.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // A last line without '\n' is taken whole; a text ending in '\n' gives no extra empty
        // line, since the loop stops on an empty rest.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view line = Trim(raw);
        // Comment marks count only at the start of a trimmed line; a '#' after the '=' stays in
        // the value.
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // The first '=' splits key from value, so a value may itself hold '='.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            *error = At(number, "expected \"key = value\"");
            return false;
        }
        FileLine entry;
        entry.number = number;
        for (const char c : Trim(line.substr(0, equals)))
            entry.key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        std::string_view value = line.substr(equals + 1);
        // Every '|' ends a field: "a | | b" gives "a", "" and "b", and "key =" gives one empty
        // field, so fields is never empty.
        for (;;) {
            const size_t bar = value.find('|');
            entry.fields.emplace_back(Trim(value.substr(0, bar)));
            if (bar == std::string_view::npos)
                break;
            value.remove_prefix(bar + 1);
        }
        lines->push_back(std::move(entry));
    }
    return true;
}

bool LineFile::Read(const std::string& path, std::string* text, std::string* error, bool* missing)
{
    using platform::FileSystem;
    if (missing)
        *missing = false;
    const auto result = FileSystem::ReadRegularFile(path, FileSystem::kLargestDataFile, text);
    if (result == FileSystem::ReadResult::Missing) {
        if (missing)
            *missing = true;
        return true;
    }
    if (result != FileSystem::ReadResult::Read) {
        const int why = errno;
        *error = path + ": " + FileSystem::RefusalText(result, FileSystem::kLargestDataFile, why);
        return false;
    }
    return true;
}

bool LineFile::Write(const std::string& path, const std::string& text, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code code;
    fs::path target = path;
    // symlink_status looks at the link itself; for a link the target becomes the file it names, so
    // the rename in SaveFile replaces that file and the link stays.
    if (fs::is_symlink(fs::symlink_status(target, code))) {
        target = fs::weakly_canonical(target, code);
        if (code) {
            *error = path + ": the link cannot be followed: " + code.message();
            return false;
        }
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string why;
    // The writer gets the temporary file's descriptor; the old mode is set before the text is
    // written, and either failing returns false with why holding the reason.
    const bool saved = store::SaveFile(
        target.string(),
        [&](int fd) {
            // Whoever the file was shared with keeps it; a new file takes the creation mask (SaveFile).
            if (existed && ::fchmod(fd, old.st_mode & 0777) != 0) {
                why = std::strerror(errno);
                return false;
            }
            return store::WriteAll(fd, text, &why);
        },
        &why);
    if (!saved) {
        *error = path + ": cannot be written" + (why.empty() ? "" : ": " + why);
        return false;
    }
    return true;
}

} // namespace tallywick::accounting
