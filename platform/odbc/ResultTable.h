// A query's whole result read at execute time, so that the cursor can move freely (a static cursor) and the
// database is no longer held once the query has run.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::platform::odbc {

struct ResultColumn {
    std::string name;
    std::string declaredType; // as written in CREATE TABLE, empty for expressions
};

class ResultTable {
public:
    void Clear();
    // Takes the column names and types from a prepared statement.
    void SetColumns(sqlite3_stmt* statement);
    // Appends the statement's current row.
    void AppendRow(sqlite3_stmt* statement);

    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    long RowCount() const { return m_rows; }
    const ResultColumn& Column(int index) const { return m_columns[static_cast<size_t>(index)]; }
    bool IsNull(long row, int column) const { return m_null[Cell(row, column)]; }
    std::string_view Text(long row, int column) const;

private:
    size_t Cell(long row, int column) const
    {
        return static_cast<size_t>(row) * m_columns.size() + static_cast<size_t>(column);
    }

    std::vector<ResultColumn> m_columns;
    long m_rows = 0;
    std::string m_data;          // every cell's bytes, one after the other
    std::vector<size_t> m_ends;  // end of each cell in m_data; a cell starts where the one before it ends
    std::vector<bool> m_null;
};

} // namespace tallywick::platform::odbc
