// Which columns a job log list shows, and in what order: the display position of each column kind from the
// stored orders, repaired where they collide or lie out of range, and the list columns that follow from it
// (the ink group spread over one column per ink).
#pragma once

#include "store/JobLogPrinter.h"

#include <array>
#include <functional>
#include <vector>

namespace tallywick::store
{

// One list column: a column identifier (1 to 18) and, for the ink group (7), the ink index.
struct JobLogColumn {
    int id = 0;
    int ink = 0;
    bool operator==(const JobLogColumn&) const = default;
};

class JobLogLayout
{
public:
    static constexpr int kKinds = 18;
    // The stored display position of identifier id ("Item%02dOrder"), or fallback when none is stored.
    using OrderReader = std::function<int(int id, int fallback)>;

    // Display positions of identifiers 1 to 18 (index 0 unused): -1 hidden, else 0 to 17. A missing order
    // defaults to the position the previous identifier ended with; 18 or more means id - 1; a taken position
    // moves on to the next free one, wrapping from 17 to 0. Identifiers the plug-in does not list still take
    // their position, but give no column.
    static std::array<int, kKinds + 1> Positions(const JobLogPrinter& printer, const OrderReader& readOrder);
    // The list columns in display order. The computed columns (account 20, cost 21) are hidden unless an
    // order is stored for them; theirs is the place among the shown column kinds (the ink group counting
    // once), so the stored orders of 1 to 18 keep their meaning and older settings show what they showed.
    static std::vector<JobLogColumn> Columns(const JobLogPrinter& printer, const OrderReader& readOrder);
    // The number of inks: the identifier-7 entries of the plug-in's column list.
    static int InkCount(const JobLogPrinter& printer);
};

} // namespace tallywick::store
