// The installation's folders, settings files and models.
#include "app/Installation.h"

#include "app/CIniReader.h"
#include "app/CProfile.h"
#include "app/DriverModel.h"
#include "platform/system/FileSystem.h"
#include "platform/system/SystemInfo.h"
#include "plugin/PluginLibrary.h"

#include <cstdio>
#include <cstdlib>

namespace tallywick::app
{

namespace
{

// The settings file that every SettingValue lookup reads, in the settings folder.
constexpr const char* kSettingFile = "Setting.ini";
// The longest ignored state that is kept; ReadIgnoredStates leaves the entry of a longer value
// empty.
constexpr size_t kStateLength = 9;
// Counts in Setting.ini above this are damage, not installations: each entry is one file scan, and the
// ignored-state list is allocated up front, so an unchecked count could hang start-up or exhaust memory.
constexpr int kMaxCount = 1000;

// These are looked for in each model's plug-in folder. They are joined to install + FOLDER_PATH
// with no separator added, so they resolve only when FOLDER_PATH ends in "/".
const char* const kPluginDataFiles[] = {"Media.ini", "PaperSizeRoll.ini", "PaperSizeSheetV.ini",
                                        "PaperSizeSheetH.ini"};
// These are checked first, in this order, and the first one absent is reported.
const char* const kSettingsFiles[] = {"Setting.ini", "Manual.ini", "Localize.ini", "L_Const.ini",
                                      "L_Font.ini"};

// Reads a count the way the C decimal conversion does (leading digits, 0 when there are none), limited to
// kMaxCount.
int Count(const std::string& text)
{
    // strtol skips leading blanks and stops at the first non-digit: "12abc" gives 12, "abc" gives
    // 0, "-3" gives -3.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // The long is clamped before the cast so an out-of-range value cannot wrap: "-3" gives 0 and
    // "5000" gives 1000.
    return value > kMaxCount ? kMaxCount : static_cast<int>(value < 0 ? 0 : value);
}

// FOLDER_PATH and DLL_NAME may be written with "\" as on the original platform.
std::string Slashes(std::string text)
{
    // Every backslash is replaced, so "\Model\" becomes "/Model/".
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// Without a section the key is read through CIniReader::GetValue rather than a section lookup. The
// result is empty when the file or key is missing.
std::string SettingValue(const std::string& key, const std::optional<std::string>& section = std::nullopt)
{
    std::string value;
    Installation::ReadSettingText(kSettingFile, key, section, value);
    return value;
}

} // namespace

std::string Installation::GetInstallFolder()
{
    return platform::SystemInfo::InstallFolder();
}

void Installation::SetInstallFolder(const std::string& folder)
{
    platform::SystemInfo::SetInstallFolder(folder);
}

std::string Installation::GetSettingsFolder()
{
    return GetInstallFolder() + "/Settings";
}

int Installation::ReadSettingText(const std::string& fileName, const std::string& key,
                                  const std::optional<std::string>& section, std::string& value)
{
    // Cleared first, so value is empty on every 0 return, including a file that cannot be opened.
    value.clear();
    CIniReader reader;
    if (!reader.Open(GetSettingsFolder() + "/" + fileName))
        return 0;
    if (section)
        reader.GetSectionValue(*section, key, value);
    else
        reader.GetValue(key, value);
    // A key that is present with an empty value also gives 0.
    return value.empty() ? 0 : 1;
}

std::string Installation::GetManualPath()
{
    char key[32];
    // Both fields are fixed at 0, giving the key "MANUAL_0000".
    std::snprintf(key, sizeof key, "MANUAL_%02d%02d", 0, 0);
    std::string manual;
    if (!ReadSettingText("Manual.ini", key, std::nullopt, manual))
        return {};
    std::string installPath = CProfile(CProfile::Root::LocalMachine, CProfile::kInstallRecordKey)
                                  .ReadString("Tallywick", "InstallPath", "");
    // No installer records the path on this platform; the folder the program runs from is the installation.
    if (installPath.empty())
        installPath = GetInstallFolder();
    return installPath + "/" + Slashes(manual);
}

std::string Installation::GetModelName(const std::string& driverName)
{
    return DriverModel::ModelName(driverName);
}

std::string Installation::GetPluginPath(const std::string& driverName)
{
    const std::string model = GetModelName(driverName);
    // The model names the section. The parts are joined with no separator added: "/opt/T" +
    // "\Model\" + "x.so" gives "/opt/T/Model/x.so". Missing keys leave only the installation
    // folder.
    return GetInstallFolder() + Slashes(SettingValue("FOLDER_PATH", model)) +
           Slashes(SettingValue("DLL_NAME", model));
}

int Installation::IsSupportedModel(const std::string& driverName)
{
    // A missing PRINTER_NUM reads as 0, so no driver is supported.
    const int count = Count(SettingValue("PRINTER_NUM"));
    for (int i = 1; i <= count; ++i) {
        const std::string entry = SettingValue("PRINTER" + std::to_string(i));
        if (DriverModel::SameModel(driverName, entry))
            return 1;
    }
    return 0;
}

int Installation::CheckRequiredFiles(std::string* missing)
{
    // What failed is recorded only when missing is given. Returning 0 lets each check return
    // fail(...) directly.
    const auto fail = [missing](const std::string& what) {
        if (missing)
            *missing = what;
        return 0;
    };
    const std::string settings = GetSettingsFolder();
    for (const char* name : kSettingsFiles)
        if (!platform::FileSystem::IsFile(settings + "/" + name))
            return fail(settings + "/" + name);
    const std::string install = GetInstallFolder();
    if (!platform::FileSystem::IsFile(install + "/Joblog/BASE.mdb"))
        return fail(install + "/Joblog/BASE.mdb");

    const int count = Count(SettingValue("PRINTER_NUM"));
    for (int i = 1; i <= count; ++i) {
        const std::string model = SettingValue("PRINTER" + std::to_string(i));
        // This is built the same way as GetPluginPath, but keyed by the entry's model name as
        // written rather than a driver name.
        const std::string folder = install + Slashes(SettingValue("FOLDER_PATH", model));
        const std::string pluginPath = folder + Slashes(SettingValue("DLL_NAME", model));
        if (!platform::FileSystem::IsFile(pluginPath))
            return fail(pluginPath);
        std::string why;
        // A temporary library is opened only to test that the plug-in loads. On failure the
        // loader's text in why is reported as given.
        if (!plugin::PluginLibrary().Open(pluginPath, &why))
            return fail(why);
        for (const char* name : kPluginDataFiles)
            if (!platform::FileSystem::IsFile(folder + name))
                return fail(folder + name);
    }
    return 1;
}

int Installation::GrantAccess(const std::string& trustee, const std::string& path)
{
    // Any trustee but "Everyone" returns 0 with nothing changed.
    if (path.empty() || trustee != "Everyone")
        return 0;
    // "Everyone" here is the group of users who share the installation's files, never every user.
    return platform::FileSystem::ShareWithGroup(path) ? 1 : 0;
}

int Installation::ReadLaunchMode()
{
    std::string value;
    // A missing file or key leaves value empty, which gives 0.
    ReadSettingText("Setting_Launch.ini", "Ope", std::nullopt, value);
    // The match is exact, so "p" or "P " give 0.
    if (value == "P")
        return 1;
    if (value == "U")
        return 2;
    return 0;
}

std::vector<std::string> Installation::ReadIgnoredStates()
{
    const int count = Count(SettingValue("EEKEY_NUM"));
    // The vector is sized up front so that index i-1 always holds EEKEYi. Missing or rejected
    // entries stay empty and keep their positions.
    std::vector<std::string> states(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const std::string state = SettingValue("EEKEY" + std::to_string(i));
        if (state.size() <= kStateLength)
            states[static_cast<size_t>(i - 1)] = state;
    }
    return states;
}

} // namespace tallywick::app
