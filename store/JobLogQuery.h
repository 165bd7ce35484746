// The query behind a job log list: the table columns that the list's columns come from, newest job first,
// optionally only the jobs that ended within a date range. Headings are looked up once, here.
#pragma once

#include "store/JobLogComputedColumns.h"
#include "store/JobLogDateRange.h"
#include "store/JobLogLayout.h"
#include "store/JobLogPrinter.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallywick::store
{

class JobLogQuery
{
public:
    // A list column of the stored job number, which no viewer layout holds but an export may ask for; its
    // heading is catalogue text 100001, the table column's name.
    static constexpr int kJobNumberId = 100001;

    // The list's columns in display order; unit 1 (feet) reads paper sizes for conversion (identifier 17 is
    // then computed from the size column, which is selected even when it is not shown).
    JobLogQuery(const JobLogPrinter& printer, std::vector<JobLogColumn> columns, int unit);

    void SetDateRange(const std::optional<JobLogDateRange>& range) { m_range = range; }
    // At most this many rows (the newest); 0 for every row.
    void SetLimit(long rows) { m_limit = rows; }
    // Only the rows whose row id lies above after and, when upTo is given, not above it. A log's row ids grow
    // with every insert, so the rows above the highest one a list has read are the jobs stored since.
    void SetRowIdRange(long long after, std::optional<long long> upTo)
    {
        m_rowsAfter = after;
        m_rowsUpTo = upTo;
    }
    long long RowsAfter() const { return m_rowsAfter; }
    // What works out the computed columns (account, cost): its stored fields are selected too. Without it,
    // computed columns stay empty.
    void SetComputedColumns(std::shared_ptr<const JobLogComputedColumns> computed);
    const JobLogComputedColumns* Computed() const { return m_computed.get(); }
    // The positions in the selected columns of the computed columns' stored fields, in their order.
    const std::vector<int>& ComputedSources() const { return m_computedSources; }

    // One heading per list column: the ink names of the plug-in for the ink group, else catalogue texts
    // 50009 to 50026. They are also the names of the table's columns.
    const std::vector<std::string>& Headings() const { return m_headings; }
    const std::vector<JobLogColumn>& Columns() const { return m_columns; }
    int Unit() const { return m_unit; }
    // "SELECT [a], [b], ... FROM JobLog <where> ORDER BY [<start time>] DESC [LIMIT n]". On the job store
    // server (server) the order and the date filter use the times the server holds, which its indexes cover.
    std::string Sql(bool server = false) const;
    // The printer the query was made for.
    const JobLogPrinter& Printer() const { return m_printer; }
    // The date and row id clause ("" without either); on the server its date filter uses the server's times.
    std::string WhereClause(bool server = false) const;
    // The position in the selected columns that list column c is read from (-1 for a computed column).
    int SourceOf(size_t c) const { return m_sources[c]; }
    // Every column name the table must have for this printer's column list: the headings of its identifiers
    // (hidden ones too) and of its inks. A name of identifier -1 is empty, which no table has.
    const std::vector<std::string>& RequiredColumns() const { return m_required; }

private:
    int SelectedIndex(const std::string& name);

    JobLogPrinter m_printer;
    std::vector<JobLogColumn> m_columns;
    int m_unit;
    std::vector<std::string> m_headings;
    std::vector<std::string> m_selected;
    std::vector<int> m_sources;
    std::vector<std::string> m_required;
    std::string m_startColumn;
    std::string m_endColumn;
    std::optional<JobLogDateRange> m_range;
    long m_limit = 0;
    long long m_rowsAfter = 0;
    std::optional<long long> m_rowsUpTo;
    std::shared_ptr<const JobLogComputedColumns> m_computed;
    std::vector<int> m_computedSources;
};

} // namespace tallywick::store
