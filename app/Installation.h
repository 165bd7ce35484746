// Where the installation is and what it holds: its folders, the settings files, the supported models with
// their plug-ins, the launch mode and the ignored database states. Read afresh on every call; no state.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tallywick::app
{

class Installation
{
public:
    // ---- Folders ----
    // The folder of the program file, worked out on first use and kept for the run. The environment variable
    // TALLYWICK_INSTALL_DIR, when set and not empty at first use, replaces it (tests, running from another
    // folder); SetInstallFolder replaces it at any time. No trailing "/". Empty when unknown.
    static std::string GetInstallFolder();
    static void SetInstallFolder(const std::string& folder);
    // The installation folder followed by "/Settings".
    static std::string GetSettingsFolder();

    // ---- Settings files ----
    // The value of key in the settings folder's file fileName (read with CIniReader; a section when given).
    // Returns 1 when the value is not empty, otherwise 0; value is empty when the file or key is missing.
    static int ReadSettingText(const std::string& fileName, const std::string& key,
                               const std::optional<std::string>& section, std::string& value);
    // Full path of the user manual: the installation record's "InstallPath" (the installation folder when
    // that is empty), "/" and Manual.ini's MANUAL_0000. Empty when Manual.ini names no manual.
    static std::string GetManualPath();
    // Launch mode from "Setting_Launch.ini": 1 when "Ope" is exactly "P", 2 for "U", else 0.
    static int ReadLaunchMode();
    // "EEKEY_NUM" (negative counts as 0) entries "EEKEY1".."EEKEYn" of Setting.ini: the database states that
    // are no failure (a duplicate key). A missing key gives an empty entry; a value longer than 9 characters
    // is rejected (its entry stays empty), because a cut code would match states it does not name.
    static std::vector<std::string> ReadIgnoredStates();

    // ---- Models and plug-ins ----
    // The model name of a driver name: every "ORVAN " removed (DriverModel::ModelName).
    static std::string GetModelName(const std::string& driverName);
    // Installation folder + FOLDER_PATH + DLL_NAME of the driver's model ("\" read as "/").
    static std::string GetPluginPath(const std::string& driverName);
    // 1 when the driver name names the same model as an entry PRINTER1..PRINTER_NUM of Setting.ini
    // (DriverModel::SameModel: "ORVAN " optional on either side).
    // PRINTER_NUM and EEKEY_NUM above 1000 count as 1000 (a damaged file must not hang or exhaust memory).
    static int IsSupportedModel(const std::string& driverName);
    // 1 when every data file, the template database, every listed plug-in with its six entry points and its
    // data files are present; 0 at the first failure. When missing is given it receives what failed (a path,
    // or a path and the loader's message).
    static int CheckRequiredFiles(std::string* missing = nullptr);

    // Gives trustee full access to path. Only "Everyone" is known here, and it means the users who share the
    // file's group: read and write for owner and group, nothing for others (FileSystem::ShareWithGroup). 1 on
    // success; 0 for an empty path, another trustee or a failure.
    static int GrantAccess(const std::string& trustee, const std::string& path);
};

} // namespace tallywick::app
