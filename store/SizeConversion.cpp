// Millimetre size texts to inches.
#include "store/SizeConversion.h"

#include <cstdio>
#include <cstdlib>

namespace tallywick::store
{

std::string SizeConversion::ConvertSize(std::string_view sizeText, int columnId, const std::string& unitText)
{
    std::string text;
    text.reserve(sizeText.size());
    // Every "mm" pair is dropped wherever it stands, so "420 x 594 mm" becomes "420 x 594 " with
    // the blank before the unit kept.
    for (size_t i = 0; i < sizeText.size(); ++i) {
        if (sizeText.compare(i, 2, "mm") == 0) {
            ++i;
            continue;
        }
        text += sizeText[i];
    }
    const size_t x = text.find(" x");
    const std::string width = x == std::string::npos ? std::string() : text.substr(0, x);
    // What follows " x" and one more character (the blank before the height).
    const long skip = x == std::string::npos ? -1 : static_cast<long>(x);
    // For that text x is 3, so the height is the last 10 - 3 - 3 = 4 characters, "594 ", which
    // strtod reads as 594.
    const long heightLength = static_cast<long>(text.size()) - skip - 3;
    const std::string height =
        heightLength > 0 ? text.substr(text.size() - static_cast<size_t>(heightLength)) : std::string();
    // Times 10 / 254 turns millimetres into inches: 420 gives about 16.5 and 594 about 23.4.
    const double w = std::strtod(width.c_str(), nullptr) * 10.0 / 254.0;
    const double h = std::strtod(height.c_str(), nullptr) * 10.0 / 254.0;
    char out[128];
    // Identifier 17 gives their product, about 386.7 for that size; every other identifier gives
    // width and height.
    if (columnId == 17)
        std::snprintf(out, sizeof out, "%.1f %s2", w * h, unitText.c_str());
    else
        std::snprintf(out, sizeof out, "%.1f x %.1f %s", w, h, unitText.c_str());
    return out;
}

} // namespace tallywick::store
