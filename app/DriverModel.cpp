// The driver name rule: model names with the maker's prefix optional.
#include "app/DriverModel.h"

#include <cstring>

namespace tallywick::app
{

std::string DriverModel::ModelName(const std::string& driverName)
{
    const size_t prefixLength = std::strlen(kMakerPrefix);
    std::string result;
    size_t from = 0;
    // Each search starts after the last prefix removed, so "ORVAN ORVAN X" becomes "X".
    for (size_t at = driverName.find(kMakerPrefix); at != std::string::npos;
         at = driverName.find(kMakerPrefix, from)) {
        // Copies the text between the previous prefix and this one.
        result.append(driverName, from, at - from);
        from = at + prefixLength;
    }
    result.append(driverName, from, std::string::npos);
    return result;
}

bool DriverModel::SameModel(const std::string& first, const std::string& second)
{
    // Compares after stripping: "ORVAN Morvi 44" equals "Morvi 44", but "orvan Morvi 44" does not.
    return ModelName(first) == ModelName(second);
}

} // namespace tallywick::app
