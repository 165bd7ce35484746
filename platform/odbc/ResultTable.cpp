// The materialised result of a query.
#include "platform/odbc/ResultTable.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>

namespace tallywick::platform::odbc {

void ResultTable::Clear()
{
    m_columns.clear();
    m_typesNamed = false;
    ClearRows();
}

void ResultTable::ClearRows()
{
    m_rows = 0;
    m_blocks.clear();
    m_blockUsed = 0;
    m_blockSize = 0;
    m_cells.clear();
    m_holding = false;
    m_row.clear();
}

void ResultTable::ReuseRows()
{
    m_rows = 0;
    m_cells.clear();
    m_row.clear();
    if (m_blocks.size() > 1 || m_blockSize > (1 << 20)) {
        m_blocks.clear();
        m_blockSize = 0;
    }
    m_blockUsed = 0;
}

const char* ResultTable::Keep(const void* bytes, size_t size)
{
    constexpr size_t kBlock = 1 << 20;
    if (m_blocks.empty() || m_blockSize - m_blockUsed < size) {
        m_blockSize = std::max(kBlock, size);
        m_blocks.push_back(std::unique_ptr<char[]>(new char[m_blockSize])); // no zero fill: every byte is written
        m_blockUsed = 0;
    }
    char* at = m_blocks.back().get() + m_blockUsed;
    std::memcpy(at, bytes, size);
    m_blockUsed += size;
    return at;
}

void ResultTable::SetColumns(sqlite3_stmt* statement)
{
    Clear();
    const int n = sqlite3_column_count(statement);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        const char* type = sqlite3_column_decltype(statement, i);
        const char* table = sqlite3_column_table_name(statement, i);
        const char* origin = sqlite3_column_origin_name(statement, i);
        short nullable = SQL_NULLABLE_UNKNOWN;
        int notNull = 0;
        if (table && origin &&
            sqlite3_table_column_metadata(sqlite3_db_handle(statement),
                                          sqlite3_column_database_name(statement, i), table, origin, nullptr,
                                          nullptr, &notNull, nullptr, nullptr) == SQLITE_OK)
            nullable = notNull ? SQL_NO_NULLS : SQL_NULLABLE;
        m_columns.push_back(
            {name ? name : "", type ? type : "", table ? table : "", origin ? origin : "", nullable});
    }
}

void ResultTable::SetColumns(std::vector<ResultColumn> columns)
{
    Clear();
    m_columns = std::move(columns);
}

void ResultTable::AppendRow(const std::vector<std::optional<std::string>>& values)
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (i >= values.size() || !values[i])
            m_cells.push_back({nullptr, 0, true});
        else if (values[i]->empty())
            m_cells.push_back({"", 0, false});
        else
            m_cells.push_back({Keep(values[i]->data(), values[i]->size()), static_cast<uint32_t>(values[i]->size()),
                               false});
    }
    ++m_rows;
}

void ResultTable::NameTypes(sqlite3_stmt* statement)
{
    // Only from a result's first row, also when a forward-only cursor holds each later row as its only one:
    // a column's type never changes while the rows are read.
    m_typesNamed = true;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        std::string& declared = m_columns[i].declaredType;
        const int type = sqlite3_column_type(statement, static_cast<int>(i));
        if (declared.empty())
            declared = type == SQLITE_INTEGER ? "BIGINT" : type == SQLITE_FLOAT ? "DOUBLE"
                       : type == SQLITE_BLOB  ? "BLOB"
                                              : "";
    }
}

ResultTable::CellRef ResultTable::ReadCell(sqlite3_stmt* statement, int i)
{
    // The column is looked up once and its value asked what the column functions would ask it: the connection
    // is opened without SQLite's mutex (its calls come one at a time), so the value needs no protection, and
    // each column function would look the column up again.
    sqlite3_value* value = sqlite3_column_value(statement, i);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL)
        return {nullptr, 0, true};
    // Text for everything but blobs, which keep their bytes; the length is asked after the value.
    const void* bytes = type == SQLITE_BLOB ? sqlite3_value_blob(value)
                                            : static_cast<const void*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    if (!bytes || size <= 0)
        return {"", 0, false};
    return {Keep(bytes, static_cast<size_t>(size)), static_cast<uint32_t>(size), false};
}

void ResultTable::AppendRow(sqlite3_stmt* statement)
{
    if (!m_typesNamed)
        NameTypes(statement);
    m_holding = false;
    const int n = static_cast<int>(m_columns.size());
    for (int i = 0; i < n; ++i)
        m_cells.push_back(ReadCell(statement, i));
    ++m_rows;
}

void ResultTable::HoldRow(sqlite3_stmt* statement)
{
    if (!m_typesNamed)
        NameTypes(statement);
    ReuseRows();
    m_holding = true;
    const int n = static_cast<int>(m_columns.size());
    for (int i = 0; i < n; ++i)
        m_row.push_back(ReadCell(statement, i));
    m_rows = 1;
}

} // namespace tallywick::platform::odbc
