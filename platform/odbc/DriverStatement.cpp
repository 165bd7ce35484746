// Statement execution, the static cursor and the conversion of values to the caller's C types.
#include "platform/odbc/DriverStatement.h"

#include "platform/odbc/DriverConnection.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tallywick::platform::odbc {

namespace {

bool OnlyBlanksOrComments(const char* text)
{
    // What SQLite leaves after the first statement: blanks, ";" and comments are harmless.
    while (*text) {
        if (std::isspace(static_cast<unsigned char>(*text)) || *text == ';') {
            ++text;
        } else if (text[0] == '-' && text[1] == '-') {
            while (*text && *text != '\n')
                ++text;
        } else if (text[0] == '/' && text[1] == '*') {
            const char* end = std::strstr(text + 2, "*/");
            if (!end)
                return true;
            text = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

template <typename T>
SQLRETURN StoreNumber(T value, SQLPOINTER target, SQLLEN* indicator)
{
    if (target)
        std::memcpy(target, &value, sizeof value);
    if (indicator)
        *indicator = sizeof value;
    return SQL_SUCCESS;
}

} // namespace

ColumnType TypeOfDeclared(const std::string& declaredType)
{
    std::string t;
    for (char c : declaredType)
        t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SQLULEN size = 255;
    const size_t open = t.find('(');
    if (open != std::string::npos) {
        const long n = std::strtol(t.c_str() + open + 1, nullptr, 10);
        if (n > 0)
            size = static_cast<SQLULEN>(n);
    }
    if (t.find("INT") != std::string::npos)
        return {SQL_INTEGER, 10};
    if (t.find("CHAR") != std::string::npos)
        return {static_cast<SQLSMALLINT>(t.find("VARCHAR") != std::string::npos ? SQL_VARCHAR : SQL_CHAR), size};
    if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos
        || t.find("DOUB") != std::string::npos)
        return {SQL_DOUBLE, 15};
    if (t.find("BLOB") != std::string::npos)
        return {SQL_VARBINARY, size};
    return {SQL_VARCHAR, size};
}

void DriverStatement::Reset()
{
    result.Clear();
    hasResult = false;
    cursor = -1;
    rowCount = -1;
    m_getDataColumn = -1;
}

SQLRETURN DriverStatement::Execute(const std::string& sql)
{
    Reset();
    sqlite3* db = connection->db;
    if (!db) {
        diagnostics.Add("08003", 0, "[Tallywick][ODBC]Connection not open");
        return SQL_ERROR;
    }
    if (!connection->BeginIfManual(this))
        return SQL_ERROR;
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
    if (rc != SQLITE_OK)
        return connection->SqliteError(this, rc, true);
    if (!statement) {
        diagnostics.Add("42000", 0, "[Tallywick][ODBC]Empty statement");
        return SQL_ERROR;
    }
    if (tail && !OnlyBlanksOrComments(tail)) {
        sqlite3_finalize(statement);
        diagnostics.Add("42000", 0, "[Tallywick][ODBC]Only one statement can be run at a time");
        return SQL_ERROR;
    }
    if (sqlite3_column_count(statement) == 0) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            connection->SqliteError(this, rc, false);
            sqlite3_finalize(statement);
            return SQL_ERROR;
        }
        rowCount = sqlite3_changes(db);
        sqlite3_finalize(statement);
        return SQL_SUCCESS;
    }
    result.SetColumns(statement);
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (maxRows > 0 && static_cast<SQLULEN>(result.RowCount()) >= maxRows)
            break;
        result.AppendRow(statement);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        connection->SqliteError(this, rc, false);
        sqlite3_finalize(statement);
        result.Clear();
        return SQL_ERROR;
    }
    sqlite3_finalize(statement);
    hasResult = true;
    rowCount = result.RowCount();
    return SQL_SUCCESS;
}

SQLRETURN DriverStatement::Fetch(SQLSMALLINT orientation, SQLLEN offset)
{
    if (!hasResult) {
        diagnostics.Add("24000", 0, "[Tallywick][ODBC]Invalid cursor state: no result set");
        return SQL_ERROR;
    }
    const long rows = result.RowCount();
    long target = cursor;
    switch (orientation) {
    case SQL_FETCH_NEXT:
        target = cursor >= rows ? rows : cursor + 1;
        break;
    case SQL_FETCH_PRIOR:
        target = cursor < 0 ? -1 : cursor - 1;
        break;
    case SQL_FETCH_FIRST:
        target = 0;
        break;
    case SQL_FETCH_LAST:
        target = rows - 1;
        break;
    case SQL_FETCH_ABSOLUTE:
        target = offset > 0 ? static_cast<long>(offset - 1) : offset < 0 ? rows + static_cast<long>(offset) : -1;
        break;
    case SQL_FETCH_RELATIVE:
        target = cursor + static_cast<long>(offset);
        break;
    default:
        diagnostics.Add("HY106", 0, "[Tallywick][ODBC]Fetch type out of range");
        return SQL_ERROR;
    }
    m_getDataColumn = -1;
    if (rowsFetched)
        *rowsFetched = 0;
    if (target < 0 || target >= rows) {
        cursor = target < 0 ? -1 : rows;
        if (rowStatus)
            rowStatus[0] = SQL_ROW_NOROW;
        return SQL_NO_DATA;
    }
    cursor = target;
    if (rowsFetched)
        *rowsFetched = 1;
    if (rowStatus)
        rowStatus[0] = SQL_ROW_SUCCESS;
    SQLRETURN ret = SQL_SUCCESS;
    for (size_t i = 0; i < bindings.size() && static_cast<int>(i) < result.ColumnCount(); ++i) {
        const ColumnBinding& b = bindings[i];
        if (!b.target && !b.indicator)
            continue;
        size_t ignored = 0;
        const SQLRETURN r = Convert(cursor, static_cast<int>(i), b.type, b.target, b.length, b.indicator, &ignored);
        if (r == SQL_ERROR)
            return SQL_ERROR;
        if (r == SQL_SUCCESS_WITH_INFO)
            ret = r;
    }
    if (ret == SQL_SUCCESS_WITH_INFO && rowStatus)
        rowStatus[0] = SQL_ROW_SUCCESS_WITH_INFO;
    return ret;
}

SQLRETURN DriverStatement::GetData(SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length,
                                   SQLLEN* indicator)
{
    if (!hasResult || cursor < 0 || cursor >= result.RowCount()) {
        diagnostics.Add("24000", 0, "[Tallywick][ODBC]Invalid cursor state: no current row");
        return SQL_ERROR;
    }
    if (column < 1 || column > result.ColumnCount()) {
        diagnostics.Add("07009", 0, "[Tallywick][ODBC]Invalid descriptor index");
        return SQL_ERROR;
    }
    const int index = column - 1;
    if (index != m_getDataColumn) {
        m_getDataColumn = index;
        m_getDataOffset = 0;
        m_getDataDone = false;
    } else if (m_getDataDone) {
        return SQL_NO_DATA;
    }
    const SQLRETURN ret = Convert(cursor, index, type, target, length, indicator, &m_getDataOffset);
    if (ret == SQL_SUCCESS)
        m_getDataDone = true;
    return ret;
}

SQLRETURN DriverStatement::Convert(long row, int column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length,
                                   SQLLEN* indicator, size_t* offset)
{
    if (result.IsNull(row, column)) {
        if (!indicator) {
            diagnostics.Add("22002", 0, "[Tallywick][ODBC]Indicator variable required but not supplied");
            return SQL_ERROR;
        }
        *indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    const std::string_view text = result.Text(row, column);
    if (type == SQL_C_DEFAULT)
        type = SQL_C_CHAR;
    if (type == SQL_C_CHAR || type == SQL_C_BINARY) {
        const size_t from = std::min(*offset, text.size());
        const size_t rest = text.size() - from;
        if (indicator)
            *indicator = static_cast<SQLLEN>(rest);
        const size_t room = type == SQL_C_CHAR ? (length > 0 ? static_cast<size_t>(length) - 1 : 0)
                                                : (length > 0 ? static_cast<size_t>(length) : 0);
        const size_t n = std::min(room, rest);
        if (target && length > 0) {
            std::memcpy(target, text.data() + from, n);
            if (type == SQL_C_CHAR)
                static_cast<char*>(target)[n] = 0;
        }
        if (n < rest) {
            *offset = from + n;
            diagnostics.Add("01004", 0, "[Tallywick][ODBC]String data, right truncated");
            return SQL_SUCCESS_WITH_INFO;
        }
        *offset = text.size();
        return SQL_SUCCESS;
    }
    const std::string value(text);
    char* end = nullptr;
    errno = 0;
    switch (type) {
    case SQL_C_DOUBLE:
    case SQL_C_FLOAT: {
        const double d = std::strtod(value.c_str(), &end);
        if (end == value.c_str()) {
            diagnostics.Add("22018", 0, "[Tallywick][ODBC]Invalid character value for cast specification");
            return SQL_ERROR;
        }
        return type == SQL_C_DOUBLE ? StoreNumber(d, target, indicator)
                                    : StoreNumber(static_cast<float>(d), target, indicator);
    }
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT: {
        const long long v = std::strtoll(value.c_str(), &end, 10);
        if (end == value.c_str() || errno == ERANGE) {
            diagnostics.Add("22018", 0, "[Tallywick][ODBC]Invalid character value for cast specification");
            return SQL_ERROR;
        }
        switch (type) {
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return StoreNumber(static_cast<SQLBIGINT>(v), target, indicator);
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
        case SQL_C_USHORT:
            return StoreNumber(static_cast<SQLSMALLINT>(v), target, indicator);
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
        case SQL_C_UTINYINT:
            return StoreNumber(static_cast<SQLSCHAR>(v), target, indicator);
        default:
            return StoreNumber(static_cast<SQLINTEGER>(v), target, indicator);
        }
    }
    default:
        diagnostics.Add("HYC00", 0, "[Tallywick][ODBC]Conversion to this C type is not supported");
        return SQL_ERROR;
    }
}

} // namespace tallywick::platform::odbc
