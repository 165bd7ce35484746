// The job log list's query.
#include "store/JobLogQuery.h"

#include "store/JobLogColumnText.h"
#include "store/JobLogSetup.h"

#include <algorithm>

namespace tallywick::store
{

namespace
{
const int kSizeId = 16;
const int kAreaId = 17;
} // namespace

JobLogQuery::JobLogQuery(const JobLogPrinter& printer, std::vector<JobLogColumn> columns, int unit)
    : m_printer(printer), m_columns(std::move(columns)), m_unit(unit)
{
    // Catalogue numbers are 50008 plus the identifier, so this is the heading of identifier 16.
    const std::string sizeName = JobLogSetup::Text(50008 + kSizeId);
    for (const JobLogColumn& c : m_columns) {
        m_headings.push_back(c.id == kJobNumberId ? JobLogSetup::Text(kJobNumberId)
                                                  : JobLogColumnText::ColumnName(printer, c.id, c.ink));
        const bool converted = m_unit == 1 && (c.id == kSizeId || c.id == kAreaId);
        if (JobLogComputedColumns::IsComputed(c.id))
            m_sources.push_back(-1);
        else
            m_sources.push_back(SelectedIndex(converted ? sizeName : m_headings.back()));
    }
    const int count = std::min(printer.columnCount, JobLogPrinter::kMaxColumns);
    for (int i = 0; i < count; ++i) {
        const int id = printer.columnIds[i];
        // Empty pairs (0) and the ink group (7) add no name here; the inks follow as their own
        // titles.
        if (id == -1)
            m_required.emplace_back();
        else if (id != 0 && id != 7)
            m_required.push_back(JobLogSetup::Text(50008 + id));
    }
    for (int k = 0; k < JobLogLayout::InkCount(printer); ++k)
        m_required.push_back(JobLogColumnText::GetInkColumnTitle(printer, k));
    // 50017 and 50018 are the headings of identifiers 9 and 10, the start and end times (50008 +
    // 9, 50008 + 10).
    m_startColumn = JobLogSetup::Text(50017);
    m_endColumn = JobLogSetup::Text(50018);
}

// Linear search, so selected columns stay in the order first asked for and their indexes never
// change.
int JobLogQuery::SelectedIndex(const std::string& name)
{
    const auto found = std::find(m_selected.begin(), m_selected.end(), name);
    if (found != m_selected.end())
        return static_cast<int>(found - m_selected.begin());
    m_selected.push_back(name);
    return static_cast<int>(m_selected.size() - 1);
}

void JobLogQuery::SetComputedColumns(std::shared_ptr<const JobLogComputedColumns> computed)
{
    m_computed = std::move(computed);
    // Only the source indexes are reset; names added by an earlier call stay in m_selected.
    m_computedSources.clear();
    if (m_computed)
        for (const std::string& name : m_computed->SourceColumns())
            m_computedSources.push_back(SelectedIndex(name));
}

std::string JobLogQuery::WhereClause(bool server) const
{
    std::string clause = !m_range ? std::string()
                         : server ? m_range->ServerWhereClause(m_endColumn)
                                  : m_range->WhereClause(m_endColumn);
    const auto add = [&clause](const std::string& condition) {
        clause += (clause.empty() ? "WHERE " : " AND ") + condition;
    };
    // Without a date range, after 100 and upTo 250 give "WHERE rowid > 100 AND rowid <= 250";
    // after 0 or below adds nothing.
    if (m_rowsAfter > 0)
        add("rowid > " + std::to_string(m_rowsAfter));
    if (m_rowsUpTo)
        add("rowid <= " + std::to_string(*m_rowsUpTo));
    return clause;
}

std::string JobLogQuery::Sql(bool server) const
{
    std::string sql = "SELECT ";
    for (size_t i = 0; i < m_selected.size(); ++i)
        sql += (i ? ", [" : "[") + m_selected[i] + "]";
    // No selected column (no list columns and no computed sources) selects every column.
    if (m_selected.empty())
        sql += "*";
    sql += " FROM JobLog";
    if (const std::string where = WhereClause(server); !where.empty())
        sql += " " + where;
    // Jobs of the same start come newest stored first, as a file's start time index gives them.
    sql += server ? std::string(" ORDER BY tallywick_start DESC, rowid DESC")
                  : " ORDER BY [" + m_startColumn + "] DESC";
    // A limit of 0 or below leaves out LIMIT, returning every row.
    if (m_limit > 0)
        sql += " LIMIT " + std::to_string(m_limit);
    return sql;
}

} // namespace tallywick::store
