// The totals window's report drawn without a window: the same title, lines, warnings, table and charts
// (ui's TotalsReport and TotalsCharts) from totals added up by `tallyctl report`, written as a PDF.
#pragma once

#include "tools/tallyctl/TallyCtl.h"

#include <string>

namespace tallywick::ui
{
class TotalsReport;
}

namespace tallywick::tools
{

class ReportPdf
{
public:
    // The report as the totals window would print it for the request's totals, grouping and dates (the cost
    // chart stacked by account when grouped by account, by printer otherwise). Needs a QApplication.
    static ui::TotalsReport Make(const TallyCtl::ReportRequest& request);
    // Make, written to request.pdfPath; false with why.
    static bool Write(const TallyCtl::ReportRequest& request, std::string* error);
};

} // namespace tallywick::tools
