// The materialised result of a query.
#include "platform/odbc/ResultTable.h"

#include <algorithm>
#include <cstring>

namespace tallywick::platform::odbc {

void ResultTable::Clear()
{
    m_columns.clear();
    m_rows = 0;
    m_blocks.clear();
    m_blockUsed = 0;
    m_blockSize = 0;
    m_cells.clear();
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
        m_columns.push_back({name ? name : "", type ? type : ""});
    }
}

void ResultTable::AppendRow(sqlite3_stmt* statement)
{
    const int n = static_cast<int>(m_columns.size());
    for (int i = 0; i < n; ++i) {
        const int type = sqlite3_column_type(statement, i);
        if (type == SQLITE_NULL) {
            m_cells.push_back({nullptr, 0, true});
            continue;
        }
        // Text for everything but blobs, which keep their bytes; the length is asked after the value.
        const void* bytes = type == SQLITE_BLOB ? sqlite3_column_blob(statement, i)
                                                : static_cast<const void*>(sqlite3_column_text(statement, i));
        const int size = sqlite3_column_bytes(statement, i);
        if (!bytes || size <= 0)
            m_cells.push_back({"", 0, false});
        else
            m_cells.push_back({Keep(bytes, static_cast<size_t>(size)), static_cast<uint32_t>(size), false});
    }
    ++m_rows;
}

} // namespace tallywick::platform::odbc
