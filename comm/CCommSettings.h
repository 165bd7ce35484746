// Communication settings of the installation, kept in the installation's "Setting.ini" (section
// "Communication"): the SNMP community (key "SnmpCommunity") and how many printers the monitor worker visits
// at once (key "VisitLanes"), read afresh by whoever needs them on any thread.
#pragma once

#include <string>

namespace tallywick::comm {

class CCommSettings {
public:
    static constexpr const char* kSection = "Communication";
    static constexpr const char* kSnmpCommunityKey = "SnmpCommunity";
    static constexpr const char* kVisitLanesKey = "VisitLanes";
    // Lanes: 32 visits at once cover a thousand printers within one collection period (about 2.3 s a
    // visit) with room for printers that are off; 1 visits one printer after another.
    static constexpr int kDefaultVisitLanes = 32;
    static constexpr int kMostVisitLanes = 256;

    // The SNMP community named by the settings file at settingIniPath; "mosaic" when the file, the key or
    // its value is missing or empty.
    static std::string ReadSnmpCommunity(const std::string& settingIniPath);
    // The same for the installation's own "Settings/Setting.ini"; "mosaic" when the installation is unknown.
    static std::string ReadSnmpCommunity();
    // The number of lanes the settings file at settingIniPath names; kDefaultVisitLanes when the file or
    // the key is missing or its value is not a number from 1 to kMostVisitLanes.
    static int ReadVisitLanes(const std::string& settingIniPath);
    // The same for the installation's own file; the default when the installation is unknown.
    static int ReadVisitLanes();
};

} // namespace tallywick::comm
