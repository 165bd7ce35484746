// The table of `tallyctl totals`: totals with costs grouped by printer, account or media (in the order asked)
// and period, with the notes that go to the error stream: missed jobs, and jobs not costed with their
// reasons.
#pragma once

#include "accounting/CostTotals.h"
#include "tools/tallyctl/OutputTable.h"

#include <string>
#include <vector>

namespace tallywick::tools
{

class TotalsTable
{
public:
    enum class Group { Printer, Account, Media };

    // "printer", "account", "media", or several joined by commas ("account,media"); false for anything else
    // or a part named twice.
    static bool ParseGroups(const std::string& text, std::vector<Group>* groups);

    // Headings: the groups, "period", "jobs", "not costed", "print time", "print seconds", "ink total
    // (<unit>)", one column per ink, the area (one column per media unless media is a group, in m2), "cost
    // (<currency>)".
    static OutputTable Build(const accounting::CostTotals& totals, const std::vector<Group>& groups);
    // One line per printer and period with missed jobs, and one line on the jobs not costed by reason.
    static std::vector<std::string> Notes(const accounting::CostTotals& totals);
};

} // namespace tallywick::tools
