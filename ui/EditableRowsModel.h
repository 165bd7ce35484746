// The base of the price list window's tables: rows the user edits in place, kept in a vector, numbered as the
// messages about them name them, added, removed and moved, with a signal after every edit and a switch for
// users who may only look.
#pragma once

#include "ui/CTallywickUiApp.h"

#include <QAbstractTableModel>
#include <QList>

#include <algorithm>
#include <functional>
#include <vector>

namespace tallywick::ui
{

// The part Qt's meta-object compiler sees: a class template cannot declare signals.
class EditedTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

signals:
    void Edited();

protected:
    bool IsReadOnly() const { return m_readOnly; }

private:
    bool m_readOnly = false;
};

template <class Row> class EditableRowsModel : public EditedTableModel
{
public:
    // columns: how many there are; headingTexts: the catalogue number of the first column's heading, the
    // others following it.
    EditableRowsModel(int columns, int headingTexts, QObject* parent)
        : EditedTableModel(parent), m_columns(columns), m_headingTexts(headingTexts)
    {
    }

    const std::vector<Row>& Rows() const { return m_rows; }

    void RemoveRows(QList<int> rows)
    {
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (int row : rows) {
            if (row < 0 || row >= Count())
                continue;
            beginRemoveRows({}, row, row);
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }
        if (!rows.isEmpty())
            emit Edited();
    }

    // Moves a row one place up (-1) or down (1); returns its new row, or -1 when it cannot move.
    int MoveRow(int row, int step)
    {
        const int to = row + step;
        if (row < 0 || to < 0 || row >= Count() || to >= Count())
            return -1;
        // Qt's move names the place before which the row lands.
        beginMoveRows({}, row, row, {}, step > 0 ? to + 1 : to);
        std::swap(m_rows[static_cast<size_t>(row)], m_rows[static_cast<size_t>(to)]);
        endMoveRows();
        emit Edited();
        return to;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : Count();
    }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_columns;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole || section < 0)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        if (section >= m_columns)
            return {};
        return CTallywickUiApp::Text(m_headingTexts + section);
    }

protected:
    int Count() const { return static_cast<int>(m_rows.size()); }

    // The row, or null outside the table.
    Row* At(int row) { return row >= 0 && row < Count() ? &m_rows[static_cast<size_t>(row)] : nullptr; }
    const Row* At(int row) const
    {
        return row >= 0 && row < Count() ? &m_rows[static_cast<size_t>(row)] : nullptr;
    }
    Row* At(const QModelIndex& index) { return index.isValid() ? At(index.row()) : nullptr; }
    const Row* At(const QModelIndex& index) const { return index.isValid() ? At(index.row()) : nullptr; }

    void Reset(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    // Puts row after the row `after` (at the end for -1); returns its index.
    int InsertAfter(int after, Row row)
    {
        const int at = after < 0 ? Count() : std::min(after + 1, Count());
        beginInsertRows({}, at, at);
        m_rows.insert(m_rows.begin() + at, std::move(row));
        endInsertRows();
        emit Edited();
        return at;
    }

    std::vector<Row> m_rows;

private:
    int m_columns;
    int m_headingTexts;
};

} // namespace tallywick::ui
