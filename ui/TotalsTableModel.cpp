// The totals window's table model.
#include "ui/TotalsTableModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace tallywick::ui
{

namespace
{
// The period and the group are texts; every column after them is a figure.
constexpr int kFirstFigure = 2;
} // namespace

TotalsTableModel::TotalsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void TotalsTableModel::SetTable(costview::TotalsTable table)
{
    // The reset brackets the swap, so attached views drop their indexes; headings are converted
    // once here for columnCount and headerData.
    beginResetModel();
    m_table = std::move(table);
    m_headings.clear();
    for (const std::string& heading : m_table.Headings())
        m_headings << QString::fromStdString(heading);
    endResetModel();
}

QList<QStringList> TotalsTableModel::Rows() const
{
    // Converts every text on each call, for the report rather than for drawing.
    QList<QStringList> rows;
    for (const std::vector<std::string>& texts : m_table.Texts()) {
        QStringList row;
        for (const std::string& text : texts)
            row << QString::fromStdString(text);
        rows << row;
    }
    return rows;
}

int TotalsTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_table.Texts().size());
}

int TotalsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant TotalsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const auto row = static_cast<size_t>(index.row());
    // The last line of the table is the total; with 5 lines, only row 4 is bold.
    const bool totalRow = row + 1 == m_table.Lines().size();
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(m_table.Texts()[row][static_cast<size_t>(index.column())]);
    case Qt::TextAlignmentRole:
        // Columns 0 and 1 (period and group) are left-aligned; from column 2 on, figures are
        // right-aligned.
        return QVariant::fromValue((index.column() >= kFirstFigure ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    case Qt::FontRole:
        if (totalRow) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole: {
        // Not-costed jobs and missed jobs stand out: both mean the cost shown is short of the truth.
        const costview::TotalsTable::Line& line = m_table.Lines()[row];
        const bool notCosted = index.column() == static_cast<int>(costview::TotalsTable::kNotCostedColumn) &&
                               line.row.notCosted > 0;
        // Missed jobs are only marked when grouped by printer, and only in the last column.
        const bool missed = m_table.Group() == costview::TotalsGroup::Printer &&
                            index.column() == columnCount() - 1 && line.missed > 0;
        if (notCosted || missed)
            return QBrush(QColor(0xB0, 0x30, 0x00));
        return {};
    }
    default:
        return {};
    }
}

QVariant TotalsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only column headings exist; vertical header sections get no data.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_headings.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_headings[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((section >= kFirstFigure ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    return {};
}

} // namespace tallywick::ui
