// Columns of a job log list that are worked out from the stored row instead of read from one field: a job's
// account and its cost. The store selects the stored fields such a column needs and asks, row by row, for its
// text; what the text is (the price list, the account rules) is decided above the store.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallywick::store
{

class JobLogComputedColumns
{
public:
    // Column identifiers beyond the plug-in's 1 to 19.
    static constexpr int kAccountId = 20;
    static constexpr int kCostId = 21;
    static constexpr int kIds[] = {kAccountId, kCostId};
    // Their headings: catalogue texts.
    static constexpr int kAccountHeadingText = 71200;
    static constexpr int kCostHeadingText = 71201;

    static bool IsComputed(int id) { return id == kAccountId || id == kCostId; }
    static int HeadingText(int id) { return id == kAccountId ? kAccountHeadingText : kCostHeadingText; }

    virtual ~JobLogComputedColumns() = default;
    // The stored fields (column names) the texts are worked out from.
    virtual const std::vector<std::string>& SourceColumns() const = 0;
    // Appends the text of computed column id for one row; sources holds that row's SourceColumns() in order.
    virtual void AppendText(std::string& out, int id, const std::vector<std::string_view>& sources) const = 0;
};

} // namespace tallywick::store
