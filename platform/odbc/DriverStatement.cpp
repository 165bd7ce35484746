// Statement execution, the static cursor and the conversion of values to the caller's C types.
#include "platform/odbc/DriverStatement.h"

#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/WideText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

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

// Checks whether a parsed value lies in T's range. The lower bound is compared as long long. The
// upper bound is compared as unsigned so that it works for unsigned T, and negative values skip
// it. For example, Fits<SQLCHAR>(-1) fails at the lower bound of 0, and Fits<SQLSMALLINT>(40000)
// fails the upper bound of 32767.
template <typename T>
bool Fits(long long value)
{
    return value >= static_cast<long long>(std::numeric_limits<T>::min())
           && (value < 0 || static_cast<unsigned long long>(value) <= std::numeric_limits<T>::max());
}

// Writes the number's raw bytes with memcpy, which puts no alignment demand on the caller's
// buffer, and reports its fixed size (8 for a double) as the length. A null target or indicator is
// simply skipped.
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

// Unprepare also finalizes the SQLite statement, so destroying a statement releases it.
DriverStatement::~DriverStatement() { Unprepare(); }

// Resets the SQLite statement only while a forward-only read is in progress, which ends that read.
// All streaming flags go back to "no stream".
void DriverStatement::EndStream()
{
    if (m_streaming && m_statement)
        sqlite3_reset(m_statement);
    m_streaming = false;
    m_firstPending = false;
    m_streamDone = false;
    m_streamed = 0;
}

// Clears what one execution produced but keeps the prepared statement and its column descriptions.
// A cursor of -1 means before the first row, and a rowCount of -1 means unknown.
void DriverStatement::Reset()
{
    EndStream();
    result.ClearRows();
    hasResult = false;
    cursor = -1;
    rowCount = -1;
    m_getDataColumn = -1;
    m_dataAtExecution.clear();
    m_nulls.clear();
    m_puttingParameter = -1;
}

// Unlike Reset, this also forgets the column layout and finalizes the statement, so nothing stays
// prepared.
void DriverStatement::Unprepare()
{
    Reset();
    result.Clear();
    isPrepared = false;
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

// Reports 0 when nothing is prepared.
int DriverStatement::ParameterCount() const { return m_statement ? sqlite3_bind_parameter_count(m_statement) : 0; }

SQLRETURN DriverStatement::Prepare(const std::string& sql)
{
    // Preparing always replaces any earlier statement first.
    Unprepare();
    sqlite3* db = connection->db;
    if (!db) {
        diagnostics.Add("08003", 0, "[Tallywick][ODBC]Connection not open");
        return SQL_ERROR;
    }
    const char* tail = nullptr;
    // sqlite3_prepare_v2 compiles only the first statement and points tail at the remaining text.
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_statement, &tail);
    if (rc != SQLITE_OK)
        return connection->SqliteError(this, rc, true);
    // SQLite returns OK with no statement when the text holds only whitespace or comments.
    if (!m_statement) {
        diagnostics.Add("42000", 0, "[Tallywick][ODBC]Empty statement");
        return SQL_ERROR;
    }
    // "SELECT 1; -- done" passes this check. "SELECT 1; DELETE FROM t" fails it, and Unprepare
    // then drops the already compiled first statement too.
    if (tail && !OnlyBlanksOrComments(tail)) {
        Unprepare();
        diagnostics.Add("42000", 0, "[Tallywick][ODBC]Only one statement can be run at a time");
        return SQL_ERROR;
    }
    // The columns are described at prepare time, so they can be queried before execution.
    result.SetColumns(m_statement);
    isPrepared = true;
    return SQL_SUCCESS;
}

SQLRETURN DriverStatement::Execute(const std::string& sql)
{
    const SQLRETURN ret = Prepare(sql);
    return ret == SQL_SUCCESS ? ExecutePrepared() : ret;
}

// Every marker must have a bound parameter before anything runs. With 3 markers and only 2
// bindings, the error names parameter 3. If any parameter is supplied at execution, SQL_NEED_DATA
// starts the ParamData/PutData exchange; otherwise the statement runs at once.
SQLRETURN DriverStatement::ExecutePrepared()
{
    Reset();
    if (!isPrepared || !m_statement) {
        diagnostics.Add("HY010", 0, "[Tallywick][ODBC]Function sequence error: nothing prepared");
        return SQL_ERROR;
    }
    const int markers = ParameterCount();
    for (int i = 0; i < markers; ++i) {
        if (static_cast<size_t>(i) >= parameters.size() || !parameters[static_cast<size_t>(i)].bound) {
            diagnostics.Add("07002", 0,
                            "[Tallywick][ODBC]COUNT field incorrect: the statement has " + std::to_string(markers)
                                + " parameter markers, parameter " + std::to_string(i + 1) + " is not bound");
            return SQL_ERROR;
        }
        // Reset has just emptied this list, so it holds only this execution's parameters, in
        // marker order.
        if (parameters[static_cast<size_t>(i)].IsDataAtExecution())
            m_dataAtExecution.push_back(i);
    }
    if (!m_dataAtExecution.empty()) {
        m_nextDataAtExecution = 0;
        // One buffer is kept per marker, so collected data is indexed by parameter number and not
        // by position in the list.
        m_putValues.assign(static_cast<size_t>(markers), std::string());
        return SQL_NEED_DATA;
    }
    return Run();
}

// After SQL_NEED_DATA, each call moves to the next parameter awaiting data, hands back its value
// pointer so the caller can tell which one it is, and discards any data collected for it earlier.
// The call after the last such parameter runs the statement.
SQLRETURN DriverStatement::ParamData(SQLPOINTER* value)
{
    if (m_dataAtExecution.empty()) {
        diagnostics.Add("HY010", 0, "[Tallywick][ODBC]Function sequence error: no data is needed");
        return SQL_ERROR;
    }
    if (m_nextDataAtExecution < m_dataAtExecution.size()) {
        m_puttingParameter = m_dataAtExecution[m_nextDataAtExecution++];
        if (value)
            *value = parameters[static_cast<size_t>(m_puttingParameter)].value;
        m_putValues[static_cast<size_t>(m_puttingParameter)].clear();
        return SQL_NEED_DATA;
    }
    return Run();
}

// Appends one piece to the parameter chosen by the last ParamData, so several calls build a long
// value.
SQLRETURN DriverStatement::PutData(SQLPOINTER data, SQLLEN length)
{
    if (m_puttingParameter < 0) {
        diagnostics.Add("HY010", 0, "[Tallywick][ODBC]Function sequence error: no parameter asks for data");
        return SQL_ERROR;
    }
    std::string& value = m_putValues[static_cast<size_t>(m_puttingParameter)];
    const ParameterBinding& p = parameters[static_cast<size_t>(m_puttingParameter)];
    if (length == SQL_NULL_DATA) {
        // The parameter is only marked as NULL here. Run then passes no collected value for it.
        m_nulls.push_back(m_puttingParameter);
        return SQL_SUCCESS;
    }
    // For example, a double always contributes its full size, whatever length the caller gave.
    if (const size_t fixed = FixedValueSize(p.EffectiveCType())) {
        length = static_cast<SQLLEN>(fixed); // a number or date comes whole; its length is not given
    } else if (length == SQL_NTS && data) {
        if (p.EffectiveCType() == SQL_C_WCHAR) {
            SQLLEN n = 0;
            while (static_cast<const SQLWCHAR*>(data)[n])
                ++n;
            length = n * static_cast<SQLLEN>(sizeof(SQLWCHAR));
        } else {
            length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(data)));
        }
    }
    // A zero length with a null pointer is accepted and appends nothing.
    if (length < 0 || (!data && length > 0)) {
        diagnostics.Add("HY090", 0, "[Tallywick][ODBC]Invalid string or buffer length");
        return SQL_ERROR;
    }
    if (length > 0)
        value.append(static_cast<const char*>(data), static_cast<size_t>(length));
    return SQL_SUCCESS;
}

// Binds every parameter, then takes one of three paths. A statement without result columns is
// stepped to completion. A forward-only cursor streams rows one step at a time. Any other cursor
// reads all rows into the result up front.
SQLRETURN DriverStatement::Run()
{
    sqlite3* db = connection->db;
    if (!db) {
        diagnostics.Add("08003", 0, "[Tallywick][ODBC]Connection not open");
        return SQL_ERROR;
    }
    // A read still open from an earlier run would keep the statement from taking new parameter values.
    EndStream();
    const int markers = ParameterCount();
    for (int i = 0; i < markers; ++i) {
        const ParameterBinding& p = parameters[static_cast<size_t>(i)];
        // A parameter put as NULL is found by a linear search of the recorded markers.
        const bool putNull = std::find(m_nulls.begin(), m_nulls.end(), i) != m_nulls.end();
        // Collected bytes are passed only for parameters supplied at execution that were not put
        // as NULL.
        const std::string* put = p.IsDataAtExecution() && !putNull ? &m_putValues[static_cast<size_t>(i)] : nullptr;
        std::string why;
        // A non-null return is the SQLSTATE of a failed bind, with the reason written to why.
        if (const char* state = BindParameterValue(m_statement, i + 1, p, put, &why)) {
            // The pending-data state is dropped, so after a bind failure ParamData reports a
            // sequence error until the statement is executed again.
            m_dataAtExecution.clear();
            m_nulls.clear();
            diagnostics.Add(state, 0, "[Tallywick][ODBC]" + why);
            return SQL_ERROR;
        }
    }
    m_dataAtExecution.clear();
    m_nulls.clear();
    m_puttingParameter = -1;
    // One run processes exactly one parameter set.
    if (paramsProcessed)
        *paramsProcessed = 1;

    // A read opens no transaction of its own even with auto-commit off, so that a reader that never commits
    // does not keep writers out of the file. A write does, and later reads then see it.
    if (!sqlite3_stmt_readonly(m_statement) && !connection->BeginIfManual(this))
        return SQL_ERROR;
    int rc = SQLITE_OK;
    if (sqlite3_column_count(m_statement) == 0) {
        // For example, an UPDATE of 3 rows raises the total from 10 to 13, giving a rowCount of 3.
        // A CREATE TABLE leaves the total at 10 and gives 0, even though sqlite3_changes64 would
        // still report the earlier 3.
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        while ((rc = sqlite3_step(m_statement)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            connection->SqliteError(this, rc, false);
            // The reset leaves the statement ready to run again after a failure.
            sqlite3_reset(m_statement);
            return SQL_ERROR;
        }
        // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE: after any other statement it
        // would be stale.
        rowCount = sqlite3_total_changes64(db) != before ? static_cast<SQLLEN>(sqlite3_changes64(db)) : 0;
        sqlite3_reset(m_statement);
        return SQL_SUCCESS;
    }
    result.SetColumns(m_statement);
    // The first step is taken here, so a failure in it is reported by the execute call and not by
    // the first fetch.
    if (cursorType == SQL_CURSOR_FORWARD_ONLY) {
        rc = sqlite3_step(m_statement);
        if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
            connection->SqliteError(this, rc, false);
            sqlite3_reset(m_statement);
            return SQL_ERROR;
        }
        m_streaming = true;
        m_streamDone = rc == SQLITE_DONE;
        if (rc == SQLITE_ROW)
            result.HoldRow(m_statement); // also names the types of expression columns
        else
            sqlite3_reset(m_statement);
        // Tells FetchStreamed that the first fetch should present the row already held, without
        // stepping again.
        m_firstPending = rc == SQLITE_ROW;
        hasResult = true;
        rowCount = -1; // not known until the last row is read
        return SQL_SUCCESS;
    }
    while ((rc = sqlite3_step(m_statement)) == SQLITE_ROW) {
        // With maxRows 2 and 5 matching rows, the third step returns a row, finds 2 already held
        // and stops. That is why the check below also accepts SQLITE_ROW.
        if (maxRows > 0 && static_cast<SQLULEN>(result.RowCount()) >= maxRows)
            break;
        result.AppendRow(m_statement);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        connection->SqliteError(this, rc, false);
        sqlite3_reset(m_statement);
        // Rows read before the error are discarded, so no partial result is shown.
        result.ClearRows();
        return SQL_ERROR;
    }
    // Resetting ends the read, so no lock is held while the caller walks the rows.
    sqlite3_reset(m_statement);
    hasResult = true;
    rowCount = result.RowCount();
    return SQL_SUCCESS;
}

// Presents rows supplied by the driver itself as a result. Unprepare leaves no SQLite statement
// and no stream, so these rows are fetched like a stored result, in any direction.
SQLRETURN DriverStatement::ShowResult(std::vector<ResultColumn> columns,
                                      const std::vector<std::vector<std::optional<std::string>>>& rows)
{
    Unprepare();
    result.SetColumns(std::move(columns));
    for (const auto& row : rows)
        result.AppendRow(row);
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
    // A streamed result holds at most the current row. FetchStreamed loads the next row, and the
    // switch below then picks row 0 of that one-row result.
    if (m_streaming) {
        if (orientation != SQL_FETCH_NEXT) {
            diagnostics.Add("HY106", 0,
                            "[Tallywick][ODBC]Fetch type out of range: the cursor is forward-only");
            return SQL_ERROR;
        }
        const SQLRETURN moved = FetchStreamed();
        // Both SQL_NO_DATA and SQL_ERROR return here. FetchStreamed has already set the cursor and
        // row status.
        if (moved != SQL_SUCCESS)
            return moved;
    }
    const long rows = result.RowCount();
    long target = cursor;
    switch (m_streaming ? SQL_FETCH_FIRST : orientation) {
    case SQL_FETCH_NEXT:
        // With 5 rows, a cursor of 4 moves to 5 and returns SQL_NO_DATA. Past the end, the cursor
        // stays at 5.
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
        // An offset of -1 selects the last row (rows - 1), and an offset of 0 positions before the
        // first row.
        target = offset > 0 ? static_cast<long>(offset - 1) : offset < 0 ? rows + static_cast<long>(offset) : -1;
        break;
    case SQL_FETCH_RELATIVE:
        target = cursor + static_cast<long>(offset);
        break;
    default:
        diagnostics.Add("HY106", 0, "[Tallywick][ODBC]Fetch type out of range");
        return SQL_ERROR;
    }
    // Moving to a row restarts the piecewise reads of SQLGetData.
    m_getDataColumn = -1;
    if (rowsFetched)
        *rowsFetched = 0;
    if (target < 0 || target >= rows) {
        // The cursor is parked just before the first row or just after the last, so a later NEXT
        // or PRIOR continues from that end.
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
    // Binding i converts result column i. Bindings beyond the result's columns, and bindings with
    // neither a buffer nor an indicator, are skipped.
    for (size_t i = 0; i < bindings.size() && static_cast<int>(i) < result.ColumnCount(); ++i) {
        const ColumnBinding& b = bindings[i];
        if (!b.target && !b.indicator)
            continue;
        // A fresh zero offset means a bound column always receives its value from the start. The
        // position is not kept between fetches.
        size_t ignored = 0;
        const SQLRETURN r = Convert(cursor, static_cast<int>(i), b.type, b.target, b.length, b.indicator, &ignored);
        // An error stops at this column. Columns before it have already been written.
        if (r == SQL_ERROR)
            return SQL_ERROR;
        if (r == SQL_SUCCESS_WITH_INFO)
            ret = r;
    }
    if (ret == SQL_SUCCESS_WITH_INFO && rowStatus)
        rowStatus[0] = SQL_ROW_SUCCESS_WITH_INFO;
    return ret;
}

// Makes the next row the only one the result holds; SQL_NO_DATA (with no row held) after the last.
SQLRETURN DriverStatement::FetchStreamed()
{
    // Any SQLGetData progress belongs to the previous row.
    m_getDataColumn = -1;
    if (m_firstPending) {
        m_firstPending = false;
        // Counts rows handed out, so that maxRows can end the read.
        m_streamed = 1;
        return SQL_SUCCESS;
    }
    // Drops the previous row, so the result never holds more than one.
    result.ReuseRows();
    // With maxRows 2, the first fetch returns the held row, the second steps once more, and the
    // third finds 2 rows delivered, ends the read and returns SQL_NO_DATA.
    if (!m_streamDone && maxRows > 0 && m_streamed >= maxRows) {
        sqlite3_reset(m_statement);
        m_streamDone = true;
    }
    if (!m_streamDone) {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            result.HoldRow(m_statement);
            ++m_streamed;
            return SQL_SUCCESS;
        }
        // The stream is marked finished before the error check, so later fetches return
        // SQL_NO_DATA without stepping again.
        m_streamDone = true;
        if (rc != SQLITE_DONE) {
            connection->SqliteError(this, rc, false);
            sqlite3_reset(m_statement);
            return SQL_ERROR;
        }
        // The read ends with the last row, so no lock is held while the caller finishes.
        sqlite3_reset(m_statement);
    }
    cursor = 0; // past the (empty) result: no current row for SQLGetData
    if (rowsFetched)
        *rowsFetched = 0;
    if (rowStatus)
        rowStatus[0] = SQL_ROW_NOROW;
    return SQL_NO_DATA;
}

// Reads one column in pieces. Repeated calls for the same column continue from m_getDataOffset,
// and switching columns starts again from the beginning. For example, 10 bytes read as
// SQL_C_BINARY into a 4-byte buffer come back as 4, 4 and 2 bytes, with SQL_SUCCESS_WITH_INFO,
// SQL_SUCCESS_WITH_INFO and SQL_SUCCESS, and the fourth call returns SQL_NO_DATA.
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
        // A new column needs a fresh UTF-16 conversion.
        m_wideValue.clear();
    } else if (m_getDataDone) {
        return SQL_NO_DATA;
    }
    const SQLRETURN ret = Convert(cursor, index, type, target, length, indicator, &m_getDataOffset);
    // A NULL value also returns SQL_SUCCESS here, so asking for it again gives SQL_NO_DATA.
    if (ret == SQL_SUCCESS)
        m_getDataDone = true;
    return ret;
}

// Every value is held as text and converted to the requested C type. Fetch passes a throwaway
// offset, while GetData passes m_getDataOffset, which is how this function tells the two callers
// apart when converting to wide text.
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
    // The indicator reports the bytes remaining from the offset, not the bytes that fit.
    // SQL_C_CHAR keeps one byte for the terminator, so a length of 1 receives only the terminator.
    if (type == SQL_C_CHAR || type == SQL_C_BINARY) {
        const size_t from = std::min(*offset, text.size());
        const size_t rest = text.size() - from;
        if (indicator)
            *indicator = static_cast<SQLLEN>(rest);
        const size_t room = type == SQL_C_CHAR ? (length > 0 ? static_cast<size_t>(length) - 1 : 0)
                                                : (length > 0 ? static_cast<size_t>(length) : 0);
        size_t n = std::min(room, rest);
        if (n < rest && type == SQL_C_CHAR) {
            // A piece ends between characters, unless not even one fits.
            const size_t whole = Utf8Fit(text.substr(from), n);
            if (whole > 0)
                n = whole;
        }
        // With a null target or zero length nothing is written, but the indicator still shows the
        // full remaining size and truncation is reported. A caller can use this to learn the size
        // first.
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
    // When called from GetData, the value is converted once, at offset 0, and later pieces reuse
    // m_wideValue.
    if (type == SQL_C_WCHAR) {
        // Pieces of one value are counted in UTF-16 units; a bound column is converted afresh at each fetch.
        std::u16string converted;
        const std::u16string* wide = &converted;
        if (offset == &m_getDataOffset) {
            if (*offset == 0)
                m_wideValue = WideFromUtf8(text);
            wide = &m_wideValue;
        } else {
            converted = WideFromUtf8(text);
        }
        const size_t from = std::min(*offset, wide->size());
        const size_t rest = wide->size() - from;
        // The indicator counts the remaining UTF-16 units in bytes.
        if (indicator)
            *indicator = static_cast<SQLLEN>(rest * sizeof(SQLWCHAR));
        // A 10-byte buffer with a two-byte SQLWCHAR holds 4 units plus the terminator. A buffer
        // smaller than one unit gets nothing.
        const size_t room = length >= static_cast<SQLLEN>(sizeof(SQLWCHAR))
                                ? static_cast<size_t>(length) / sizeof(SQLWCHAR) - 1
                                : 0;
        size_t n = std::min(room, rest);
        // With room for 4 and units "a b c" followed by a surrogate pair, the fourth unit is the
        // pair's first half, so only 3 are sent and the pair goes whole into the next piece. When
        // n is 1, the unit is sent anyway, so each piece still advances.
        if (n < rest && n > 1 && (*wide)[from + n - 1] >= 0xD800 && (*wide)[from + n - 1] <= 0xDBFF)
            --n; // never half a surrogate pair
        if (target && length >= static_cast<SQLLEN>(sizeof(SQLWCHAR))) {
            auto* out = static_cast<SQLWCHAR*>(target);
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<SQLWCHAR>((*wide)[from + i]);
            out[n] = 0;
        }
        if (n < rest) {
            *offset = from + n;
            diagnostics.Add("01004", 0, "[Tallywick][ODBC]String data, right truncated");
            return SQL_SUCCESS_WITH_INFO;
        }
        *offset = wide->size();
        return SQL_SUCCESS;
    }
    // Numbers are parsed from the leading part of the text, so "12abc" converts to 12. Only text
    // with no number at its start is rejected.
    const std::string value(text);
    char* end = nullptr;
    // Clearing errno first means ERANGE can come only from the strtoll below.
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
        // Decimal text beyond the range of long long is rejected with 22018 rather than 22003.
        const long long v = std::strtoll(value.c_str(), &end, 10);
        if (end == value.c_str() || errno == ERANGE) {
            diagnostics.Add("22018", 0, "[Tallywick][ODBC]Invalid character value for cast specification");
            return SQL_ERROR;
        }
        // SQL_C_SBIGINT needs no check because strtoll has already limited the value. For the
        // narrower types, "300" as SQL_C_UTINYINT and "-5" as SQL_C_ULONG both fail with 22003.
        bool fits = true;
        switch (type) {
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            fits = Fits<SQLSMALLINT>(v);
            break;
        case SQL_C_USHORT:
            fits = Fits<SQLUSMALLINT>(v);
            break;
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
            fits = Fits<SQLSCHAR>(v);
            break;
        case SQL_C_UTINYINT:
            fits = Fits<SQLCHAR>(v);
            break;
        case SQL_C_LONG:
        case SQL_C_SLONG:
            fits = Fits<SQLINTEGER>(v);
            break;
        case SQL_C_ULONG:
            fits = Fits<SQLUINTEGER>(v);
            break;
        case SQL_C_UBIGINT:
            fits = v >= 0;
            break;
        default:
            break;
        }
        if (!fits) {
            diagnostics.Add("22003", 0, "[Tallywick][ODBC]Numeric value out of range");
            return SQL_ERROR;
        }
        // Each value is stored at the width of its C type. SQL_C_LONG and SQL_C_SLONG take the
        // default branch.
        switch (type) {
        case SQL_C_SBIGINT:
        case SQL_C_UBIGINT:
            return StoreNumber(static_cast<SQLBIGINT>(v), target, indicator);
        case SQL_C_SHORT:
        case SQL_C_SSHORT:
            return StoreNumber(static_cast<SQLSMALLINT>(v), target, indicator);
        case SQL_C_USHORT:
            return StoreNumber(static_cast<SQLUSMALLINT>(v), target, indicator);
        case SQL_C_TINYINT:
        case SQL_C_STINYINT:
            return StoreNumber(static_cast<SQLSCHAR>(v), target, indicator);
        case SQL_C_UTINYINT:
            return StoreNumber(static_cast<SQLCHAR>(v), target, indicator);
        case SQL_C_ULONG:
            return StoreNumber(static_cast<SQLUINTEGER>(v), target, indicator);
        default:
            return StoreNumber(static_cast<SQLINTEGER>(v), target, indicator);
        }
    }
    // Any C type not handled above, such as dates, ends in HYC00.
    default:
        diagnostics.Add("HYC00", 0, "[Tallywick][ODBC]Conversion to this C type is not supported");
        return SQL_ERROR;
    }
}

} // namespace tallywick::platform::odbc
