// A small table of texts printed the way the command line's user asked: aligned columns for a terminal, CSV
// (the job log export's own field rules: texts a spreadsheet would run as formulas are marked unless CsvRaw)
// or JSON (one array of objects; each column has one JSON type: a text column is always a string, a number
// column a number, or null where its cell is empty).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tallywick::tools
{

enum class OutputFormat { Table, Csv, CsvRaw, Json };

class OutputTable
{
public:
    enum class Kind { Text, Number };
    struct Column {
        std::string heading;
        Kind kind = Kind::Text;
    };

    // Every column a text.
    explicit OutputTable(const std::vector<std::string>& headings);
    explicit OutputTable(std::vector<Column> columns) : m_columns(std::move(columns)) {}
    void AddRow(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }
    void Write(std::ostream& out, OutputFormat format) const;

private:
    std::vector<Column> m_columns;
    std::vector<std::vector<std::string>> m_rows;
};

} // namespace tallywick::tools
