// A query's rows as the driver holds them: the whole result read at execute time, so that the cursor can move
// freely (a static cursor) and the database is no longer held once the query has run; or the current row only
// (a forward-only cursor).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::platform::odbc {

struct ResultColumn {
    std::string name;
    std::string declaredType; // as written in CREATE TABLE, empty for expressions
    std::string table;        // the table a column comes from, empty for expressions
    std::string baseColumn;   // its name there, when the query renamed it
    // SQL_NO_NULLS for a table column declared NOT NULL, SQL_NULLABLE for another table column,
    // SQL_NULLABLE_UNKNOWN for an expression (SQLite does not say whether one can be NULL).
    short nullable = 2; // SQL_NULLABLE_UNKNOWN (sqlext.h)
};

class ResultTable {
public:
    void Clear();
    // Drops the rows but keeps the columns, which still describe the prepared statement.
    void ClearRows();
    // Drops the row HoldRow holds but keeps its memory.
    void ReuseRows();
    // Takes the column names and types from a prepared statement.
    void SetColumns(sqlite3_stmt* statement);
    // Appends the statement's current row. The first row also names the type of each expression column (one
    // declared with no type) from the kind of value it holds.
    void AppendRow(sqlite3_stmt* statement);
    // Makes the statement's current row the only one the table holds, for a cursor that holds one row at a
    // time: its texts are copied into the memory of the row before, so that a row costs no allocation.
    void HoldRow(sqlite3_stmt* statement);
    // The same for a result the driver makes itself (the catalogue functions); an empty optional is NULL.
    void SetColumns(std::vector<ResultColumn> columns);
    void AppendRow(const std::vector<std::optional<std::string>>& values);

    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    long RowCount() const { return m_rows; }
    const ResultColumn& Column(int index) const { return m_columns[static_cast<size_t>(index)]; }
    bool IsNull(long row, int column) const { return At(row, column).isNull; }
    std::string_view Text(long row, int column) const
    {
        const CellRef& c = At(row, column);
        return {c.data, c.size};
    }

private:
    struct CellRef {
        const char* data;
        uint32_t size;
        bool isNull;
    };
    const CellRef& At(long row, int column) const
    {
        if (m_holding)
            return m_row[static_cast<size_t>(column)];
        return m_cells[static_cast<size_t>(row) * m_columns.size() + static_cast<size_t>(column)];
    }
    // Names the type of each expression column from the kind of value it holds in the first row.
    void NameTypes(sqlite3_stmt* statement);
    // The statement's value in column i, its bytes kept.
    CellRef ReadCell(sqlite3_stmt* statement, int i);
    // Copies bytes into the current block, starting a new one when they do not fit. Blocks never move, so
    // the cells can point into them, and a large result is never copied again as it grows.
    const char* Keep(const void* bytes, size_t size);

    std::vector<ResultColumn> m_columns;
    bool m_typesNamed = false; // the expression columns' types are taken from the first row
    long m_rows = 0;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    size_t m_blockUsed = 0;
    size_t m_blockSize = 0;
    std::deque<CellRef> m_cells;
    // The row HoldRow holds, in place of m_cells: a vector keeps its memory from row to row.
    bool m_holding = false;
    std::vector<CellRef> m_row;
};

} // namespace tallywick::platform::odbc
