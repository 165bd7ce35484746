// The job log viewer's table on Qt model/view: a job log list (headings and cell texts, as the core loaded
// them) shown without a widget item per cell. Rows are announced in batches while a load runs, and a sort is
// a row order over the loaded texts, so neither copies the list.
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
};

} // namespace tallywick::ui
