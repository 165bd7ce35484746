// The price list file and its CSV form.
#include "accounting/PriceList.h"

#include "accounting/CsvRecords.h"
#include "accounting/LineFile.h"
#include "store/CCSVFile.h"

#include <cstdio>
#include <iterator>
#include <map>
#include <tuple>

namespace tallywick::accounting
{

namespace
{

// In memory an empty model means every model; the file and the CSV write it "*", and ModelField
// and ModelOf turn one into the other.
constexpr const char* kAllModels = "*";
constexpr const char* kCsvHeader = "kind,model,name,unit,price,valid_from";

std::string ModelField(const std::string& model)
{
    return model.empty() ? kAllModels : model;
}

std::string ModelOf(const std::string& field)
{
    return field == kAllModels ? std::string() : field;
}

// "an ink price", "a media price", ...
std::string PriceOf(PriceKind kind)
{
    // Ink gives "an ink price", Media "a media price", JobFee "a fee price".
    return std::string(kind == PriceKind::Ink ? "an " : "a ") + PriceList::KindText(kind) + " price";
}

bool NeedsName(PriceKind kind)
{
    // Only ink and media prices are per named thing; fee, hour and waste apply to a model as a
    // whole.
    return kind == PriceKind::Ink || kind == PriceKind::Media;
}

// Fills entry from its fields (model, [name], [unit], price, from), as the file and the CSV hold them. An
// empty text when all is well, else the reason.
std::string FromFields(PriceKind kind, const std::vector<std::string>& fields, PriceEntry* entry)
{
    // The fields in order are model, the name for ink and media, the unit for media only, price
    // and day: 5 for media, 4 for ink, 3 for fee, hour and waste. The count is checked first, so
    // the indexes below stay in range.
    const size_t wanted = kind == PriceKind::Media ? 5 : kind == PriceKind::Ink ? 4 : 3;
    if (fields.size() != wanted)
        return PriceOf(kind) + " has " + std::to_string(wanted) + " fields separated by '|', not " +
               std::to_string(fields.size());
    entry->kind = kind;
    size_t i = 0;
    entry->model = ModelOf(fields[i++]);
    // i moves past a field only when the kind has it, so price and day land at i and i + 1 for
    // every kind.
    entry->name = NeedsName(kind) ? fields[i++] : std::string();
    entry->unit = MediaUnit::SquareMetre;
    if (kind == PriceKind::Media && !PriceList::ParseUnit(fields[i++], &entry->unit))
        return "unit \"" + fields[i - 1] + "\" is neither m2 nor m";
    if (!ParsePrice(fields[i], &entry->price))
        return "price \"" + fields[i] + "\" is not a number with at most 6 decimals";
    // The day is kept as text; Check then tests it along with the name and model rules.
    entry->validFrom = fields[i + 1];
    return PriceList::Check(*entry);
}

} // namespace

std::string PriceList::FileName()
{
    return "PriceList.txt";
}

std::string PriceList::PathIn(const std::string& installationFolder)
{
    return LineFile::SettingsPath(installationFolder, FileName());
}

const char* PriceList::KindText(PriceKind kind)
{
    switch (kind) {
    case PriceKind::Ink:
        return "ink";
    case PriceKind::Media:
        return "media";
    case PriceKind::JobFee:
        return "fee";
    case PriceKind::Hour:
        return "hour";
    case PriceKind::Waste:
        return "waste";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

bool PriceList::ParseKind(std::string_view text, PriceKind* kind)
{
    for (const PriceKind k :
         {PriceKind::Ink, PriceKind::Media, PriceKind::JobFee, PriceKind::Hour, PriceKind::Waste})
        if (text == KindText(k)) {
            *kind = k;
            return true;
        }
    return false;
}

const char* PriceList::UnitText(MediaUnit unit)
{
    // Every unit but LinearMetre is written "m2".
    return unit == MediaUnit::LinearMetre ? "m" : "m2";
}

bool PriceList::ParseUnit(std::string_view text, MediaUnit* unit)
{
    if (text == "m2") {
        *unit = MediaUnit::SquareMetre;
        return true;
    }
    if (text == "m") {
        *unit = MediaUnit::LinearMetre;
        return true;
    }
    return false;
}

bool PriceList::IsValidDate(std::string_view text)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // Length and dash positions are checked first so sscanf sees four, two and two characters; a
    // fourth conversion would mean text beyond the day. The digit loop then refuses what %d would
    // accept, such as a sign or a blank.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    const std::string copy(text);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return false;
    for (const size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The leap rule matters in this range only for 2000, a multiple of 400 and so leap:
    // "2000-02-29" passes, "2023-02-29" fails.
    if (y < 2000 || y > 2099 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string PriceList::Check(const PriceEntry& entry)
{
    if (!IsValidDate(entry.validFrom))
        return "date \"" + entry.validFrom + "\" is not a day written YYYY-MM-DD from 2000 to 2099";
    if (entry.price < 0)
        return "a price cannot be negative";
    if (NeedsName(entry.kind) && entry.name.empty())
        return PriceOf(entry.kind) + " needs a name";
    if (!NeedsName(entry.kind) && !entry.name.empty())
        return PriceOf(entry.kind) + " has no name";
    // A model of "*" cannot be held, since the file would read it back as every model.
    if (!LineFile::Writable(entry.model) || !LineFile::Writable(entry.name) || entry.model == kAllModels)
        return "a model or name holds '|', a line break or blanks at either end";
    return {};
}

// at follows each entry as it is checked, so on failure it names the failing one; first, when
// given, becomes the index of the earlier entry a duplicate repeats. The map's views point into
// entries, which the call does not change.
std::string PriceList::CheckList(const std::vector<PriceEntry>& entries, size_t* at, size_t* first)
{
    // A second price for the same thing on the same day would leave unclear which one holds.
    std::map<std::tuple<PriceKind, std::string_view, std::string_view, std::string_view>, size_t> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PriceEntry& entry = entries[i];
        *at = i;
        if (first)
            *first = i;
        if (std::string reason = Check(entry); !reason.empty())
            return reason;
        // The key is kind, model, name and day, not price or unit, so the same media priced per m2
        // and per m from one day is a duplicate.
        const auto [found, added] = seen.emplace(std::tuple(entry.kind, std::string_view(entry.model),
                                                            std::string_view(entry.name),
                                                            std::string_view(entry.validFrom)),
                                                 i);
        if (!added) {
            if (first)
                *first = found->second;
            return std::string("a second ") + KindText(entry.kind) + " price for the same " +
                   (NeedsName(entry.kind) ? "name and " : "") + "model from " + entry.validFrom;
        }
    }
    return {};
}

// Parse skips the comment lines, so FromText reads this text back as the same currency and entries
// in the same order.
std::string PriceList::ToText() const
{
    std::string text =
        "# Tallywick price list. One price per line; '#' starts a comment line. Fields are separated by "
        "'|';\n"
        "# a model of * stands for every model, and a model's own price wins over the * one. Each price "
        "holds\n"
        "# from its day (YYYY-MM-DD) until the next price for the same thing; a job is costed with the "
        "prices\n"
        "# of its start day.\n"
        "#   currency = <code> | <decimals 0 to 4>\n"
        "#   ink      = <model> | <ink as in the column heading> | <price per ml> | <from>\n"
        "#   media    = <model> | <media name> | m2 or m | <price per square metre or per metre> | <from>\n"
        "#   fee      = <model> | <price per job> | <from>\n"
        "#   hour     = <model> | <price per hour of print time> | <from>\n"
        "#   waste    = <model> | <percent added to ink and media> | <from>\n";
    text += "currency = " + currency.code + " | " + std::to_string(currency.decimals) + "\n";
    for (const PriceEntry& e : entries) {
        text += std::string(KindText(e.kind)) + " = " + ModelField(e.model);
        if (NeedsName(e.kind))
            text += " | " + e.name;
        if (e.kind == PriceKind::Media)
            text += std::string(" | ") + UnitText(e.unit);
        text += " | " + FormatPrice(e.price) + " | " + e.validFrom + "\n";
    }
    return text;
}

// Currency and entries change only once the whole text passes; any error leaves the list as it
// was. With no currency line the default Currency holds; a later currency line replaces an earlier
// one.
bool PriceList::FromText(const std::string& text, std::string* error)
{
    std::vector<FileLine> lines;
    if (!LineFile::Parse(text, &lines, error))
        return false;
    Currency newCurrency;
    std::vector<PriceEntry> newEntries;
    std::vector<int> lineOf; // per entry
    for (const FileLine& line : lines) {
        if (line.key == "currency") {
            int64_t decimals = -1;
            // Zero places means a decimals count written "2.0" is refused.
            if (line.fields.size() != 2 || !ParseDecimal(line.fields[1], 0, &decimals) || decimals < 0 ||
                decimals > 4) {
                *error = LineFile::At(line.number, "expected \"currency = <code> | <decimals 0 to 4>\"");
                return false;
            }
            newCurrency = {line.fields[0], static_cast<int>(decimals)};
            if (!IsValidCurrency(newCurrency)) {
                *error = LineFile::At(line.number, "currency code \"" + line.fields[0] + "\" is not valid");
                return false;
            }
            continue;
        }
        PriceKind kind;
        if (!ParseKind(line.key, &kind)) {
            *error = LineFile::At(line.number,
                                  "\"" + line.key + "\" is none of currency, ink, media, fee, hour, waste");
            return false;
        }
        PriceEntry entry;
        if (const std::string reason = FromFields(kind, line.fields, &entry); !reason.empty()) {
            *error = LineFile::At(line.number, reason);
            return false;
        }
        newEntries.push_back(std::move(entry));
        lineOf.push_back(line.number);
    }
    size_t at = 0;
    // lineOf pairs each entry with its line, so a list error points at the failing entry's line.
    if (const std::string reason = CheckList(newEntries, &at); !reason.empty()) {
        *error = LineFile::At(lineOf[at], reason);
        return false;
    }
    currency = newCurrency;
    entries = std::move(newEntries);
    return true;
}

bool PriceList::Load(const std::string& path, std::string* error)
{
    std::string text;
    std::string reason;
    // A missing file reads as an empty text, which parses to the default currency and no prices.
    if (!LineFile::Read(path, &text, &reason)) {
        *error = reason;
        return false;
    }
    if (!FromText(text, &reason)) {
        *error = path + ": " + reason;
        return false;
    }
    return true;
}

bool PriceList::Save(const std::string& path, std::string* error) const
{
    if (!IsValidCurrency(currency)) {
        *error = "the currency is not valid";
        return false;
    }
    // Nothing is written that Load would refuse.
    size_t at = 0;
    if (const std::string reason = CheckList(entries, &at); !reason.empty()) {
        *error = reason;
        return false;
    }
    return LineFile::Write(path, ToText(), error);
}

bool PriceList::ExportCsv(const std::string& path, std::string* error) const
{
    // Rows end in CRLF and each field is escaped by AppendField; the currency is not part of the
    // CSV.
    std::string text = std::string(kCsvHeader) + "\r\n";
    for (const PriceEntry& e : entries) {
        const std::string fields[] = {KindText(e.kind),
                                      ModelField(e.model),
                                      e.name,
                                      e.kind == PriceKind::Media ? UnitText(e.unit) : "",
                                      FormatPrice(e.price),
                                      e.validFrom};
        std::string line;
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i > 0)
                line += ',';
            store::CCSVFile::AppendField(line, fields[i]);
        }
        text += line + "\r\n";
    }
    return LineFile::Write(path, text, error);
}

bool PriceList::ImportCsv(const std::string& path, std::string* error)
{
    std::string text;
    std::vector<CsvRecord> records;
    std::string reason;
    if (!CsvRecords::ReadFile(path, &text, &reason) || !CsvRecords::Parse(text, &records, &reason)) {
        *error = reason;
        return false;
    }
    // Only the field count and the first heading are checked, so other heading texts pass.
    if (records.empty() || records[0].fields.size() != 6 || records[0].fields[0] != "kind") {
        *error = "line 1: expected the header \"" + std::string(kCsvHeader) + "\"";
        return false;
    }
    std::vector<PriceEntry> newEntries;
    std::vector<int> lineOf; // per entry
    for (size_t r = 1; r < records.size(); ++r) {
        CsvRecord record = records[r];
        // Fields as they were before the export marked those a spreadsheet would run.
        for (std::string& field : record.fields)
            field = std::string(store::CCSVFile::WithoutApostrophe(LineFile::Trim(field)));
        PriceKind kind;
        if (record.fields.size() != 6) {
            reason = "expected 6 fields, found " + std::to_string(record.fields.size());
        } else if (!ParseKind(LineFile::Trim(record.fields[0]), &kind)) {
            reason = "\"" + record.fields[0] + "\" is none of ink, media, fee, hour, waste";
        } else {
            // The same fields as a line of the file; the name and unit columns are empty where they do not
            // belong.
            std::vector<std::string> fields = {std::string(LineFile::Trim(record.fields[1]))};
            // An empty model cell counts as every model, as "*" does.
            if (fields[0].empty())
                fields[0] = kAllModels;
            if (NeedsName(kind))
                fields.emplace_back(LineFile::Trim(record.fields[2]));
            else if (!LineFile::Trim(record.fields[2]).empty())
                reason = PriceOf(kind) + " has no name";
            if (kind == PriceKind::Media)
                fields.emplace_back(LineFile::Trim(record.fields[3]));
            else if (!LineFile::Trim(record.fields[3]).empty())
                reason = "only a media price has a unit";
            fields.emplace_back(LineFile::Trim(record.fields[4]));
            fields.emplace_back(LineFile::Trim(record.fields[5]));
            PriceEntry entry;
            if (reason.empty())
                reason = FromFields(kind, fields, &entry);
            if (reason.empty()) {
                newEntries.push_back(std::move(entry));
                lineOf.push_back(record.line);
            }
        }
        if (!reason.empty()) {
            *error = LineFile::At(record.line, reason);
            return false;
        }
    }
    size_t at = 0;
    // reason is empty on arrival here, since any record with a reason has returned.
    if (reason = CheckList(newEntries, &at); !reason.empty()) {
        *error = LineFile::At(lineOf[at], reason);
        return false;
    }
    // The currency is left as it was; only the entries are replaced, and only after every record
    // and the whole list pass.
    entries = std::move(newEntries);
    return true;
}

} // namespace tallywick::accounting
