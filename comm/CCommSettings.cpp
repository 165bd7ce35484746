// Reading the communication settings.
#include "comm/CCommSettings.h"

#include "app/Installation.h"
#include "comm/CSnmpCommandRequest.h"
#include "platform/ini/ProfileFile.h"

namespace tallywick::comm {

std::string CCommSettings::ReadSnmpCommunity(const std::string& settingIniPath)
{
    const std::string community =
        platform::ProfileFile::GetString(settingIniPath, kSection, kSnmpCommunityKey, "");
    return community.empty() ? CSnmpCommandRequest::kDefaultCommunity : community;
}

std::string CCommSettings::ReadSnmpCommunity()
{
    if (app::Installation::GetInstallFolder().empty())
        return CSnmpCommandRequest::kDefaultCommunity;
    return ReadSnmpCommunity(app::Installation::GetSettingsFolder() + "/Setting.ini");
}

} // namespace tallywick::comm
