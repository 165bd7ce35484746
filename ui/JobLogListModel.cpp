// The job log viewer's table model.
#include "ui/JobLogListModel.h"

#include <algorithm>
#include <numeric>

namespace tallywick::ui
{

// The model starts with an empty table rather than a null pointer, so every method can dereference
// m_table without a check.
JobLogListModel::JobLogListModel(QObject* parent)
    : QAbstractTableModel(parent), m_table(std::make_unique<store::JobLogTable>())
{
}

void JobLogListModel::Reset(std::unique_ptr<store::JobLogTable> table)
{
    // The reset must begin before the table is swapped, so that views drop their indexes into the
    // old table before it is destroyed.
    beginResetModel();
    // A null table becomes an empty one, which is how Clear drops every row and heading; the
    // headings are then read from whichever table results.
    m_table = table ? std::move(table) : std::make_unique<store::JobLogTable>();
    m_headings.clear();
    for (const std::string& heading : m_table->Headings())
        m_headings << QString::fromStdString(heading);
    // No rows are shown until ShowRows or InsertRows announce them, and with m_order empty
    // SourceRow maps each row to itself.
    m_shown = 0;
    m_order.clear();
    m_sortColumn = -1;
    endResetModel();
}

void JobLogListModel::ShowRows(long count)
{
    // Rows are only ever appended. For example, with 500 shown, a table of 1200 and a count of
    // 2000, the count becomes 1200 and rows 500 to 1199 are announced as one insert.
    count = std::min(count, m_table->RowCount());
    if (count <= m_shown)
        return;
    beginInsertRows(QModelIndex(), static_cast<int>(m_shown), static_cast<int>(count - 1));
    m_shown = count;
    endInsertRows();
}

void JobLogListModel::Clear()
{
    Reset(nullptr);
}

void JobLogListModel::SortBy(int column, bool ascending)
{
    if (column < 0 || column >= columnCount())
        return;
    // The sort order covers every loaded row, so all of them must be shown first or rowCount would
    // be smaller than m_order.
    ShowRows(m_table->RowCount());
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are turned into loaded rows while m_order still holds the old order; once
    // it is replaced, SourceRow would give different rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<long> sourceRows;
    sourceRows.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before)
        sourceRows.push_back(SourceRow(index.row()));
    m_order = m_table->SortedOrder(column, ascending);
    m_sortColumn = column;
    m_sortAscending = ascending;
    if (!before.isEmpty()) {
        // Selection and current row follow their rows to the new places.
        std::vector<int> placeOf(static_cast<size_t>(m_table->RowCount()), -1);
        // This inverts m_order into each loaded row's new place. For example, an order of {2,0,1}
        // gives {1,2,0}, so a selection on loaded row 0 moves to shown row 1.
        for (size_t row = 0; row < m_order.size(); ++row)
            placeOf[static_cast<size_t>(m_order[row])] = static_cast<int>(row);
        QModelIndexList after;
        for (qsizetype i = 0; i < before.size(); ++i)
            after << index(placeOf[static_cast<size_t>(sourceRows[static_cast<size_t>(i)])],
                           before[i].column());
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void JobLogListModel::InsertRows(const store::JobLogTable& rows)
{
    if (rows.RowCount() == 0 || rows.ColumnCount() != m_table->ColumnCount())
        return;
    ShowRows(m_table->RowCount());
    // An explicit identity order is built so that new rows can be inserted at any place; after
    // this m_order is never empty, even in loaded order.
    if (m_order.empty()) {
        m_order.resize(static_cast<size_t>(m_shown));
        std::iota(m_order.begin(), m_order.end(), 0L);
    }
    const long first = m_table->RowCount();
    m_table->AppendRows(rows);
    const bool sorted = m_sortColumn >= 0 && m_sortColumn < columnCount();
    // Without a valid sort, the loaded-order column is used with ascending false, which puts newer
    // rows first.
    const int column = sorted ? m_sortColumn : m_loadedOrderColumn;
    const bool ascending = sorted && m_sortAscending;
    for (long added = first; added < m_table->RowCount(); ++added) {
        // The first shown row that the new one comes before; the shown rows are in this order already.
        auto at = m_order.begin() + (added - first);
        if (column >= 0 && column < columnCount())
            at = std::upper_bound(m_order.begin(), m_order.end(), added, [&](long row, long shown) {
                const int r = m_table->CompareRows(row, shown, column);
                // upper_bound places the new row after every shown row that compares equal, which
                // is where a stable sort would put it.
                return ascending ? r < 0 : r > 0;
            });
        // The place is taken before the insert, because beginInsertRows must be called before
        // m_order changes.
        const int place = static_cast<int>(at - m_order.begin());
        beginInsertRows(QModelIndex(), place, place);
        m_order.insert(at, added);
        // m_shown grows together with m_order, so rowCount stays equal to the order's size.
        ++m_shown;
        endInsertRows();
    }
}

int JobLogListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_shown);
}

int JobLogListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant JobLogListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_shown ||
        SourceRow(index.row()) >= m_table->RowCount())
        return {};
    const std::string_view cell = m_table->Cell(SourceRow(index.row()), index.column());
    // The cell is a string_view over UTF-8 bytes and is converted with its explicit size, so it
    // does not need to end in a null byte.
    return QString::fromUtf8(cell.data(), static_cast<qsizetype>(cell.size()));
}

QVariant JobLogListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headings.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headings[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

} // namespace tallywick::ui
