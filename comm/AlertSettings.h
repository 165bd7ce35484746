// The alert settings of the installation, machine settings in "Setting.ini" (section "Alerts"): which kinds
// are on, after how long a printer that does not answer is told of, how often one printer's alert of one
// kind may come, and the alert command.
#pragma once

#include "comm/Alert.h"

#include <string>

namespace tallywick::comm
{

struct AlertSettings {
    static constexpr const char* kSection = "Alerts";
    static constexpr const char* kErrorKey = "AlertOnError";
    static constexpr const char* kNotAnsweringKey = "AlertOnNotAnswering";
    static constexpr const char* kJobsLostKey = "AlertOnJobsLost";
    static constexpr const char* kNotAnsweringMinutesKey = "NotAnsweringMinutes";
    static constexpr const char* kIntervalMinutesKey = "AlertIntervalMinutes";
    static constexpr const char* kCommandKey = "AlertCommand";
    static constexpr int kDefaultNotAnsweringMinutes = 10;
    static constexpr int kDefaultIntervalMinutes = 60;
    static constexpr int kMostMinutes = 7 * 24 * 60;

    bool on[Alert::kKinds] = {true, true, true};
    int notAnsweringSeconds = kDefaultNotAnsweringMinutes * 60;
    int intervalSeconds = kDefaultIntervalMinutes * 60;
    // The program run with the printer, the kind and the text as its arguments; empty for none.
    std::string command;

    bool IsOn(Alert::Kind kind) const { return on[static_cast<int>(kind)]; }

    // The settings file at settingIniPath: a kind is on unless its key is "0"; a number of minutes that is
    // missing, not a whole number or outside 1 to kMostMinutes gives its default.
    static AlertSettings Read(const std::string& settingIniPath);
    // The installation's own "Settings/Setting.ini"; the defaults when the installation is unknown.
    static AlertSettings Read();
};

} // namespace tallywick::comm
