// Registry hives kept as INI files with exact-case names and typed values.
#include "platform/registry/Registry.h"

#include "platform/ini/IniDocument.h"
#include "platform/system/SystemInfo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <unordered_set>

namespace tallywick::platform {

namespace {

// Each stored value begins with its type tag; the query functions reject a value whose tag differs
// with kInvalidData.
constexpr const char* kDwordPrefix = "dword:";
constexpr const char* kStringPrefix = "sz:";

// One process-wide mutex serializes every load-modify-save, so two writers in this process cannot
// overwrite each other's change; readers do not take it.
std::mutex& WriteLock()
{
    static std::mutex lock;
    return lock;
}

// An unset variable and an empty one both give the empty string, and callers treat both as not
// set.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Loads the hive; false when the file exists but cannot be read.
bool LoadHive(Registry::Hive hive, IniDocument& document)
{
    // Any non-negative result of Load counts as loaded.
    return document.Load(Registry::HivePath(hive)) >= 0;
}

long SaveHive(Registry::Hive hive, const IniDocument& document)
{
    const std::string path = Registry::HivePath(hive);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A failure to make the folder is ignored here; the Save result alone decides between kSuccess
    // and kAccessDenied.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    // The user's own hive is the user's alone; the machine's is read by every user of the installation.
    const unsigned mode = hive == Registry::Hive::CurrentUser ? 0600 : 0644;
    return document.Save(path, mode) ? Registry::kSuccess : Registry::kAccessDenied;
}

// Line breaks would split the section header line, and a leading or trailing backslash would give
// an empty key part; "Software\Vendor" passes, "\Software" does not.
bool ValidKeyPath(const std::string& keyPath)
{
    return !keyPath.empty() && keyPath.find_first_of("\r\n") == std::string::npos && keyPath.front() != '\\'
           && keyPath.back() != '\\';
}

bool HasKey(const IniDocument& document, const std::string& keyPath)
{
    // The trailing backslash keeps "A" from matching a section "AB"; "A\B" alone makes "A" exist.
    const std::string below = keyPath + "\\";
    for (const std::string& section : document.SectionNames())
        if (section == keyPath || section.compare(0, below.size(), below) == 0)
            return true;
    return false;
}

// The raw stored text of a value: kSuccess, kFileNotFound or kAccessDenied.
long ReadRaw(Registry::Hive hive, const std::string& keyPath, const std::string& name, std::string* raw)
{
    IniDocument document(IniDocument::NameCase::Exact);
    if (!LoadHive(hive, document))
        return Registry::kAccessDenied;
    const auto value = document.Get(keyPath, name);
    if (!value)
        return Registry::kFileNotFound;
    *raw = *value;
    return Registry::kSuccess;
}

long WriteRaw(Registry::Hive hive, const std::string& keyPath, const std::string& name, const std::string& raw)
{
    // Parameters are checked before the lock, so a bad call never touches the file.
    if (!ValidKeyPath(keyPath) || name.empty())
        return Registry::kInvalidParameter;
    std::lock_guard<std::mutex> guard(WriteLock());
    IniDocument document(IniDocument::NameCase::Exact);
    if (!LoadHive(hive, document))
        return Registry::kAccessDenied;
    // The value is set on the freshly loaded document, so other values written since the last read
    // survive the save.
    if (!document.Set(keyPath, name, raw))
        return Registry::kInvalidParameter;
    return SaveHive(hive, document);
}

} // namespace

std::string Registry::HivePath(Hive hive)
{
    if (hive == Hive::CurrentUser) {
        // An explicit path in the environment takes precedence over the XDG rule.
        const std::string set = Env("TALLYWICK_HKCU");
        if (!set.empty())
            return set;
        std::string config = Env("XDG_CONFIG_HOME");
        if (config.empty())
            config = Env("HOME") + "/.config";
        return config + "/ORVAN/registry.ini";
    }
    const std::string set = Env("TALLYWICK_HKLM");
    if (!set.empty())
        return set;
    return SystemInfo::InstallFolder() + "/Settings/registry.ini";
}

bool Registry::KeyExists(Hive hive, const std::string& keyPath)
{
    IniDocument document(IniDocument::NameCase::Exact);
    // An unreadable hive reads as a missing key.
    return LoadHive(hive, document) && HasKey(document, keyPath);
}

long Registry::CreateKey(Hive hive, const std::string& keyPath)
{
    if (!ValidKeyPath(keyPath))
        return kInvalidParameter;
    std::lock_guard<std::mutex> guard(WriteLock());
    IniDocument document(IniDocument::NameCase::Exact);
    if (!LoadHive(hive, document))
        return kAccessDenied;
    // Only an exact section counts here; a key that exists only through a section below it still
    // gets its own section written.
    if (document.HasSection(keyPath))
        return kSuccess;
    // A section is only written with a first line, so add and remove a placeholder value.
    if (!document.Set(keyPath, "@", "") || !document.Remove(keyPath, "@"))
        return kInvalidParameter;
    return SaveHive(hive, document);
}

long Registry::QueryDword(Hive hive, const std::string& keyPath, const std::string& name, uint32_t* value)
{
    std::string raw;
    const long result = ReadRaw(hive, keyPath, name, &raw);
    if (result != kSuccess)
        return result;
    const std::string prefix = kDwordPrefix;
    // Exactly eight hex digits after the tag; "dword:0000002a" gives 42 and a shorter or longer
    // text is kInvalidData. Eight digits cannot overflow 32 bits.
    if (raw.compare(0, prefix.size(), prefix) != 0 || raw.size() != prefix.size() + 8)
        return kInvalidData;
    uint32_t number = 0;
    for (size_t i = prefix.size(); i < raw.size(); ++i) {
        const char c = raw[i];
        int digit = -1;
        // Upper- and lower-case hex digits are both accepted.
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return kInvalidData;
        number = number * 16 + static_cast<uint32_t>(digit);
    }
    if (value)
        *value = number;
    return kSuccess;
}

long Registry::QueryString(Hive hive, const std::string& keyPath, const std::string& name, std::string* value,
                           size_t bufferSize)
{
    std::string raw;
    const long result = ReadRaw(hive, keyPath, name, &raw);
    if (result != kSuccess)
        return result;
    const std::string prefix = kStringPrefix;
    if (raw.compare(0, prefix.size(), prefix) != 0)
        return kInvalidData;
    const std::string text = UnescapeText(raw.substr(prefix.size()));
    // The size check counts a terminating zero: "abc" needs a bufferSize of 4, and 3 returns
    // kMoreData with value untouched.
    if (bufferSize != 0 && text.size() + 1 > bufferSize)
        return kMoreData;
    if (value)
        *value = text;
    return kSuccess;
}

long Registry::SetDword(Hive hive, const std::string& keyPath, const std::string& name, uint32_t value)
{
    char raw[32];
    // Zero-padded lower-case hex, so 42 becomes "dword:0000002a", the exact shape QueryDword
    // accepts; 6 + 8 + 1 bytes fit in raw.
    std::snprintf(raw, sizeof raw, "%s%08x", kDwordPrefix, value);
    return WriteRaw(hive, keyPath, name, raw);
}

long Registry::SetString(Hive hive, const std::string& keyPath, const std::string& name, const std::string& value)
{
    // Escaping keeps line breaks in the text from splitting the INI line.
    return WriteRaw(hive, keyPath, name, kStringPrefix + EscapeText(value));
}

long Registry::DeleteValue(Hive hive, const std::string& keyPath, const std::string& name)
{
    std::lock_guard<std::mutex> guard(WriteLock());
    IniDocument document(IniDocument::NameCase::Exact);
    if (!LoadHive(hive, document))
        return kAccessDenied;
    // A missing value returns kFileNotFound without rewriting the file.
    if (!document.Get(keyPath, name))
        return kFileNotFound;
    document.Remove(keyPath, name);
    return SaveHive(hive, document);
}

namespace {

// The direct sub-keys of keyPath in the loaded hive, in file order, in one pass over its sections.
std::vector<std::string> SubKeysOf(const IniDocument& document, const std::string& keyPath)
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    const std::string below = keyPath + "\\";
    for (const std::string& section : document.SectionNames()) {
        // Sections must be strictly longer than "keyPath\" so the key itself is not its own child.
        if (section.size() <= below.size() || section.compare(0, below.size(), below) != 0)
            continue;
        // When no further backslash follows, find gives npos and the subtraction wraps, so substr
        // takes the rest of the name; "A\B\C" under "A" gives "B".
        std::string child = section.substr(below.size(), section.find('\\', below.size()) - below.size());
        // The set keeps each child once though "A\B" and "A\B\C" both name it; an empty part, as
        // in "A\\x", is skipped.
        if (!child.empty() && seen.insert(child).second)
            names.push_back(std::move(child));
    }
    return names;
}

} // namespace

std::vector<std::string> Registry::SubKeys(Hive hive, const std::string& keyPath)
{
    IniDocument document(IniDocument::NameCase::Exact);
    if (!LoadHive(hive, document))
        return {};
    return SubKeysOf(document, keyPath);
}

long Registry::ListSubKeys(Hive hive, const std::string& keyPath, std::vector<std::string>* names)
{
    IniDocument document(IniDocument::NameCase::Exact);
    if (!LoadHive(hive, document) || !HasKey(document, keyPath))
        return kFileNotFound;
    if (names)
        *names = SubKeysOf(document, keyPath);
    return kSuccess;
}

// Each call loads and lists the hive afresh, so an index refers to the listing made by that call.
long Registry::EnumSubKey(Hive hive, const std::string& keyPath, unsigned index, std::string* name)
{
    std::vector<std::string> names;
    const long listed = ListSubKeys(hive, keyPath, &names);
    if (listed != kSuccess)
        return listed;
    if (index >= names.size())
        return kNoMoreItems;
    if (name)
        *name = names[index];
    return kSuccess;
}

std::string Registry::EscapeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Backslashes are doubled so that an escaped "\n" in the stored text cannot be mistaken
        // for a literal backslash followed by n; "a\b" plus a line break stores as "a\\b\n".
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Registry::UnescapeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash consumes the next character: r and n give CR and LF and any other, such as a
        // second backslash, gives itself; a lone backslash at the end is kept as is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace tallywick::platform
