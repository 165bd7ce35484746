// The job log viewer's settings that decide what a job log list shows: the column orders, the unit and the
// date language. Read once per load, so that the command line shows what the viewer shows.
#pragma once

#include "store/JobLogLayout.h"

namespace tallywick::store
{

class JobLogViewSettings
{
public:
    // The list columns in display order from the per-user "Item%02dOrder" values of section "Joblog".
    static std::vector<JobLogColumn> Columns(const JobLogPrinter& printer);
    // The display positions behind those columns (index = identifier 1 to 18; -1 hidden).
    static std::array<int, JobLogLayout::kKinds + 1> Positions(const JobLogPrinter& printer);
    // The per-user "Unit" of section "Joblog": 0 metre, 1 feet (any other value reads as metre).
    static int Unit();
    // True when the catalogue's language is English: dates are then shown month, day, year.
    static bool EnglishDates();
};

} // namespace tallywick::store
