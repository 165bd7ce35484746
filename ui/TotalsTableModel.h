// The totals window's table on Qt model/view: the texts of a costview::TotalsTable, figures right-aligned,
// the total row in bold and missed jobs marked, without a widget item per cell.
#pragma once

#include "costview/TotalsTable.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace tallywick::ui
{

class TotalsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TotalsTableModel(QObject* parent = nullptr);

    void SetTable(costview::TotalsTable table);
    const costview::TotalsTable& Table() const { return m_table; }
    // The shown texts: headings and rows (for the report).
    QStringList Headings() const { return m_headings; }
    QList<QStringList> Rows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    costview::TotalsTable m_table;
    QStringList m_headings;
};

} // namespace tallywick::ui
