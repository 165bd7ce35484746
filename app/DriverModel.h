// The one rule by which a printer driver's name names a model. The maker's prefix "ORVAN " is optional: a
// driver named "Morvi 44" and one named "ORVAN Morvi 44" are the same model, whether the name is checked
// against Setting.ini's supported models, the status monitor's drivers, a job log file's model or a CUPS
// queue's make and model. Every place that strips the prefix or compares driver names asks this class.
#pragma once

#include <string>

namespace tallywick::app
{

class DriverModel
{
public:
    // The maker's prefix that driver names and device-ID descriptions may carry.
    static constexpr const char* kMakerPrefix = "ORVAN ";

    // The model name of a driver name: every "ORVAN " removed, in one left-to-right pass (case included, so
    // "orvan " stays).
    static std::string ModelName(const std::string& driverName);
    // True when the two names (driver names, model names or one of each) name the same model: their model
    // names are equal, case included.
    static bool SameModel(const std::string& first, const std::string& second);
};

} // namespace tallywick::app
