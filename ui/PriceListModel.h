// The price list window's table of prices: one row per price as the user types it (the price and the date
// stay texts until they are checked), so a half-typed row is never lost and every problem can be named.
#pragma once

#include "accounting/PriceList.h"

#include <QAbstractTableModel>

#include <vector>

namespace tallywick::ui
{

class PriceListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { kKind, kModel, kName, kUnit, kPrice, kValidFrom, kColumns };
    // The role that holds the kind's or the unit's number (for the choice editor).
    static constexpr int kValueRole = Qt::UserRole + 1;

    struct Row {
        accounting::PriceKind kind = accounting::PriceKind::Ink;
        QString model, name;
        accounting::MediaUnit unit = accounting::MediaUnit::SquareMetre;
        QString price, validFrom;
    };

    explicit PriceListModel(QObject* parent = nullptr);

    void SetEntries(const std::vector<accounting::PriceEntry>& entries);
    // The entries, checked; false with the message (a catalogue text) and the row and column at fault.
    bool Entries(std::vector<accounting::PriceEntry>* entries, QString* message, int* row, int* column) const;
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // A new row after row (at the end for -1), dated today; returns its index.
    int AddRow(int after);
    void RemoveRows(QList<int> rows);
    const std::vector<Row>& Rows() const { return m_rows; }

    // The catalogue's names of the kinds and units, in the order of their numbers.
    static QStringList KindNames();
    static QStringList UnitNames();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void Edited();

private:
    std::vector<Row> m_rows;
    bool m_readOnly = false;
};

} // namespace tallywick::ui
