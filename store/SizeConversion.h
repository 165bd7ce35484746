// Paper sizes and areas in inches for the job log's feet mode: the stored millimetre texts converted the way
// the viewer shows them, so that every front end shows the same figures.
#pragma once

#include <string>
#include <string_view>

namespace tallywick::store
{

class SizeConversion
{
public:
    // The stored size text (identifier 16, "420 x 594 mm") in inches: for identifier 16 "%.1f x %.1f <unit>",
    // for identifier 17 the area "%.1f <unit>2". unitText is the inch unit (catalogue text 30051). A text
    // without " x" gives a width of 0 and a height read from the end of the text.
    static std::string ConvertSize(std::string_view sizeText, int columnId, const std::string& unitText);
};

} // namespace tallywick::store
