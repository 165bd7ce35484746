// Column names and value texts of the job log table.
#include "store/JobLogColumnText.h"

#include "store/JobLogComputedColumns.h"
#include "store/JobLogSetup.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tallywick::store {

namespace {

const int kFallbackText = 30049;

// A number part of the paper size text, truncated to an integer and kept within the int range.
long long WholeNumber(const char* part)
{
    const double v = std::atof(part);
    if (!std::isfinite(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<long long>(v);
}

} // namespace

std::string JobLogColumnText::GetInkColumnTitle(const JobLogPrinter& printer, int inkIndex)
{
    char buffer[256] = {};
    if (printer.GetInkColumnString && printer.GetInkColumnString(inkIndex, buffer, sizeof buffer) == 1)
        return buffer;
    return JobLogSetup::Text(kFallbackText);
}

std::string JobLogColumnText::ColumnName(const JobLogPrinter& printer, int columnId, int inkIndex)
{
    if (columnId == 7)
        return GetInkColumnTitle(printer, inkIndex);
    if (JobLogComputedColumns::IsComputed(columnId))
        return JobLogSetup::Text(JobLogComputedColumns::HeadingText(columnId));
    return JobLogSetup::Text(50008 + columnId);
}

std::string JobLogColumnText::GetColumnValueText(const JobLogPrinter& printer, const std::string& record,
                                                 int columnId, int inkIndex)
{
    char buffer[256] = {};
    if (columnId == 7) {
        if (printer.GetInkInfo && printer.GetInkInfo(record.c_str(), inkIndex, buffer, sizeof buffer) == 1)
            return buffer;
        return JobLogSetup::Text(kFallbackText);
    }
    // The area is worked out from the paper size: the plug-in's own text for 17 is the product alone, which
    // holds no " x " to split.
    const int asked = columnId == 17 ? 16 : columnId;
    if (!printer.GetColumnString || printer.GetColumnString(record.c_str(), asked, buffer, sizeof buffer) != 1)
        return JobLogSetup::Text(kFallbackText);
    if (columnId != 16 && columnId != 17)
        return buffer;
    char first[100] = {};
    char second[100] = {};
    std::sscanf(buffer, "%99s x %99s", first, second);
    const long long width = WholeNumber(first);
    const long long length = WholeNumber(second);
    char text[320];
    if (columnId == 16)
        std::snprintf(text, sizeof text, "%lld x %lld %s", width, length, JobLogSetup::LengthUnit().c_str());
    else
        std::snprintf(text, sizeof text, "%lld %s2", width * length, JobLogSetup::LengthUnit().c_str());
    return text;
}

} // namespace tallywick::store
