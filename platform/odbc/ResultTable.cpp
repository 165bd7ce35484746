// The materialised result of a query.
#include "platform/odbc/ResultTable.h"

namespace tallywick::platform::odbc {

void ResultTable::Clear()
{
    m_columns.clear();
    m_rows = 0;
    m_data.clear();
    m_ends.clear();
    m_null.clear();
}

void ResultTable::SetColumns(sqlite3_stmt* statement)
{
    Clear();
    const int n = sqlite3_column_count(statement);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(statement, i);
        const char* type = sqlite3_column_decltype(statement, i);
        m_columns.push_back({name ? name : "", type ? type : ""});
    }
}

void ResultTable::AppendRow(sqlite3_stmt* statement)
{
    const int n = static_cast<int>(m_columns.size());
    for (int i = 0; i < n; ++i) {
        const bool isNull = sqlite3_column_type(statement, i) == SQLITE_NULL;
        if (!isNull) {
            // Text for everything but blobs, which keep their bytes; the length is asked after the value.
            const void* bytes = sqlite3_column_type(statement, i) == SQLITE_BLOB
                                    ? sqlite3_column_blob(statement, i)
                                    : static_cast<const void*>(sqlite3_column_text(statement, i));
            const int size = sqlite3_column_bytes(statement, i);
            if (bytes && size > 0)
                m_data.append(static_cast<const char*>(bytes), static_cast<size_t>(size));
        }
        m_ends.push_back(m_data.size());
        m_null.push_back(isNull);
    }
    ++m_rows;
}

std::string_view ResultTable::Text(long row, int column) const
{
    const size_t cell = Cell(row, column);
    const size_t begin = cell == 0 ? 0 : m_ends[cell - 1];
    return std::string_view(m_data).substr(begin, m_ends[cell] - begin);
}

} // namespace tallywick::platform::odbc
