// The settings store for one task: per-user settings in the user's registry hive, machine settings in the
// installation's RegSetting.ini (this platform counts as version 6 or later), other keys in the registry.
#pragma once

#include "platform/registry/Registry.h"

#include <optional>
#include <string>
#include <vector>

namespace tallywick::app {

class CProfile {
public:
    using Root = platform::Registry::Hive;

    static constexpr const char* kProgramKey = "SoftWare\\ORVAN\\Tallywick";
    static constexpr const char* kInstallRecordKey = "SoftWare\\ORVAN";
    static constexpr const char* kStatusMonitorDriverKey = "Software\\ORVAN\\Wenra\\Driver";
    static constexpr const char* kMachineFileName = "RegSetting.ini";

    static constexpr long kNoMoreItems = 259;
    static constexpr long kInvalidHandle = 6;

    // Chooses the mode and opens the key. Machine settings (LocalMachine with exactly kProgramKey) go to
    // <installation>/Settings/RegSetting.ini when the installation folder is known. In registry mode a key
    // for enumeration must exist; a LocalMachine key is made when missing if its hive is writable; any
    // other key is made when missing. A key that cannot be opened makes reads give their defaults and writes
    // fail.
    CProfile(Root root, const std::string& keyPath, bool forEnumeration = false);
    virtual ~CProfile();

    // The name of section index (from 0). 0 on success; kNoMoreItems when there is none or the name is not
    // shorter than bufferSize (INI mode); in registry mode the registry's code (kInvalidHandle without a key).
    long EnumSection(int index, std::string& name, size_t bufferSize = 260);
    // 0 on success, otherwise a system error code (87 for a text with a lone line break or a name the file
    // cannot hold, 5 when the file cannot be written, 6 without a key).
    long WriteString(const std::string& section, const std::string& key, const std::string& text);
    long WriteInt(const std::string& section, const std::string& key, int value);
    // The stored value, or the default when the key, section or value is missing or unreadable. In INI mode
    // a text that is not a number reads as 0, as the C conversion gives.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultText);
    int ReadInt(const std::string& section, const std::string& key, int defaultValue);

    bool IsIniMode() const { return m_iniMode; }
    const std::string& GetIniPath() const { return m_iniPath; }
    bool HasKey() const { return m_key.has_value(); }

    // RegSetting.ini's escaping: "\" doubled, then each CR LF written as the four characters \r\n. Unescape
    // undoes it in the opposite order.
    static std::string Escape(const std::string& text);
    static std::string Unescape(const std::string& text);

private:
    std::string SectionPath(const std::string& section) const;

    Root m_root;
    std::optional<std::string> m_key;  // the opened key path (registry mode only)
    bool m_iniMode = false;
    std::string m_iniPath;
    // The names of the enumeration under way and the registry's result for them.
    struct Enumeration {
        std::vector<std::string> names;
        long result = 0;
    };
    std::optional<Enumeration> m_enumeration;
};

} // namespace tallywick::app
