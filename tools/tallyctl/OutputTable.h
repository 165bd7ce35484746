// A small table of texts printed the way the command line's user asked: aligned columns for a terminal, CSV
// (the job log export's own field rules) or JSON (one array of objects; cells that are plain numbers are
// written as numbers).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tallywick::tools
{

enum class OutputFormat { Table, Csv, Json };

class OutputTable
{
public:
    explicit OutputTable(std::vector<std::string> headings) : m_headings(std::move(headings)) {}
    void AddRow(std::vector<std::string> cells) { m_rows.push_back(std::move(cells)); }
    void Write(std::ostream& out, OutputFormat format) const;

private:
    std::vector<std::string> m_headings;
    std::vector<std::vector<std::string>> m_rows;
};

} // namespace tallywick::tools
