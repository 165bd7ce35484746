// Settings reads and writes in the registry hives or the machine settings file.
#include "app/CProfile.h"

#include "platform/ini/ProfileFile.h"
#include "platform/system/SystemInfo.h"

#include <cstdlib>

namespace tallywick::app {

namespace {

using platform::Registry;

constexpr size_t kStringBuffer = 260;        // registry texts, terminating zero included
constexpr size_t kIniStringBuffer = 4160;    // profile-string reads, terminating zero included
constexpr size_t kSectionNameLimit = 32u << 20;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Whether RegSetting.ini can hold the names so that they read back: no line breaks, a key without "=" that
// does not look like a section header or a comment.
bool IniCanHold(const std::string& section, const std::string& key)
{
    const size_t first = key.find_first_not_of(" \t");
    return !HasLineBreak(section) && !HasLineBreak(key) && section.find_first_not_of(" \t") != std::string::npos
           && first != std::string::npos && key.find('=') == std::string::npos && key[first] != '['
           && key[first] != ';';
}

} // namespace

CProfile::CProfile(Root root, const std::string& keyPath, bool forEnumeration) : m_root(root)
{
    if (platform::SystemInfo::MajorVersion() >= 6 && root == Root::LocalMachine && keyPath == kProgramKey) {
        const std::string install = platform::SystemInfo::InstallFolder();
        if (!install.empty()) {
            m_iniPath = install + "/Settings/" + kMachineFileName;
            m_iniMode = true;
            return;
        }
    }
    if (forEnumeration) {
        if (Registry::KeyExists(root, keyPath))
            m_key = keyPath;
        return;
    }
    if (Registry::KeyExists(root, keyPath) || Registry::CreateKey(root, keyPath) == Registry::kSuccess)
        m_key = keyPath;
}

CProfile::~CProfile() = default;

std::string CProfile::SectionPath(const std::string& section) const
{
    return section.empty() ? *m_key : *m_key + "\\" + section;
}

std::string CProfile::Escape(const std::string& text)
{
    return ReplaceAll(ReplaceAll(text, "\\", "\\\\"), "\r\n", "\\r\\n");
}

std::string CProfile::Unescape(const std::string& text)
{
    // One left-to-right pass gives the same result as the two replacements in turn, because an escaped text
    // holds "\\n" only as the end of an escaped line break.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 4, "\\r\\n") == 0) {
            out += "\r\n";
            i += 4;
        } else if (text.compare(i, 2, "\\\\") == 0) {
            out += '\\';
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

long CProfile::EnumSection(int index, std::string& name, size_t bufferSize)
{
    if (index < 0)
        return kNoMoreItems;
    // An enumeration asks for index 0, 1, 2 ... : the names are read once, at index 0 (or the first index
    // asked for), not once per index.
    if (index == 0 || !m_enumeration) {
        Enumeration listed;
        if (m_iniMode) {
            listed.names = platform::ProfileFile::GetSectionNames(m_iniPath);
            size_t total = 1;
            for (const auto& n : listed.names)
                total += n.size() + 1;
            if (total > kSectionNameLimit)
                listed.names.clear();
        } else if (m_key) {
            listed.result = Registry::ListSubKeys(m_root, *m_key, &listed.names);
        }
        m_enumeration = std::move(listed);
    }
    const std::vector<std::string>& names = m_enumeration->names;
    const size_t at = static_cast<size_t>(index);
    if (m_iniMode) {
        if (at >= names.size() || names[at].size() >= bufferSize)
            return kNoMoreItems;
        name = names[at];
        return 0;
    }
    if (!m_key)
        return kInvalidHandle;
    if (m_enumeration->result != Registry::kSuccess)
        return m_enumeration->result;
    if (at >= names.size())
        return Registry::kNoMoreItems;
    if (names[at].size() >= bufferSize)
        return Registry::kMoreData;
    name = names[at];
    return 0;
}

long CProfile::WriteString(const std::string& section, const std::string& key, const std::string& text)
{
    m_enumeration.reset(); // a write may add a section: the next enumeration reads the names again
    if (m_iniMode) {
        const std::string escaped = Escape(text);
        if (HasLineBreak(escaped) || !IniCanHold(section, key))
            return Registry::kInvalidParameter;
        // The machine-wide settings are read by every user of the installation.
        return platform::ProfileFile::WriteString(m_iniPath, section, key, escaped, 0644) ? 0
                                                                                          : Registry::kAccessDenied;
    }
    if (!m_key)
        return kInvalidHandle;
    return Registry::SetString(m_root, SectionPath(section), key, text);
}

long CProfile::WriteInt(const std::string& section, const std::string& key, int value)
{
    if (m_iniMode)
        return WriteString(section, key, std::to_string(value));
    if (!m_key)
        return kInvalidHandle;
    return Registry::SetDword(m_root, SectionPath(section), key, static_cast<uint32_t>(value));
}

std::string CProfile::ReadString(const std::string& section, const std::string& key, const std::string& defaultText)
{
    if (m_iniMode) {
        std::string raw = platform::ProfileFile::GetString(m_iniPath, section, key, Escape(defaultText));
        if (raw.size() > kIniStringBuffer - 1)
            raw.resize(kIniStringBuffer - 1);
        return Unescape(raw);
    }
    if (!m_key)
        return defaultText;
    const std::string path = SectionPath(section);
    if (!Registry::KeyExists(m_root, path) && Registry::CreateKey(m_root, path) != Registry::kSuccess)
        return defaultText;
    std::string value;
    if (Registry::QueryString(m_root, path, key, &value, kStringBuffer) != Registry::kSuccess)
        return defaultText;
    return value;
}

int CProfile::ReadInt(const std::string& section, const std::string& key, int defaultValue)
{
    if (m_iniMode) {
        const std::string text = ReadString(section, key, std::to_string(defaultValue));
        return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    }
    if (!m_key)
        return defaultValue;
    const std::string path = SectionPath(section);
    if (!Registry::KeyExists(m_root, path) && Registry::CreateKey(m_root, path) != Registry::kSuccess)
        return defaultValue;
    uint32_t value = 0;
    if (Registry::QueryDword(m_root, path, key, &value) != Registry::kSuccess)
        return defaultValue;
    return static_cast<int>(value);
}

} // namespace tallywick::app
