// Communication settings of the installation: the SNMP community, kept in the installation's "Setting.ini"
// (section "Communication", key "SnmpCommunity"), read afresh by whoever needs it on any thread.
#pragma once

#include <string>

namespace tallywick::comm {

class CCommSettings {
public:
    static constexpr const char* kSection = "Communication";
    static constexpr const char* kSnmpCommunityKey = "SnmpCommunity";

    // The SNMP community named by the settings file at settingIniPath; "mosaic" when the file, the key or
    // its value is missing or empty.
    static std::string ReadSnmpCommunity(const std::string& settingIniPath);
    // The same for the installation's own "Settings/Setting.ini"; "mosaic" when the installation is unknown.
    static std::string ReadSnmpCommunity();
};

} // namespace tallywick::comm
