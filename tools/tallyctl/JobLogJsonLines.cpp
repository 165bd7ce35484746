// Typed JSON lines of a job log.
#include "tools/tallyctl/JobLogJsonLines.h"

#include "accounting/CivilDays.h"
#include "accounting/LocalClock.h"
#include "store/JobLogColumnText.h"
#include "store/JobLogLayout.h"
#include "store/JobLogSetup.h"
#include "store/JsonText.h"

#include <algorithm>
#include <charconv>

namespace tallywick::tools
{

namespace
{

// The indexes of m_at for the job number and the media code; the plug-in's own column ids 1 to 18
// index it too.
constexpr int kJobNumber = 0;
constexpr int kMediaCode = 19;

// Reads exactly count decimal digits from position at; false on a non-digit or on running past the
// end, with *value left at the partial result; a count of 0 gives true and 0.
bool Digits(std::string_view text, size_t at, size_t count, int* value)
{
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

// The number at the start of text ("1.93ml", "610 x 1000 mm" gives 610), as JSON writes it; empty when none.
std::string_view LeadingNumber(std::string_view text)
{
    // Only digits and dots are scanned, so a sign or an exponent ends the number; the run is kept
    // only when JsonText::IsNumber accepts it, and "**" gives empty.
    size_t end = 0;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
        ++end;
    const std::string_view number = text.substr(0, end);
    return store::JsonText::IsNumber(number) ? number : std::string_view();
}

void AppendKey(std::string& out, std::string_view key)
{
    out += ",\"";
    out += key;
    out += "\":";
}

// Two digits of a value below 100.
void AppendTwoDigits(std::string& out, int64_t value)
{
    // Only for 0 to 99: the offset's hours and minutes.
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

// A whole number in decimal, as std::to_string writes it (a line is written a million times: no stream, no
// format parsing).
void AppendInteger(std::string& out, int64_t value)
{
    // An int64_t needs at most 20 characters with its sign, so to_chars always fits in 24.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

// A run of at most 18 digits as its value.
int64_t DigitsValue(std::string_view digits)
{
    // No overflow check: the caller passes fewer than ten digits each, so the product of two stays
    // below 10^18.
    int64_t value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

JobLogJsonLines::JobLogJsonLines(const store::JobLogPrinter& printer, std::string printerName,
                                 std::string model, std::string serial)
{
    // -1 marks an id without a column; cell() then gives nullopt and the key is written as null.
    std::fill(std::begin(m_at), std::end(m_at), -1);
    const auto add = [&](int id, std::string name) {
        // The position in m_columns is the position in the SELECT list, and so the index of that
        // value in each row's cells.
        m_at[id] = static_cast<int>(m_columns.size());
        m_columns.push_back(std::move(name));
    };
    add(kJobNumber, store::JobLogSetup::Text(100001));
    // At most kMaxColumns ids are read, whatever columnCount says.
    const int count = std::min(printer.columnCount, store::JobLogPrinter::kMaxColumns);
    for (int i = 0; i < count; ++i) {
        const int id = printer.columnIds[i];
        // Only ids 1 to 18 other than 7 become columns, each once, since the m_at check drops
        // repeats; the title is text 50008 + id, so id 9 gives 50017 and id 10 gives 50018, the
        // same columns as m_startColumn and m_endColumn.
        if (id >= 1 && id <= 18 && id != 7 && m_at[id] < 0)
            add(id, store::JobLogSetup::Text(50008 + id));
    }
    m_inks = store::JobLogLayout::InkCount(printer);
    m_firstInk = static_cast<int>(m_columns.size());
    // Ink columns have no m_at slot: AppendLine reaches them at m_firstInk + k, and their JSON
    // keys are quoted once here rather than on every line.
    for (int k = 0; k < m_inks; ++k) {
        m_columns.push_back(store::JobLogColumnText::GetInkColumnTitle(printer, k));
        m_inkKeys.emplace_back();
        store::JsonText::AppendString(m_inkKeys.back(), m_columns.back());
    }
    add(kMediaCode, store::JobLogSetup::Text(100000));
    m_startColumn = store::JobLogSetup::Text(50017);
    m_endColumn = store::JobLogSetup::Text(50018);

    // The object's opening members, shared by every line; each member AppendLine adds after them
    // begins with a comma.
    m_prefix = "{\"printer\":";
    store::JsonText::AppendString(m_prefix, printerName);
    m_prefix += ",\"model\":";
    store::JsonText::AppendString(m_prefix, model);
    m_prefix += ",\"serial\":";
    store::JsonText::AppendString(m_prefix, serial);
}

std::string JobLogJsonLines::Sql(const std::optional<store::JobLogDateRange>& range, bool server) const
{
    std::string sql = "SELECT ";
    for (size_t i = 0; i < m_columns.size(); ++i)
        sql += (i ? ", [" : "[") + m_columns[i] + "]";
    sql += " FROM JobLog";
    // A date range filters on the end column; both orderings put the newest jobs first.
    if (range)
        sql += " " + (server ? range->ServerWhereClause(m_endColumn) : range->WhereClause(m_endColumn));
    if (server)
        return sql + " ORDER BY tallywick_start DESC, rowid DESC";
    return sql + " ORDER BY [" + m_startColumn + "] DESC";
}

bool JobLogJsonLines::ParseStoredTime(std::string_view stored, int64_t* wall)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Stored times are "yy/mm/dd hh:mm:ss", 17 characters, with the year read as 20yy; each field
    // is range-checked, days only to 1-31 for every month.
    if (stored.size() != 17 || stored[2] != '/' || stored[5] != '/' || stored[8] != ' ' ||
        stored[11] != ':' || stored[14] != ':' || !Digits(stored, 0, 2, &y) || !Digits(stored, 3, 2, &mo) ||
        !Digits(stored, 6, 2, &d) || !Digits(stored, 9, 2, &h) || !Digits(stored, 12, 2, &mi) ||
        !Digits(stored, 15, 2, &s) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    *wall = static_cast<int64_t>(accounting::DaysFromCivil(2000 + y, mo, d)) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

bool JobLogJsonLines::AppendIsoTime(std::string& out, std::string_view stored)
{
    int64_t wall = 0;
    if (!ParseStoredTime(stored, &wall))
        return false;
    // The local offset in force at that wall time; its sign is written apart, and its seconds
    // below a minute are dropped: -19800 gives "-05:30".
    const int64_t offset = accounting::LocalClock::Offset(wall);
    const int64_t magnitude = offset < 0 ? -offset : offset;
    // "20yy-mm-ddThh:mm:ss+hh:mm": the stored digits as they are, then the offset.
    out += "20";
    out.append(stored, 0, 2);
    out += '-';
    out.append(stored, 3, 2);
    out += '-';
    out.append(stored, 6, 2);
    out += 'T';
    out.append(stored, 9, 8);
    out += offset < 0 ? '-' : '+';
    // An offset of 100 hours or more cannot fit in two digits, so the hours are written in full.
    if (magnitude / 3600 < 100)
        AppendTwoDigits(out, magnitude / 3600);
    else
        AppendInteger(out, magnitude / 3600);
    out += ':';
    AppendTwoDigits(out, magnitude / 60 % 60);
    return true;
}

void JobLogJsonLines::AppendLine(std::string& out, const std::vector<std::string_view>& cells) const
{
    const auto cell = [&](int id) -> std::optional<std::string_view> {
        // nullopt for an id without a column and for a row with fewer cells than the column list.
        if (m_at[id] < 0 || static_cast<size_t>(m_at[id]) >= cells.size())
            return std::nullopt;
        return cells[static_cast<size_t>(m_at[id])];
    };
    const auto text = [&](std::string_view key, int id) {
        AppendKey(out, key);
        if (const auto value = cell(id))
            store::JsonText::AppendString(out, *value);
        else
            out += "null";
    };
    const auto number = [&](std::string_view key, std::optional<std::string_view> value) {
        AppendKey(out, key);
        store::JsonText::AppendNumber(out, value ? LeadingNumber(*value) : std::string_view());
    };
    // The opening quote goes first; AppendIsoTime writes nothing when the time cannot be parsed,
    // so on failure the quote is still last and is replaced by null.
    const auto time = [&](std::string_view key, int id) {
        AppendKey(out, key);
        const auto value = cell(id);
        out += '"';
        if (value && AppendIsoTime(out, *value))
            out += '"';
        else
            out.replace(out.size() - 1, 1, "null");
    };

    out += m_prefix;
    number("job", cell(kJobNumber));
    text("document", 1);
    text("user", 2);
    text("computer", 3);
    text("result", 4);
    text("job_state", 5);
    text("print_mode", 6);
    out += ",\"ink_ml\":{";
    for (int k = 0; k < m_inks; ++k) {
        if (k)
            out += ',';
        out += m_inkKeys[static_cast<size_t>(k)];
        out += ':';
        // LeadingNumber gives an empty view for a cell that does not start with a number, such as
        // asterisks.
        store::JsonText::AppendNumber(out, LeadingNumber(cells[static_cast<size_t>(m_firstInk + k)]));
    }
    out += "},\"ink_flagged\":{";
    for (int k = 0; k < m_inks; ++k) {
        if (k)
            out += ',';
        out += m_inkKeys[static_cast<size_t>(k)];
        // The printer writes a flagged amount as asterisks instead of a number.
        out += cells[static_cast<size_t>(m_firstInk + k)].find('*') != std::string_view::npos ? ":true"
                                                                                              : ":false";
    }
    out += '}';
    number("total_ink_ml", cell(8));
    time("start", 9);
    time("end", 10);

    // Between the instants the readings stand for, as costs count it; the printer's own figure when the times
    // cannot be read.
    AppendKey(out, "print_seconds");
    int64_t start = 0, end = 0;
    const auto startText = cell(9), endText = cell(10), stored = cell(11);
    int64_t seconds = -1;
    // A span from LocalClock between the parsed start and end is preferred; when either time is
    // unreadable or the span is negative, the stored duration is used.
    if (startText && endText && ParseStoredTime(*startText, &start) && ParseStoredTime(*endText, &end))
        seconds = accounting::LocalClock::Span(start, end);
    int h = 0, m = 0, s = 0;
    // The stored duration as "h...:mm:ss" with at least two hour digits: "123:04:05" gives
    // 123*3600 + 4*60 + 5 = 443045.
    if (seconds < 0 && stored && stored->size() >= 8 && (*stored)[stored->size() - 6] == ':' &&
        Digits(*stored, stored->size() - 5, 2, &m) && Digits(*stored, stored->size() - 2, 2, &s) &&
        Digits(*stored, 0, stored->size() - 6, &h))
        seconds = h * 3600L + m * 60L + s;
    if (seconds >= 0)
        AppendInteger(out, seconds);
    else
        out += "null";

    number("copies", cell(13));
    text("paper_form", 12);
    text("media", 14);
    text("paper_source", 15);
    // "length x width unit", the length first; the area of one copy from them, as the totals count it.
    const auto size = cell(16);
    // Without " x ", both sizes and the area are null; "610 x 1000 mm" gives a length of 610, a
    // width of 1000 and an area of 610000.
    const size_t cross = size ? size->find(" x ") : std::string_view::npos;
    const std::string_view length =
        cross != std::string_view::npos ? LeadingNumber(*size) : std::string_view();
    const std::string_view width =
        cross != std::string_view::npos ? LeadingNumber(size->substr(cross + 3)) : std::string_view();
    number("paper_length_mm", length);
    number("paper_width_mm", width);
    AppendKey(out, "paper_area_mm2");
    // The area is written only for two whole numbers; "610.5 x 1000 mm" still gives both sizes,
    // but a null area.
    const bool whole = !length.empty() && !width.empty() && length.find('.') == std::string_view::npos &&
                       width.find('.') == std::string_view::npos && length.size() < 10 && width.size() < 10;
    if (whole) // digits only (LeadingNumber), fewer than ten each: the product fits
        AppendInteger(out, DigitsValue(length) * DigitsValue(width));
    else
        out += "null";
    text("paper_size_name", 18);
    text("media_code", kMediaCode);
    // One object per line, each ended by a newline.
    out += "}\n";
}

} // namespace tallywick::tools
