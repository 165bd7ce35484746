// Reading the communication settings.
#include "comm/CCommSettings.h"

#include "app/Installation.h"
#include "comm/CSnmpCommandRequest.h"
#include "platform/ini/ProfileFile.h"

namespace tallywick::comm {

std::string CCommSettings::ReadSnmpCommunity(const std::string& settingIniPath)
{
    // An empty fallback makes a missing file, a missing key and a key set to nothing come back
    // alike, so the next line treats all three the same way.
    const std::string community =
        platform::ProfileFile::GetString(settingIniPath, kSection, kSnmpCommunityKey, "");
    return community.empty() ? CSnmpCommandRequest::kDefaultCommunity : community;
}

std::string CCommSettings::ReadSnmpCommunity()
{
    // Without an install folder there is no settings path to build, so the default community is
    // returned and no file is read.
    if (app::Installation::GetInstallFolder().empty())
        return CSnmpCommandRequest::kDefaultCommunity;
    return ReadSnmpCommunity(app::Installation::GetSettingsFolder() + "/Setting.ini");
}

int CCommSettings::ReadVisitLanes(const std::string& settingIniPath)
{
    // Read as text: the C conversion would take "8 lanes" or "1e3" for a number.
    const std::string text = platform::ProfileFile::GetString(settingIniPath, kSection, kVisitLanesKey, "");
    // Three digits at most keep std::stoi far from overflow. Traced: "8 lanes" fails the digit
    // test, "0300" is too long, and "300" passes here but exceeds kMostVisitLanes below.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return kDefaultVisitLanes;
    const int lanes = std::stoi(text);
    // "000" and "0" give 0, which is below the range, so they get the default too.
    return lanes >= 1 && lanes <= kMostVisitLanes ? lanes : kDefaultVisitLanes;
}

int CCommSettings::ReadVisitLanes()
{
    if (app::Installation::GetInstallFolder().empty())
        return kDefaultVisitLanes;
    return ReadVisitLanes(app::Installation::GetSettingsFolder() + "/Setting.ini");
}

} // namespace tallywick::comm
