// A job log list as a front end shows it: the headings and every row's texts, read in one pass through the
// store, with paper sizes converted in feet mode and dates reordered for English. The job log viewer's model
// and the command line both hold their rows here, so both show and export the same texts.
#pragma once

#include "store/JobLogQuery.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::store
{

enum class JobLogLoad {
    Loaded,      // the rows are in (possibly none)
    NoFile,      // the printer has no job log yet: no rows, and nothing wrong
    OpenFailed,  // the log exists but cannot be opened (logged and counted by the store)
    Mismatch,    // the table's columns do not match the plug-in's column list
    QueryFailed, // the query failed (logged and counted by the store)
    Cancelled,   // progress asked to stop; the rows read so far are dropped
};

class JobLogTable
{
public:
    struct Options {
        bool englishDates = false;
        // When set, writes each start and end time (identifiers 9 and 10) in place of the stored text and the
        // English reordering; answers false to keep the stored text.
        std::function<bool(std::string& out, std::string_view stored)> timeText;
        // Called after every progressStep rows with the number of rows in so far; false cancels the load.
        // The rows in so far can be read meanwhile (a viewer may show them).
        std::function<bool(long rows)> progress;
        long progressStep = 1000;
        // When set, the table holds one row at a time: called with the table holding just the row read (row
        // 0), which is dropped afterwards, so that a log of any size takes the memory of one row (an export
        // in the query's order). False cancels.
        std::function<bool(const JobLogTable& table)> eachRow;
        // When set, the rows read are those up to the log's highest row id as the load begins (LastRowId),
        // so that a later read of the rows above it (JobLogQuery::SetRowIdRange) gives each job stored
        // meanwhile exactly once.
        bool upToLastRow = false;
    };

    // Opens the log of model and serial read-only, checks its columns against the printer's column list and
    // reads the query's rows. Replaces what the table held.
    JobLogLoad Load(const std::string& model, const std::string& serial, const JobLogQuery& query,
                    const Options& options);
    void Clear();
    // Adds the rows of a table loaded with the same query (a viewer's new jobs) after the rows held.
    // Nothing is added when the tables have different columns.
    void AppendRows(const JobLogTable& rows);

    // With Options::upToLastRow: the log's highest row id when the load began (0 for an empty log or none).
    long long LastRowId() const { return m_lastRowId; }
    const std::vector<std::string>& Headings() const { return m_headings; }
    long RowCount() const { return m_rows; }
    int ColumnCount() const { return static_cast<int>(m_columns); }
    std::string_view Cell(long row, int column) const
    {
        const Chunk& chunk = m_chunks[static_cast<size_t>(row) >> kChunkShift];
        const size_t i =
            (static_cast<size_t>(row) & (kChunkRows - 1)) * m_columns + static_cast<size_t>(column);
        const size_t begin = i == 0 ? 0 : chunk.ends[i - 1];
        return std::string_view(chunk.text).substr(begin, chunk.ends[i] - begin);
    }
    // Row indexes sorted by the values of one column (CompareValues; English dates as the dates they are);
    // equal values keep their order.
    std::vector<long> SortedOrder(int column, bool ascending) const;
    // Orders two cell texts by what they say: runs of digits (with a decimal part) compare as numbers, the
    // rest byte-wise, so that 9 comes before 10, 2.5 ml before 12 ml and "24/03/05" before "24/11/01".
    // Negative below 0, 0 for equal values, positive above.
    static int CompareValues(std::string_view a, std::string_view b);
    // Two rows ordered by one column as SortedOrder orders them.
    int CompareRows(long a, long b, int column) const;
    // An English date "mm/dd/yy ..." as "yy/mm/dd ...", which sorts as the date; other texts unchanged.
    static std::string DateSortKey(std::string_view englishText);

    // "yy/mm/dd ..." shown as "mm/dd/yy ...": the three two-digit groups of the date moved, the rest kept.
    // Texts shorter than a date are left as they are.
    static std::string ReorderDateForEnglish(std::string_view text);
    static void AppendDateForEnglish(std::string& out, std::string_view text);

private:
    std::vector<std::string> m_headings;
    // The rows are kept in chunks of kChunkRows rows, each with its own text, so that a growing table never
    // copies the rows it already holds: the rows come from a forward-only read that cannot say beforehand
    // how many there will be, and one text grown by doubling spent more time copying and touching new memory
    // than reading the log, and held up to twice the memory while it grew.
    static constexpr size_t kChunkShift = 10;
    static constexpr size_t kChunkRows = size_t{1} << kChunkShift;
    struct Chunk {
        std::string text; // every cell's text of the chunk's rows, one after another
        // Where each cell ends in text, row by row.
        std::vector<uint32_t> ends;
    };
    // Starts the chunk for the next row, its room judged by the chunk before it or, for the first, by the
    // row's cells, so that its text is seldom copied as it fills. A table that holds one row at a time
    // (oneRow) keeps its one chunk and needs only a row's room.
    void StartChunk(const std::vector<std::string_view>& row, bool oneRow);
    bool IsEnglishDateColumn(int column) const
    {
        return static_cast<size_t>(column) < m_englishDates.size() &&
               m_englishDates[static_cast<size_t>(column)];
    }

    size_t m_columns = 0;
    long m_rows = 0;
    std::vector<Chunk> m_chunks;
    // All text held, for the bound of 4 GB a list never comes near: the load stops before it (QueryFailed).
    size_t m_textBytes = 0;
    // Per column: its dates were reordered for English (they sort by DateSortKey).
    std::vector<bool> m_englishDates;
    long long m_lastRowId = 0;
};

} // namespace tallywick::store
