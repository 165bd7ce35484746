// The job log viewer's table on Qt model/view: a job log list (headings and cell texts, as the core loaded
// them) shown without a widget item per cell. Rows are announced in batches while a load runs, and a sort is
// a row order over the loaded texts, so neither copies the list. Jobs stored after a load are added one row
// at a time where the shown order puts them, so that a view keeps its selection and current row.
#pragma once

#include "store/JobLogTable.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <vector>

namespace tallywick::ui
{

class JobLogListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit JobLogListModel(QObject* parent = nullptr);

    // Shows table (which the model now owns) with no rows yet; its headings become the column headings,
    // converted once here. Any sort order is dropped.
    void Reset(std::unique_ptr<store::JobLogTable> table);
    // Shows the table's rows up to count (at most its row count): the rows past the last shown are appended.
    void ShowRows(long count);
    // Drops every row and heading.
    void Clear();

    // Orders the rows by the texts of column (byte-wise); equal texts keep their loaded order.
    void SortBy(int column, bool ascending);
    // The column the loaded order runs down, newest first (the start time); -1 when the list does not show
    // it. Reset keeps it.
    void SetLoadedOrderColumn(int column) { m_loadedOrderColumn = column; }
    // Adds the rows of a table read with the shown table's query, each at its place in the shown order: by
    // the sort's column (after the rows of equal value, as a sort again would put it), else by the loaded
    // order's column, else at the top in the order they come. Each row is announced on its own, and the
    // rows shown before keep their order: no reset, no sort of the whole list.
    void InsertRows(const store::JobLogTable& rows);

    const store::JobLogTable& Table() const { return *m_table; }
    // The loaded row shown at row (the sort order applied).
    long SourceRow(int row) const { return m_order.empty() ? row : m_order[static_cast<size_t>(row)]; }
    // The shown order for an export: nullptr while the rows are in loaded order.
    const std::vector<long>* Order() const { return m_order.empty() ? nullptr : &m_order; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::unique_ptr<store::JobLogTable> m_table;
    QStringList m_headings;
    long m_shown = 0;
    std::vector<long> m_order;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
    int m_loadedOrderColumn = -1;
};

} // namespace tallywick::ui
