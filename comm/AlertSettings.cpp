// Reading the alert settings.
#include "comm/AlertSettings.h"

#include "app/Installation.h"
#include "platform/ini/ProfileFile.h"

namespace tallywick::comm
{

namespace
{

// At most five digits, so std::stoi can neither throw nor overflow; "10" gives 10, while "0",
// "-5", " 10" and "99999" (above 10080) give the fallback.
int Minutes(const std::string& path, const char* key, int fallback)
{
    // Read as text: the C conversion would take "10 minutes" or "1e3" for a number.
    const std::string text = platform::ProfileFile::GetString(path, AlertSettings::kSection, key, "");
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    const int minutes = std::stoi(text);
    return minutes >= 1 && minutes <= AlertSettings::kMostMinutes ? minutes : fallback;
}

} // namespace

// Any kind other than Error and NotAnswering is named "jobs-lost".
std::string AlertKindName(Alert::Kind kind, bool ended)
{
    const char* name = kind == Alert::Kind::Error          ? "error"
                       : kind == Alert::Kind::NotAnswering ? "not-answering"
                                                           : "jobs-lost";
    return std::string(name) + (ended ? "-ended" : "");
}

AlertSettings AlertSettings::Read(const std::string& path)
{
    using platform::ProfileFile;
    AlertSettings settings;
    // In the order of the enum's values, because IsOn indexes on[] by the kind's number.
    const char* keys[Alert::kKinds] = {kErrorKey, kNotAnsweringKey, kJobsLostKey};
    for (int kind = 0; kind < Alert::kKinds; ++kind)
        settings.on[kind] = ProfileFile::GetString(path, kSection, keys[kind], "1") != "0";
    settings.notAnsweringSeconds = Minutes(path, kNotAnsweringMinutesKey, kDefaultNotAnsweringMinutes) * 60;
    settings.intervalSeconds = Minutes(path, kIntervalMinutesKey, kDefaultIntervalMinutes) * 60;
    settings.command = ProfileFile::GetString(path, kSection, kCommandKey, "");
    return settings;
}

AlertSettings AlertSettings::Read()
{
    // An unknown installation gets the defaults: every kind on and no command.
    if (app::Installation::GetInstallFolder().empty())
        return {};
    return Read(app::Installation::GetSettingsFolder() + "/Setting.ini");
}

} // namespace tallywick::comm
