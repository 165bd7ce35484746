// The model behind CQuickList: a row count and column headings, and nothing else; every cell's text and
// tooltip come from the list's owner through the list's item request, asked afresh each time.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVector>

namespace tallywick::ui
{

class CQuickList;

class CQuickListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit CQuickListModel(CQuickList* list);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void InsertColumn(int column, const QString& heading, Qt::Alignment alignment);
    Qt::Alignment ColumnAlignment(int column) const;
    // Rows are added or taken at the end, so the rows that stay keep their selection.
    void SetRowCount(int count);
    // Tells the views that rows first..last changed.
    void RowsChanged(int first, int last);

private:
    struct Column {
        QString heading;
        Qt::Alignment alignment;
    };

    CQuickList* m_list;
    QVector<Column> m_columns;
    int m_rows = 0;
};

} // namespace tallywick::ui
