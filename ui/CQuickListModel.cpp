// A row count and headings; the cells are asked of the list's owner.
#include "ui/CQuickListModel.h"

#include "ui/CQuickList.h"

#include <algorithm>

namespace tallywick::ui
{

// The list is both the parent and the source of every cell's text through its item request.
CQuickListModel::CQuickListModel(CQuickList* list) : QAbstractTableModel(list), m_list(list) {}

int CQuickListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: below any valid index there are no rows or columns.
    return parent.isValid() ? 0 : m_rows;
}

int CQuickListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CQuickListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes that no longer fit after the row or column count shrank.
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size())
        return {};
    // Text for keyboard search and accessibility; the delegate draws from its own request.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) {
        // Each call asks the owner afresh, not for drawing; nothing is cached between calls.
        const CQuickList::ItemRequest& request = m_list->RequestItem(index.row(), index.column(), false);
        if (role == Qt::ToolTipRole)
            return request.tooltip.isEmpty() ? QVariant() : QVariant(request.tooltip);
        return request.text;
    }
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(ColumnAlignment(index.column()) | Qt::AlignVCenter);
    return {};
}

QVariant CQuickListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and unknown sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].heading;
    if (role == Qt::TextAlignmentRole)
        return static_cast<int>(m_columns[section].alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags CQuickListModel::flags(const QModelIndex& index) const
{
    // Cells are never editable through the model; editing belongs to the list's own editor.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CQuickListModel::InsertColumn(int column, const QString& heading, Qt::Alignment alignment)
{
    // An out-of-range position is clamped: 7 with 3 columns inserts at 3, and -1 inserts at 0.
    column = std::clamp(column, 0, static_cast<int>(m_columns.size()));
    beginInsertColumns(QModelIndex(), column, column);
    m_columns.insert(column, Column{heading, alignment});
    endInsertColumns();
}

Qt::Alignment CQuickListModel::ColumnAlignment(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return Qt::AlignLeft;
    return m_columns[column].alignment & Qt::AlignHorizontal_Mask;
}

void CQuickListModel::SetRowCount(int count)
{
    count = std::max(count, 0);
    if (count > m_rows) {
        // Growing from 5 to 8 rows announces rows 5 to 7; shrinking from 8 to 5 removes rows 5 to
        // 7. Either way, rows 0 to 4 stay.
        beginInsertRows(QModelIndex(), m_rows, count - 1);
        m_rows = count;
        endInsertRows();
    } else if (count < m_rows) {
        beginRemoveRows(QModelIndex(), count, m_rows - 1);
        m_rows = count;
        endRemoveRows();
    }
    // Every remaining row is reported as changed, even when the count did not change, so the views
    // ask the owner again.
    RowsChanged(0, m_rows - 1);
}

void CQuickListModel::RowsChanged(int first, int last)
{
    first = std::max(first, 0);
    // The range is clamped to the rows there are: (-3, 50) with 10 rows becomes 0 to 9.
    last = std::min(last, m_rows - 1);
    // An empty range or a table with no columns has no valid index to report.
    if (first > last || m_columns.isEmpty())
        return;
    emit dataChanged(index(first, 0), index(last, static_cast<int>(m_columns.size()) - 1));
}

} // namespace tallywick::ui
