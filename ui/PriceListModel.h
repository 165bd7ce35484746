// The price list window's table of prices: one row per price as the user types it (the price and the date
// stay texts until they are checked), so a half-typed row is never lost and every problem can be named.
#pragma once

#include "accounting/PriceList.h"
#include "ui/EditableRowsModel.h"

#include <QString>

namespace tallywick::ui
{

struct PriceRow {
    accounting::PriceKind kind = accounting::PriceKind::Ink;
    QString model, name;
    accounting::MediaUnit unit = accounting::MediaUnit::SquareMetre;
    QString price, validFrom;
};

class PriceListModel : public EditableRowsModel<PriceRow>
{
    Q_OBJECT
public:
    enum Column { kKind, kModel, kName, kUnit, kPrice, kValidFrom, kColumns };
    // The role that holds the kind's or the unit's number (for the choice editor).
    static constexpr int kValueRole = Qt::UserRole + 1;
    using Row = PriceRow;

    explicit PriceListModel(QObject* parent = nullptr);

    void SetEntries(const std::vector<accounting::PriceEntry>& entries);
    // The entries, checked; false with the message (a catalogue text) and the row and column at fault.
    bool Entries(std::vector<accounting::PriceEntry>* entries, QString* message, int* row, int* column) const;
    // A new row after row (at the end for -1), dated today; returns its index.
    int AddRow(int after);

    // The catalogue's names of the kinds and units, in the order of their numbers.
    static QStringList KindNames();
    static QStringList UnitNames();

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

} // namespace tallywick::ui
