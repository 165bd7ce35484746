// The column layout of a job log list.
#include "store/JobLogLayout.h"

#include "store/JobLogComputedColumns.h"

#include <algorithm>
#include <utility>

namespace tallywick::store
{

namespace
{

// Counts no further than kMaxColumns, so a columnCount above 50 never reads past columnIds.
bool Lists(const JobLogPrinter& printer, int id)
{
    const int count =
        printer.columnCount < JobLogPrinter::kMaxColumns ? printer.columnCount : JobLogPrinter::kMaxColumns;
    for (int i = 0; i < count; ++i)
        if (printer.columnIds[i] == id)
            return true;
    return false;
}

} // namespace

int JobLogLayout::InkCount(const JobLogPrinter& printer)
{
    int inks = 0;
    const int count =
        printer.columnCount < JobLogPrinter::kMaxColumns ? printer.columnCount : JobLogPrinter::kMaxColumns;
    for (int i = 0; i < count; ++i)
        if (printer.columnIds[i] == 7)
            ++inks;
    return inks;
}

std::array<int, JobLogLayout::kKinds + 1> JobLogLayout::Positions(const JobLogPrinter& printer,
                                                                  const OrderReader& readOrder)
{
    std::array<int, kKinds + 1> positions;
    positions.fill(-1);
    bool taken[kKinds] = {};
    int previous = 0;
    for (int id = 1; id <= kKinds; ++id) {
        // With nothing stored, an identifier follows the one before it: id 1 gets 0, and id 2's
        // fallback 0 is taken, so it moves on to 1.
        int value = readOrder(id, previous);
        if (value >= kKinds)
            value = id - 1;
        // Set before the hidden check, so a hidden identifier passes -1 on as the next one's
        // fallback, hiding it too unless it has a stored order.
        previous = value;
        if (value < 0)
            continue;
        // Ends, because when identifier id is placed at most id - 1 (so at most 17) of the 18
        // positions are taken.
        while (taken[value])
            value = (value + 1) % kKinds;
        taken[value] = true;
        previous = value;
        // The position stays taken even when the plug-in does not list id.
        if (Lists(printer, id))
            positions[static_cast<size_t>(id)] = value;
    }
    return positions;
}

std::vector<JobLogColumn> JobLogLayout::Columns(const JobLogPrinter& printer, const OrderReader& readOrder)
{
    const auto positions = Positions(printer, readOrder);
    const int inks = InkCount(printer);
    std::vector<int> kinds;
    for (int p = 0; p < kKinds; ++p)
        for (int id = 1; id <= kKinds; ++id)
            if (positions[static_cast<size_t>(id)] == p) {
                kinds.push_back(id);
                break;
            }
    // The computed columns, placed among the kinds in the order of their stored places.
    std::vector<std::pair<int, int>> computed;
    for (int id : JobLogComputedColumns::kIds)
        if (const int place = readOrder(id, -1); place >= 0)
            computed.emplace_back(place, id);
    std::stable_sort(computed.begin(), computed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two columns with one place keep their identifiers' order.
    long last = -1;
    for (const auto& [place, id] : computed) {
        // A place past the end goes to the end, and one not after the last computed column goes
        // right after it: with kinds [1, 2, 3] and both computed at 1, 20 goes to 1 and 21 to 2,
        // giving [1, 20, 21, 2, 3].
        long at = std::min<long>(place, static_cast<long>(kinds.size()));
        if (at <= last)
            at = last + 1;
        kinds.insert(kinds.begin() + at, id);
        last = at;
    }

    std::vector<JobLogColumn> columns;
    for (int id : kinds) {
        if (id == 7) {
            // With no ink entries the group gives no column at all.
            for (int k = 0; k < inks; ++k)
                columns.push_back({7, k});
        } else {
            columns.push_back({id, 0});
        }
    }
    return columns;
}

} // namespace tallywick::store
