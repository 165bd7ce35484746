// Writing a table of texts.
#include "tools/tallyctl/OutputTable.h"

#include "store/CCSVFile.h"
#include "store/JobLogExport.h"

#include <algorithm>
#include <cstdlib>

namespace tallywick::tools
{

namespace
{

// Columns are as wide as their widest text in characters (UTF-8 continuation bytes take no room).
size_t Width(const std::string& text)
{
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A number as JSON writes it: no leading zeros (a serial number "0012" stays a text), no bare point.
bool IsNumber(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("-0123456789.") != std::string::npos)
        return false;
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (text.size() > digits + 1 && text[digits] == '0' && text[digits + 1] != '.')
        return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end && *end == '\0' && text != "-" && text.front() != '.' && text.back() != '.';
}

} // namespace

void OutputTable::Write(std::ostream& out, OutputFormat format) const
{
    if (format == OutputFormat::Csv) {
        std::string line;
        store::CCSVFile heading;
        for (const std::string& h : m_headings)
            heading.AddField(line, h, static_cast<int>(m_headings.size()));
        out << line;
        for (const auto& row : m_rows) {
            store::CCSVFile builder;
            for (const std::string& cell : row)
                builder.AddField(line, cell, static_cast<int>(row.size()));
            out << line;
        }
        return;
    }
    if (format == OutputFormat::Json) {
        out << "[";
        for (size_t r = 0; r < m_rows.size(); ++r) {
            out << (r ? ",\n " : "\n ");
            std::string object = "{";
            for (size_t c = 0; c < m_headings.size() && c < m_rows[r].size(); ++c) {
                std::string pair;
                store::JobLogExport::AppendJsonRow(pair, {m_headings[c]}, {m_rows[r][c]});
                // {"key":"value"} without its braces, the value unquoted when it is a number.
                pair = pair.substr(1, pair.size() - 2);
                if (IsNumber(m_rows[r][c]))
                    pair = pair.substr(0, pair.size() - m_rows[r][c].size() - 2) + m_rows[r][c];
                object += (c ? "," : "") + pair;
            }
            out << object << "}";
        }
        out << (m_rows.empty() ? "]\n" : "\n]\n");
        return;
    }
    std::vector<size_t> widths;
    for (const std::string& h : m_headings)
        widths.push_back(Width(h));
    for (const auto& row : m_rows)
        for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], Width(row[c]));
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text;
        for (size_t c = 0; c < cells.size() && c < widths.size(); ++c) {
            text += cells[c];
            if (c + 1 < cells.size())
                text += std::string(widths[c] - Width(cells[c]) + 2, ' ');
        }
        out << text << "\n";
    };
    line(m_headings);
    for (const auto& row : m_rows)
        line(row);
}

} // namespace tallywick::tools
