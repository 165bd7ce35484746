// The totals table of the command line.
#include "tools/tallyctl/TotalsTable.h"

#include "accounting/AccountRules.h"
#include "accounting/Money.h"
#include "store/JobLogSetup.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace tallywick::tools
{

namespace
{

// Formats seconds as hours:minutes:seconds, with the hours unbounded and the minutes and seconds
// padded to two digits. For example, 3725 gives "1:02:05" and 90061 gives "25:01:01".
std::string Duration(long long seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The column heading for a group. The empty string after the switch is reached only for a value
// outside the enum.
const char* GroupText(TotalsTable::Group group)
{
    switch (group) {
    case TotalsTable::Group::Printer:
        return "printer";
    case TotalsTable::Group::Account:
        return "account";
    case TotalsTable::Group::Media:
        return "media";
    }
    return "";
}

// An empty media name appears as "(no media)", both in a media group column and in the per-media
// area headings.
std::string MediaLabel(const std::string& media)
{
    return media.empty() ? std::string("(no media)") : media;
}

// A reason in the command line's words.
const char* ReasonText(accounting::NotCostedReason reason)
{
    using accounting::NotCostedReason;
    // Gives an empty string for None and for any value not listed.
    switch (reason) {
    case NotCostedReason::InkUnknown:
        return "an ink amount is unknown";
    case NotCostedReason::InkNoPrice:
        return "an ink used has no price";
    case NotCostedReason::MediaNoPrice:
        return "the media has no price";
    case NotCostedReason::NoDate:
        return "the start time holds no date";
    case NotCostedReason::TimeUnknown:
        return "the print time is unknown";
    case NotCostedReason::PaperUnknown:
        return "the paper size is unknown";
    case NotCostedReason::TooLarge:
        return "the cost is too large (check the price list)";
    case NotCostedReason::None:
        break;
    }
    return "";
}

// "1 job", "2 jobs".
std::string Jobs(long count)
{
    return std::to_string(count) + (count == 1 ? " job" : " jobs");
}

} // namespace

// Splits on commas and matches each part exactly, with no trimming. So "account, media", an empty
// text and a trailing comma all fail on a part that is not a name. The list is cleared first and
// keeps the order given. For "account,media": the first comma is at 7, so the part is "account";
// start moves to 8, no comma follows, the part is "media", and the function returns true. On
// failure the list holds whatever parts were accepted before it.
bool TotalsTable::ParseGroups(const std::string& text, std::vector<Group>* groups)
{
    groups->clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        Group group;
        if (part == "printer")
            group = Group::Printer;
        else if (part == "account")
            group = Group::Account;
        else if (part == "media")
            group = Group::Media;
        else
            return false;
        // A name given twice fails, so "printer,printer" returns false.
        if (std::find(groups->begin(), groups->end(), group) != groups->end())
            return false;
        groups->push_back(group);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// Builds one table line per distinct combination of the chosen group values and period. Totals
// rows that differ only in a dimension not grouped are added together. For example, with "printer"
// alone, two accounts on one printer in one period become one line.
OutputTable TotalsTable::Build(const accounting::CostTotals& totals, const std::vector<Group>& groups)
{
    // When media is a group, each line holds one media, so a single area column is enough.
    // Otherwise each line's area is split into one column per media.
    const bool byMedia = std::find(groups.begin(), groups.end(), Group::Media) != groups.end();
    struct Line {
        accounting::CostRow row;
        std::map<std::string, int64_t> area; // mm2 by media, when media is not a group
    };
    // Keyed by the group values in the order asked, then the period.
    std::map<std::vector<std::string>, Line> lines;
    // The catalogue is read afresh at each look-up: once is enough.
    const std::string unassigned = accounting::AccountRules::AccountLabel("");
    // The distinct raw media names in first-seen order, which fixes the order of the area columns.
    // It is filled only when media is not a group.
    std::vector<std::string> media;
    for (const auto& [key, row] : totals.Rows()) {
        std::vector<std::string> k;
        for (const Group group : groups)
            k.push_back(group == Group::Printer   ? key.printer
                        : group == Group::Account ? (key.account.empty() ? unassigned : key.account)
                                                  : MediaLabel(key.media));
        k.push_back(key.period);
        Line& line = lines[k];
        line.row += row;
        if (!byMedia) {
            // Keyed by the raw media name, so an empty name stays empty here and gets its label
            // only in the heading and in the look-up below.
            line.area[key.media] += row.areaMm2;
            if (std::find(media.begin(), media.end(), key.media) == media.end())
                media.push_back(key.media);
        }
    }

    using Kind = OutputTable::Kind;
    // The headings are pushed in the same order as the cells of each row below; the two lists must
    // change together.
    std::vector<OutputTable::Column> headings;
    for (const Group group : groups)
        headings.push_back({GroupText(group), Kind::Text});
    headings.push_back({"period", Kind::Text});
    for (const char* heading : {"jobs", "not costed"})
        headings.push_back({heading, Kind::Number});
    headings.push_back({"print time", Kind::Text});
    headings.push_back({"print seconds", Kind::Number});
    headings.push_back({"ink total (" + store::JobLogSetup::Text(30052) + ")", Kind::Number});
    // One column per ink known to the totals, across all rows. A line that used no such ink gets
    // an empty cell there.
    for (const std::string& ink : totals.Inks())
        headings.push_back({ink, Kind::Number});
    if (byMedia)
        headings.push_back({"area (m2)", Kind::Number});
    else
        for (const std::string& name : media)
            headings.push_back({"area " + MediaLabel(name) + " (m2)", Kind::Number});
    headings.push_back({"cost (" + totals.GetCurrency().code + ")", Kind::Number});

    OutputTable table(std::move(headings));
    for (const auto& [key, line] : lines) {
        const accounting::CostRow& row = line.row;
        // The cells start with the key itself, the group values followed by the period, which
        // matches the first headings.
        std::vector<std::string> cells = key;
        cells.push_back(std::to_string(row.jobs));
        cells.push_back(std::to_string(row.notCosted));
        // The print time appears twice: readable as h:mm:ss, and as a plain number of seconds.
        cells.push_back(Duration(row.printSeconds));
        cells.push_back(std::to_string(row.printSeconds));
        cells.push_back(accounting::FormatDecimal(row.totalInk, 2));
        for (const std::string& ink : totals.Inks()) {
            const auto found = row.ink.find(ink);
            cells.push_back(found == row.ink.end() ? "" : accounting::FormatDecimal(found->second, 2));
        }
        if (byMedia) {
            cells.push_back(accounting::FormatDecimal(row.areaMm2, 6));
        } else {
            for (const std::string& name : media) {
                const auto found = line.area.find(name);
                // An area cell is empty only when no row of this media went into the line. A media
                // seen with zero area still gets a formatted value.
                cells.push_back(found == line.area.end() ? "" : accounting::FormatDecimal(found->second, 6));
            }
        }
        cells.push_back(accounting::FormatMoney(row.cost, totals.GetCurrency()));
        table.AddRow(cells);
    }
    return table;
}

std::vector<std::string> TotalsTable::Notes(const accounting::CostTotals& totals)
{
    std::vector<std::string> notes;
    // One warning per (printer, period) entry of the missed counts. For example, a count of 2 on
    // printer P reads "warning: P: 2 jobs in <period> were printed but never collected; …".
    for (const auto& [key, missed] : totals.Missed())
        notes.push_back("warning: " + key.first + ": " + Jobs(missed) + " in " + key.second +
                        (missed == 1 ? " was" : " were") +
                        " printed but never collected; their costs are missing from these totals");
    // Counts are summed over every row. The map's ordering on the enum lists the reasons in the
    // order of the enum's values, not by count.
    std::map<accounting::NotCostedReason, long> reasons;
    long notCosted = 0;
    for (const auto& [key, row] : totals.Rows()) {
        notCosted += row.notCosted;
        for (const auto& [reason, count] : row.reasons)
            reasons[reason] += count;
    }
    // No note is written when nothing is uncosted. The first reason follows a space and the rest
    // follow ", ". For example, 2 with no ink price and 1 without a date give "note: 3 jobs are
    // not costed: 2 an ink used has no price, 1 the start time holds no date".
    if (notCosted > 0) {
        std::string note = "note: " + Jobs(notCosted) + (notCosted == 1 ? " is" : " are") + " not costed:";
        const char* separator = " ";
        for (const auto& [reason, count] : reasons) {
            note += separator + std::to_string(count) + " " + ReasonText(reason);
            separator = ", ";
        }
        notes.push_back(note);
    }
    return notes;
}

} // namespace tallywick::tools
