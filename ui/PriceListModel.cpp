// The price list window's table of prices.
#include "ui/PriceListModel.h"

#include "ui/CTallywickUiApp.h"

#include <QDate>

#include <utility>

namespace tallywick::ui
{

namespace
{
constexpr int kKindTexts = 71320; // ink, media, job fee, hour, waste
constexpr int kUnitTexts = 71325; // per m2, per linear metre
constexpr int kHeadingTexts = 71330;
constexpr int kBadPriceText = 71350;
constexpr int kBadDateText = 71351;
constexpr int kInkNeedsNameText = 71352;
constexpr int kMediaNeedsNameText = 71353;
constexpr int kBadWasteText = 71360;
constexpr int kSecondPriceText = 71362;
// A waste factor above this many percent is a typing error.
constexpr accounting::Price kMaxWaste = 1000 * accounting::kPriceScale;

// The first placeholder gets the 1-based row number (row 0 gives 1). The next placeholder gets the
// value unless the value is null; an empty but non-null text is still substituted.
QString RowMessage(int number, int row, const QString& value = QString())
{
    QString text = CTallywickUiApp::Text(number).arg(row + 1);
    return value.isNull() ? text : text.arg(value);
}
} // namespace

// The base class receives the column count and the first heading's text number.
PriceListModel::PriceListModel(QObject* parent) : EditableRowsModel(kColumns, kHeadingTexts, parent) {}

QStringList PriceListModel::KindNames()
{
    QStringList names;
    // There are five kinds, in PriceKind's numbering, each named by the text at kKindTexts plus
    // its number.
    for (int i = 0; i < 5; ++i)
        names << CTallywickUiApp::Text(kKindTexts + i);
    return names;
}

QStringList PriceListModel::UnitNames()
{
    return {CTallywickUiApp::Text(kUnitTexts), CTallywickUiApp::Text(kUnitTexts + 1)};
}

void PriceListModel::SetEntries(const std::vector<accounting::PriceEntry>& entries)
{
    std::vector<Row> rows;
    rows.reserve(entries.size());
    // The price is formatted back to text so the row holds exactly what the user will edit.
    for (const accounting::PriceEntry& entry : entries)
        rows.push_back({entry.kind, QString::fromStdString(entry.model), QString::fromStdString(entry.name),
                        entry.unit, QString::fromStdString(accounting::FormatPrice(entry.price)),
                        QString::fromStdString(entry.validFrom)});
    Reset(std::move(rows));
}

bool PriceListModel::Entries(std::vector<accounting::PriceEntry>* entries, QString* message, int* row,
                             int* column) const
{
    // fail stores the message, row and column and returns false, so each check ends in a single
    // return.
    const auto fail = [&](int r, int c, const QString& text) {
        *message = text;
        *row = r;
        *column = c;
        return false;
    };
    // On failure, entries keeps the rows that passed before the faulty one.
    entries->clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& source = m_rows[i];
        const int r = static_cast<int>(i);
        accounting::PriceEntry entry;
        entry.kind = source.kind;
        // The model, name and date are trimmed here; the price text was already trimmed when it
        // was edited.
        entry.model = source.model.trimmed().toStdString();
        entry.name = source.name.trimmed().toStdString();
        entry.unit = source.unit;
        entry.validFrom = source.validFrom.trimmed().toStdString();
        // The message quotes the price as typed.
        if (!accounting::ParsePrice(source.price.toStdString(), &entry.price) || entry.price < 0)
            return fail(r, kPrice, RowMessage(kBadPriceText, r, source.price));
        // The date is checked before the kind rules, so a row with both a bad date and a missing
        // name reports the date.
        if (!accounting::PriceList::IsValidDate(entry.validFrom))
            return fail(r, kValidFrom, RowMessage(kBadDateText, r, source.validFrom));
        switch (entry.kind) {
        case accounting::PriceKind::Ink:
            // Without a model the price holds for every model, as in the file.
            if (entry.name.empty())
                return fail(r, kName, RowMessage(kInkNeedsNameText, r));
            break;
        case accounting::PriceKind::Media:
            if (entry.name.empty())
                return fail(r, kName, RowMessage(kMediaNeedsNameText, r));
            break;
        case accounting::PriceKind::Waste:
            if (entry.price > kMaxWaste)
                return fail(r, kPrice, RowMessage(kBadWasteText, r));
            // A waste factor that passes this check then loses its name, like a fee or an hour.
            [[fallthrough]];
        default:
            // A name means nothing for a fee, an hour or waste.
            entry.name.clear();
            break;
        }
        // What the core still finds wrong, in its own words.
        if (const std::string problem = accounting::PriceList::Check(entry); !problem.empty())
            return fail(r, kKind, QString("%1: %2").arg(r + 1).arg(QString::fromStdString(problem)));
        entries->push_back(std::move(entry));
    }
    // The whole list as the file's reader will judge it: a second price for the same thing on the same day
    // (a new row is dated today) would make the saved file unreadable. One entry per row, so an index is a row.
    size_t at = 0, first = 0;
    if (const std::string problem = accounting::PriceList::CheckList(*entries, &at, &first); !problem.empty()) {
        const int r = static_cast<int>(at);
        // For example, if indexes 2 and 6 hold a second price for the same thing on the same day,
        // the message is filled with 7, then 3, then that date.
        if (first != at)
            return fail(r, kValidFrom,
                        CTallywickUiApp::Text(kSecondPriceText)
                            .arg(r + 1)
                            .arg(static_cast<int>(first) + 1)
                            .arg(QString::fromStdString((*entries)[at].validFrom)));
        return fail(r, kKind, QString("%1: %2").arg(r + 1).arg(QString::fromStdString(problem)));
    }
    return true;
}

int PriceListModel::AddRow(int after)
{
    Row row;
    // When after names no row, as with -1, the new row keeps PriceRow's defaults.
    if (const Row* previous = At(after)) {
        // A new price of the same kind and model is the usual next line.
        row.kind = previous->kind;
        row.model = previous->model;
        row.unit = previous->unit;
    }
    // The price starts as text that parses, and the date uses the form the date check reads.
    row.price = "0.00";
    row.validFrom = QDate::currentDate().toString("yyyy-MM-dd");
    return InsertAfter(after, std::move(row));
}

QVariant PriceListModel::data(const QModelIndex& index, int role) const
{
    const Row* found = At(index);
    if (!found)
        return {};
    const Row& row = *found;
    const bool media = row.kind == accounting::PriceKind::Media;
    // For the choice editor, this role gives numbers for the kind and unit columns only; every
    // other column returns empty.
    if (role == kValueRole) {
        if (index.column() == kKind)
            return static_cast<int>(row.kind);
        if (index.column() == kUnit)
            return static_cast<int>(row.unit);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case kKind:
        // value gives an empty text for a number outside the names list.
        return KindNames().value(static_cast<int>(row.kind));
    case kModel:
        return row.model;
    case kName:
        return row.name;
    case kUnit:
        // Only a media price has a unit.
        return media ? UnitNames().value(static_cast<int>(row.unit)) : QString();
    case kPrice:
        return row.price;
    case kValidFrom:
        return row.validFrom;
    default:
        return {};
    }
}

bool PriceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Row* found = At(index);
    // A read-only model or an index with no row refuses every edit.
    if (IsReadOnly() || !found)
        return false;
    Row& row = *found;
    if (role == kValueRole) {
        const int number = value.toInt();
        // The accepted ranges, 0 to 4 for a kind and 0 to 1 for a unit, match the counts of
        // KindNames and UnitNames.
        if (index.column() == kKind && number >= 0 && number < 5)
            row.kind = static_cast<accounting::PriceKind>(number);
        else if (index.column() == kUnit && number >= 0 && number < 2)
            row.unit = static_cast<accounting::MediaUnit>(number);
        else
            return false;
    } else if (role == Qt::EditRole) {
        const QString text = value.toString();
        switch (index.column()) {
        case kModel:
            row.model = text;
            break;
        case kName:
            row.name = text;
            break;
        case kPrice:
            // The price and date are trimmed as they are typed; the model and name are kept as
            // typed and trimmed by Entries.
            row.price = text.trimmed();
            break;
        case kValidFrom:
            row.validFrom = text.trimmed();
            break;
        default:
            return false;
        }
    } else {
        return false;
    }
    // The whole row is announced, because a change of kind changes the unit column's text and
    // whether it can be edited.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kColumns - 1));
    emit Edited();
    return true;
}

Qt::ItemFlags PriceListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const Row* row = At(index);
    if (IsReadOnly() || !row)
        return flags;
    // The unit cell is editable only for a media price, matching the empty text data shows for
    // other kinds.
    if (index.column() == kUnit && row->kind != accounting::PriceKind::Media)
        return flags;
    return flags | Qt::ItemIsEditable;
}

} // namespace tallywick::ui
