// Writing a table of texts.
#include "tools/tallyctl/OutputTable.h"

#include "store/CCSVFile.h"
#include "store/JsonText.h"

#include <algorithm>

namespace tallywick::tools
{

namespace
{

// Columns are as wide as their widest text in characters (UTF-8 continuation bytes take no room).
size_t Width(const std::string& text)
{
    // Counts every byte whose top two bits are not 10, so each UTF-8 character counts once:
    // "Größe" is 7 bytes but width 5. A wide or combining character still counts as one.
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

OutputTable::OutputTable(const std::vector<std::string>& headings)
{
    for (const std::string& heading : headings)
        m_columns.push_back({heading, Kind::Text});
}

void OutputTable::Write(std::ostream& out, OutputFormat format) const
{
    if (format == OutputFormat::Csv || format == OutputFormat::CsvRaw) {
        // The formula rule is picked once for the heading and every row: CsvRaw hands texts over
        // as they stand, Csv lets the builder mark those a spreadsheet would run.
        const auto formulas =
            format == OutputFormat::CsvRaw ? store::CCSVFile::Formulas::Raw : store::CCSVFile::Formulas::Neutralise;
        std::string line;
        store::CCSVFile heading(formulas);
        for (const Column& column : m_columns)
            heading.AddField(line, column.heading, static_cast<int>(m_columns.size()));
        out << line;
        for (const auto& row : m_rows) {
            // A new builder for each row, given that row's own cell count, as the heading line got
            // the column count.
            store::CCSVFile builder(formulas);
            for (const std::string& cell : row)
                builder.AddField(line, cell, static_cast<int>(row.size()));
            out << line;
        }
        return;
    }
    if (format == OutputFormat::Json) {
        out << "[";
        std::string object;
        for (size_t r = 0; r < m_rows.size(); ++r) {
            // Objects are separated by a comma and a line break and indented one space, so each
            // row stands on its own line; an empty table gives "[]".
            out << (r ? ",\n " : "\n ");
            object.clear();
            object += '{';
            // Only as many pairs as both the row and the headings have: cells past the last
            // heading are dropped, and a short row gives an object with fewer keys.
            for (size_t c = 0; c < m_columns.size() && c < m_rows[r].size(); ++c) {
                if (c)
                    object += ',';
                store::JsonText::AppendString(object, m_columns[c].heading);
                object += ':';
                // The column's kind, not the cell's text, picks the JSON type.
                if (m_columns[c].kind == Kind::Number)
                    store::JsonText::AppendNumber(object, m_rows[r][c]);
                else
                    store::JsonText::AppendString(object, m_rows[r][c]);
            }
            out << object << "}";
        }
        out << (m_rows.empty() ? "]\n" : "\n]\n");
        return;
    }
    std::vector<size_t> widths;
    std::vector<std::string> headings;
    for (const Column& column : m_columns) {
        widths.push_back(Width(column.heading));
        headings.push_back(column.heading);
    }
    // Widths start at the headings' widths and grow to the widest cell of each column.
    for (const auto& row : m_rows)
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
            text += cells[c];
            // The last cell is not padded, so no line ends in blanks; the others are followed by
            // their column's width less their own plus two blanks: "abc" in a column 7 wide gets
            // 6.
            if (c + 1 < cells.size())
                text += std::string(widths[c] - Width(cells[c]) + 2, ' ');
        }
        out << text << "\n";
    };
    line(headings);
    for (const auto& row : m_rows)
        line(row);
}

} // namespace tallywick::tools
