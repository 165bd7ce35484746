// Profile-string reads and writes over IniDocument.
#include "platform/ini/ProfileFile.h"

#include "platform/ini/IniDocument.h"

#include <climits>
#include <mutex>

namespace tallywick::platform {

namespace {

// One process-wide mutex guards both write functions, so two threads changing different keys of
// the same file do not lose each other's change; other processes are not covered by it.
std::mutex& WriteLock()
{
    static std::mutex lock;
    return lock;
}

IniDocument LoadDocument(const std::string& path)
{
    // The Load result is ignored: a missing, unreadable or refused file reads as an empty
    // document, so the getters return their defaults.
    IniDocument document(IniDocument::NameCase::Insensitive);
    document.Load(path);
    return document;
}

} // namespace

std::string ProfileFile::GetString(const std::string& path, const std::string& section, const std::string& key,
                                   const std::string& defaultValue)
{
    const std::optional<std::string> value = LoadDocument(path).Get(section, key);
    return value ? *value : defaultValue;
}

int ProfileFile::GetInt(const std::string& path, const std::string& section, const std::string& key,
                        int defaultValue)
{
    const std::optional<std::string> value = LoadDocument(path).Get(section, key);
    if (!value || value->empty())
        return defaultValue;
    const std::string& text = *value;
    size_t i = 0;
    // Get already trims blanks, but a quoted value such as "\"  12\"" keeps them, and it reads as
    // 12.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Capping at INT_MAX + 1 stops long long from overflowing and lets "-2147483648" reach
        // INT_MIN exactly. Example: "99999999999" is capped at 2147483648, which becomes INT_MAX,
        // or INT_MIN when negative.
        if (number > static_cast<long long>(INT_MAX) + 1)
            number = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        number = -number;
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

std::vector<std::string> ProfileFile::GetSectionNames(const std::string& path)
{
    return LoadDocument(path).SectionNames();
}

std::vector<std::pair<std::string, std::string>> ProfileFile::GetSection(const std::string& path,
                                                                          const std::string& section)
{
    return LoadDocument(path).Entries(section);
}

bool ProfileFile::WriteString(const std::string& path, const std::string& section, const std::string& key,
                              const std::optional<std::string>& value, unsigned newFileMode)
{
    std::lock_guard<std::mutex> guard(WriteLock());
    IniDocument document(IniDocument::NameCase::Insensitive);
    // A result of 0 (no file) goes on, so Save creates the file and, if needed, the section.
    const int loaded = document.Load(path);
    if (loaded < 0)
        return false;  // never replace a file we could not read: its other settings would be lost
    if (!value) {
        // Deleting from a missing file or deleting an absent key writes nothing, so no file is
        // created just to delete.
        if (loaded == 0 || !document.Get(section, key))
            return true;
        document.Remove(section, key);
        return document.Save(path, newFileMode);
    }
    if (!document.Set(section, key, *value))
        return false;
    return document.Save(path, newFileMode);
}

bool ProfileFile::WriteSharedString(const std::string& path, const std::string& section, const std::string& key,
                                    const std::optional<std::string>& value, unsigned mode)
{
    std::lock_guard<std::mutex> guard(WriteLock());
    IniDocument document(IniDocument::NameCase::Insensitive);
    const int loaded = document.Load(path, IniDocument::Links::Refuse);
    if (loaded < 0)
        return false;
    // Remove always returns true, so a delete here always saves, even when the key or the file was
    // absent, and the file is written with mode either way.
    if (value ? !document.Set(section, key, *value) : !document.Remove(section, key))
        return false;
    return document.SaveShared(path, mode);
}

} // namespace tallywick::platform
