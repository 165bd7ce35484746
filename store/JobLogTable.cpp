// Loading a job log list.
#include "store/JobLogTable.h"

#include "store/CMainMDBFileAccess.h"
#include "store/JobLogSetup.h"
#include "store/SizeConversion.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <unordered_set>

namespace tallywick::store
{

void JobLogTable::Clear()
{
    m_headings.clear();
    m_columns = 0;
    m_rows = 0;
    m_chunks.clear();
    // Also gives the chunk list's memory back, not just its entries.
    m_chunks.shrink_to_fit();
    m_textBytes = 0;
    m_englishDates.clear();
    m_lastRowId = 0;
}

void JobLogTable::AppendRows(const JobLogTable& rows)
{
    // Rows are laid out by column count only, so a table with another column count would misalign
    // every cell.
    if (rows.m_columns != m_columns)
        return;
    // A table whose load found no log yet has not learnt which columns hold English dates.
    if (m_englishDates.size() != rows.m_englishDates.size())
        m_englishDates = rows.m_englishDates;
    std::vector<std::string_view> cells(m_columns);
    for (long row = 0; row < rows.RowCount(); ++row) {
        for (size_t c = 0; c < m_columns; ++c)
            cells[c] = rows.Cell(row, static_cast<int>(c));
        // Row r lives in chunk r >> 10 at slot r & 1023; when m_rows reaches 1024 with one chunk
        // held, 1024 >> 10 equals 1 and a second chunk starts.
        if (m_chunks.size() == static_cast<size_t>(m_rows) >> kChunkShift)
            StartChunk(cells, false);
        Chunk& chunk = m_chunks.back();
        const size_t before = chunk.text.size();
        for (const std::string_view& cell : cells) {
            chunk.text.append(cell);
            // Ends are offsets into the chunk's own text, so Cell finds a cell between the
            // previous end and its own.
            chunk.ends.push_back(static_cast<uint32_t>(chunk.text.size()));
        }
        m_textBytes += chunk.text.size() - before;
        ++m_rows;
    }
}

void JobLogTable::StartChunk(const std::vector<std::string_view>& row, bool oneRow)
{
    size_t room = 0;
    if (!m_chunks.empty()) {
        room = m_chunks.back().text.size();
    } else if (!oneRow) {
        for (const std::string_view& cell : row)
            room += cell.size();
        // For a first row of 40 bytes over 10 columns this reserves (40 + 10 + 10) * 1024 = 61440
        // bytes, plus a sixteenth: 65280.
        room = (room + room / 4 + m_columns) * kChunkRows;
    }
    m_chunks.emplace_back();
    Chunk& chunk = m_chunks.back();
    // A one-row table reuses its single chunk, so it needs ends for one row only.
    chunk.ends.reserve(oneRow ? m_columns : kChunkRows * m_columns);
    chunk.text.reserve(room + room / 16);
}

std::string JobLogTable::ReorderDateForEnglish(std::string_view text)
{
    std::string out;
    AppendDateForEnglish(out, text);
    return out;
}

void JobLogTable::AppendDateForEnglish(std::string& out, std::string_view text)
{
    const size_t at = out.size();
    out.append(text);
    // Texts shorter than eight characters are left as copied; the separators at 2 and 5 and
    // everything after 8 stay in place.
    if (text.size() < 8)
        return;
    // "24/03/05 10:00" becomes "03/05/24 10:00": groups 3-4 and 6-7 move forward and 0-1 goes
    // last.
    out[at + 0] = text[3];
    out[at + 1] = text[4];
    out[at + 3] = text[6];
    out[at + 4] = text[7];
    out[at + 6] = text[0];
    out[at + 7] = text[1];
}

JobLogLoad JobLogTable::Load(const std::string& model, const std::string& serial, const JobLogQuery& query,
                             const Options& options)
{
    // Every result, failures included, starts from an emptied table whose headings are the
    // query's.
    Clear();
    m_headings = query.Headings();
    m_columns = m_headings.size();
    CMainMDBFileAccess database(model, serial);
    database.SetPrinter(query.Printer());
    if (!database.LogExists())
        return JobLogLoad::NoFile;
    if (database.OpenDatabase(true) != 1)
        return JobLogLoad::OpenFailed;

    std::vector<std::string> names;
    if (database.ForEachRow(
            "SELECT * FROM JobLog LIMIT 0", [](const auto&) { return true; }, &names) < 0)
        return JobLogLoad::QueryFailed;
    const std::unordered_set<std::string> present(names.begin(), names.end());
    for (const std::string& required : query.RequiredColumns())
        if (!present.count(required))
            return JobLogLoad::Mismatch;

    // The bound is read on the same connection just before the rows; the rows stored after it are left to
    // the next read of the rows above it.
    JobLogQuery bounded = query;
    if (options.upToLastRow) {
        // Stays -1 if the callback never runs, which counts as a failed query; an empty log's NULL
        // maximum reads as 0.
        long long last = -1;
        if (database.ForEachRow("SELECT max(rowid) FROM JobLog",
                                [&](const std::vector<std::string_view>& cells) {
                                    last = cells.empty() ? 0 : std::atoll(std::string(cells[0]).c_str());
                                    // Only the one row is needed.
                                    return false;
                                }) < 0 ||
            last < 0)
            return JobLogLoad::QueryFailed;
        m_lastRowId = last;
        bounded.SetRowIdRange(query.RowsAfter(), last);
    }

    const std::string inchUnit = query.Unit() == 1 ? JobLogSetup::Text(30051) : std::string();
    std::vector<int> ids;
    for (const JobLogColumn& c : query.Columns())
        ids.push_back(c.id);
    m_englishDates.assign(ids.size(), false);
    for (size_t c = 0; c < ids.size(); ++c)
        m_englishDates[c] = options.englishDates && (ids[c] == 9 || ids[c] == 10);
    const JobLogComputedColumns* computed = query.Computed();
    // The computed columns' stored fields are gathered per row only when a computed column is
    // shown.
    const bool anyComputed = computed && std::any_of(ids.begin(), ids.end(), [](int id) {
                                 return JobLogComputedColumns::IsComputed(id);
                             });
    std::vector<std::string_view> computedSources(query.ComputedSources().size());
    bool cancelled = false;
    bool tooLong = false;
    long rows = 0;
    const long step = options.progressStep > 0 ? options.progressStep : 1000;
    const long read = database.ForEachRow(bounded.Sql(database.OnServer()), [&](const std::vector<std::string_view>& cells) {
        if (m_chunks.size() == static_cast<size_t>(m_rows) >> kChunkShift)
            StartChunk(cells, static_cast<bool>(options.eachRow));
        Chunk& chunk = m_chunks.back();
        std::string& text = chunk.text;
        std::vector<uint32_t>& ends = chunk.ends;
        const size_t before = text.size();
        if (anyComputed)
            for (size_t i = 0; i < computedSources.size(); ++i)
                computedSources[i] = cells[static_cast<size_t>(query.ComputedSources()[i])];
        for (size_t c = 0; c < m_columns; ++c) {
            const int id = ids[c];
            // Without a computed object the cell is empty but still gets an end, so the row keeps
            // m_columns cells.
            if (JobLogComputedColumns::IsComputed(id)) {
                // Worked out from the stored fields, never from the shown (converted) texts.
                if (computed)
                    computed->AppendText(text, id, computedSources);
                ends.push_back(static_cast<uint32_t>(text.size()));
                continue;
            }
            const std::string_view source = cells[static_cast<size_t>(query.SourceOf(c))];
            // In feet mode sizes are converted even when timeText is set; only identifiers 9 and
            // 10 go to timeText or the English reordering.
            if (query.Unit() == 1 && (id == 16 || id == 17))
                text += SizeConversion::ConvertSize(source, id, inchUnit);
            else if (options.timeText && (id == 9 || id == 10)) {
                if (!options.timeText(text, source))
                    text.append(source);
            } else if (options.englishDates && (id == 9 || id == 10))
                AppendDateForEnglish(text, source);
            else
                text.append(source);
            ends.push_back(static_cast<uint32_t>(text.size()));
        }
        m_textBytes += text.size() - before;
        // Keeps every uint32_t end within range; the row that crosses it is not counted and the
        // load fails.
        if (m_textBytes >= 0xFFFF0000u) {
            tooLong = true;
            return false;
        }
        ++m_rows;
        ++rows;
        if (options.eachRow) {
            const bool more = options.eachRow(*this);
            // After the callback the chunk is emptied and m_rows is 0, so 0 >> 10 differs from the
            // one chunk held and the next row reuses it as row 0.
            text.clear();
            ends.clear();
            m_rows = 0;
            m_textBytes = 0;
            if (!more) {
                cancelled = true;
                return false;
            }
        }
        // With step 1000 progress is called at 1000, 2000 and so on rows, not after a last partial
        // batch.
        if (options.progress && rows % step == 0 && !options.progress(rows)) {
            cancelled = true;
            return false;
        }
        return true;
    });
    if (cancelled) {
        // Headings survive the cancel; rows, date flags and the last row id are cleared.
        const auto headings = m_headings;
        Clear();
        m_headings = headings;
        m_columns = m_headings.size();
        return JobLogLoad::Cancelled;
    }
    if (read < 0 || tooLong) {
        // Only the rows go; headings, date flags and the last row id stay.
        m_chunks.clear();
        m_rows = 0;
        m_textBytes = 0;
        return JobLogLoad::QueryFailed;
    }
    return JobLogLoad::Loaded;
}

int JobLogTable::CompareRows(long a, long b, int column) const
{
    if (IsEnglishDateColumn(column))
        return CompareValues(DateSortKey(Cell(a, column)), DateSortKey(Cell(b, column)));
    return CompareValues(Cell(a, column), Cell(b, column));
}

std::vector<long> JobLogTable::SortedOrder(int column, bool ascending) const
{
    std::vector<long> order(static_cast<size_t>(RowCount()));
    std::iota(order.begin(), order.end(), 0L);
    // A column out of range gives the rows in their held order.
    if (column < 0 || column >= ColumnCount())
        return order;
    if (IsEnglishDateColumn(column)) {
        // Each key is built once per row rather than at every comparison.
        std::vector<std::string> keys(order.size());
        for (size_t row = 0; row < keys.size(); ++row)
            keys[row] = DateSortKey(Cell(static_cast<long>(row), column));
        std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
            const int r = CompareValues(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
            return ascending ? r < 0 : r > 0;
        });
        return order;
    }
    std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
        const int r = CompareValues(Cell(a, column), Cell(b, column));
        return ascending ? r < 0 : r > 0;
    });
    return order;
}

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number that starts at text[i] (digits, then a point and digits when present); i moves past it.
struct Number {
    std::string_view whole; // without leading zeros
    std::string_view fraction;
};

Number ReadNumber(std::string_view text, size_t& i)
{
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    Number number{text.substr(start, i - start), {}};
    // "007.50" reads as whole "7" and fraction "5"; "000" keeps a single "0".
    while (number.whole.size() > 1 && number.whole.front() == '0')
        number.whole.remove_prefix(1);
    // A point counts only when a digit follows, so in "5." the point is compared as ordinary text.
    if (i + 1 < text.size() && text[i] == '.' && IsDigit(text[i + 1])) {
        const size_t from = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        number.fraction = text.substr(from, i - from);
        // Trailing zeros go so that 0.50 and 0.5 have the same fraction, and byte order of
        // fractions is then numeric order: "25" before "5" is 0.25 before 0.5.
        while (!number.fraction.empty() && number.fraction.back() == '0')
            number.fraction.remove_suffix(1);
    }
    return number;
}

// Exact for any length: more whole digits is larger, then digit by digit, then the fractions.
int CompareNumbers(const Number& a, const Number& b)
{
    if (a.whole.size() != b.whole.size())
        return a.whole.size() < b.whole.size() ? -1 : 1;
    if (const int r = a.whole.compare(b.whole))
        return r;
    return a.fraction.compare(b.fraction);
}

} // namespace

int JobLogTable::CompareValues(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // "2.5 ml" against "12 ml": whole parts "2" and "12" differ in length, so the first is
        // smaller.
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const Number x = ReadNumber(a, i);
            const Number y = ReadNumber(b, j);
            if (const int r = CompareNumbers(x, y))
                return r < 0 ? -1 : 1;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is a prefix of the other by value, the shorter comes first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // Equal by value ("007" and "7"): byte-wise, so the order is total.
    const int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

std::string JobLogTable::DateSortKey(std::string_view text)
{
    // mm/dd/yy at the start, as ReorderDateForEnglish writes it.
    if (text.size() < 8 || text[2] != '/' || text[5] != '/')
        return std::string(text);
    std::string key;
    key.reserve(text.size());
    key.append(text.substr(6, 2)).append("/").append(text.substr(0, 2)).append("/").append(text.substr(3, 2));
    key.append(text.substr(8));
    return key;
}

} // namespace tallywick::store
