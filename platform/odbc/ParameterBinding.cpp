// Handing bound parameter values to SQLite: texts as UTF-8, numbers as numbers, dates and times as ISO text.
#include "platform/odbc/ParameterBinding.h"

#include "platform/odbc/WideText.h"

#include <cstdio>
#include <cstring>

namespace tallywick::platform::odbc {

namespace {

// Copies sizeof(T) bytes out of the application's buffer into a value-initialised T, so the buffer
// may hold the value at any alignment without a misaligned read.
template <typename T>
T Read(SQLPOINTER value)
{
    T v{};
    std::memcpy(&v, value, sizeof v);
    return v;
}

// The length of a text or binary value from its indicator: SQL_NTS, a byte count, or no indicator at all.
size_t ByteLength(const ParameterBinding& p, bool wide)
{
    // No indicator counts as SQL_NTS. A count of zero or a negative one other than SQL_NTS gives 0
    // bytes.
    const SQLLEN given = p.indicator ? *p.indicator : SQL_NTS;
    if (given != SQL_NTS)
        return given > 0 ? static_cast<size_t>(given) : 0;
    // A binary value has no terminator, so with SQL_NTS or no indicator the whole buffer is taken:
    // a bufferLength of 16 gives 16 bytes.
    if (p.cType == SQL_C_BINARY)
        return p.bufferLength > 0 ? static_cast<size_t>(p.bufferLength) : 0;
    // Counts code units up to the terminating zero and returns bytes, so three characters with a
    // 2-byte SQLWCHAR give 6. The caller divides by sizeof(SQLWCHAR) again.
    if (wide) {
        size_t n = 0;
        const auto* w = static_cast<const SQLWCHAR*>(p.value);
        while (w[n])
            ++n;
        return n * sizeof(SQLWCHAR);
    }
    return std::strlen(static_cast<const char*>(p.value));
}

} // namespace

// Lets BindParameterValue check that a data-at-execution value sent with SQLPutData covers the
// whole fixed value. The 0 for texts, binary values and unknown types makes that check pass for
// them.
size_t FixedValueSize(SQLSMALLINT cType)
{
    switch (cType) {
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return 1;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return sizeof(SQLSMALLINT);
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
        return sizeof(SQLINTEGER);
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return sizeof(SQLBIGINT);
    case SQL_C_FLOAT:
        return sizeof(SQLREAL);
    case SQL_C_DOUBLE:
        return sizeof(SQLDOUBLE);
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default:
        return 0;
    }
}

namespace {

// SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so a temporary string or the
// local text buffer can be passed.
int BindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

// SQL_LEN_DATA_AT_EXEC(n) gives values at or below SQL_LEN_DATA_AT_EXEC_OFFSET, so both forms of
// data at execution are caught here.
bool ParameterBinding::IsDataAtExecution() const
{
    return indicator && (*indicator == SQL_DATA_AT_EXEC || *indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
}

// Any SQL type not listed, such as dates and decimals, is sent as character text.
SQLSMALLINT ParameterBinding::EffectiveCType() const
{
    if (cType != SQL_C_DEFAULT)
        return cType;
    switch (sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SQL_C_WCHAR;
    case SQL_INTEGER:
        return SQL_C_SLONG;
    case SQL_SMALLINT:
        return SQL_C_SSHORT;
    case SQL_TINYINT:
        return SQL_C_STINYINT;
    case SQL_BIGINT:
        return SQL_C_SBIGINT;
    case SQL_BIT:
        return SQL_C_BIT;
    case SQL_REAL:
        return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQL_C_DOUBLE;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return SQL_C_BINARY;
    default:
        return SQL_C_CHAR;
    }
}

// SQL_C_DEFAULT is accepted because EffectiveCType resolves it. Every type listed here, and every
// type EffectiveCType can return, has a case in BindParameterValue's switch.
bool IsSupportedParameterType(SQLSMALLINT cType)
{
    switch (cType) {
    case SQL_C_DEFAULT:
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

// A data-at-execution parameter is rewritten to point at the bytes sent with SQLPutData, then
// bound again by the ordinary path. Any other parameter is read from the application's buffer
// through its indicator.
const char* BindParameterValue(sqlite3_stmt* statement, int index, const ParameterBinding& p,
                               const std::string* putValue, std::string* why)
{
    const SQLSMALLINT cType = p.EffectiveCType();
    int rc = SQLITE_OK;
    if (p.IsDataAtExecution()) {
        // No bytes were sent for this parameter, so it is bound as NULL.
        if (!putValue)
            return sqlite3_bind_null(statement, index) == SQLITE_OK ? nullptr : "HY000";
        // In the copy the indicator is null, so the recursive call neither takes this branch again
        // nor treats the value as NULL. The recursion therefore ends after one step.
        ParameterBinding sent = p;
        sent.indicator = nullptr;
        sent.value = const_cast<char*>(putValue->data());
        sent.bufferLength = static_cast<SQLLEN>(putValue->size());
        // A character value is bound straight from the sent bytes. Its length is their count, so a
        // zero byte inside them is kept.
        if (cType == SQL_C_CHAR) {
            rc = BindText(statement, index, *putValue);
            return rc == SQLITE_OK ? nullptr : (*why = sqlite3_errstr(rc), "HY000");
        }
        if (cType == SQL_C_WCHAR) {
            // The sent bytes are read as size / sizeof(SQLWCHAR) code units. With a 2-byte
            // SQLWCHAR, 7 bytes give 3 units and the odd byte is dropped.
            rc = BindText(statement, index,
                          Utf8FromWide(reinterpret_cast<const SQLWCHAR*>(putValue->data()),
                                       static_cast<SQLLEN>(putValue->size() / sizeof(SQLWCHAR))));
            return rc == SQLITE_OK ? nullptr : (*why = sqlite3_errstr(rc), "HY000");
        }
        // A binary value is its bytes (bufferLength above); a number or date was sent whole, in its own form.
        if (cType != SQL_C_BINARY && putValue->size() < FixedValueSize(cType)) {
            *why = "Parameter " + std::to_string(index) + " was sent short of its value";
            return "22026";
        }
        // A binary value uses bufferLength, because with no indicator ByteLength takes the whole
        // buffer. A number or date reads its first FixedValueSize bytes, and any further sent
        // bytes are ignored.
        return BindParameterValue(statement, index, sent, nullptr, why);
    }
    // Both SQL_NULL_DATA and a null buffer pointer bind NULL.
    if ((p.indicator && *p.indicator == SQL_NULL_DATA) || !p.value)
        return sqlite3_bind_null(statement, index) == SQLITE_OK ? nullptr : "HY000";

    // Holds the date and time texts below. snprintf stops at its size.
    char text[64];
    switch (cType) {
    case SQL_C_CHAR:
        // A text with SQL_NTS is measured with strlen; otherwise the indicator's count is used.
        rc = sqlite3_bind_text(statement, index, static_cast<const char*>(p.value),
                               static_cast<int>(ByteLength(p, false)), SQLITE_TRANSIENT);
        break;
    case SQL_C_WCHAR:
        rc = BindText(statement, index,
                      Utf8FromWide(static_cast<const SQLWCHAR*>(p.value),
                                   static_cast<SQLLEN>(ByteLength(p, true) / sizeof(SQLWCHAR))));
        break;
    case SQL_C_BINARY:
        rc = sqlite3_bind_blob(statement, index, p.value, static_cast<int>(ByteLength(p, false)), SQLITE_TRANSIENT);
        break;
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
        // Read as an unsigned byte, so 200 binds 200. The SQL_C_STINYINT case reads the same byte
        // as -56.
        rc = sqlite3_bind_int64(statement, index, Read<SQLCHAR>(p.value));
        break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        rc = sqlite3_bind_int64(statement, index, Read<SQLSCHAR>(p.value));
        break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        rc = sqlite3_bind_int64(statement, index, Read<SQLSMALLINT>(p.value));
        break;
    case SQL_C_USHORT:
        rc = sqlite3_bind_int64(statement, index, Read<SQLUSMALLINT>(p.value));
        break;
    case SQL_C_LONG:
    case SQL_C_SLONG:
        rc = sqlite3_bind_int64(statement, index, Read<SQLINTEGER>(p.value));
        break;
    case SQL_C_ULONG:
        // Widened to 64 bits, so 4294967295 stays positive.
        rc = sqlite3_bind_int64(statement, index, Read<SQLUINTEGER>(p.value));
        break;
    case SQL_C_SBIGINT:
        rc = sqlite3_bind_int64(statement, index, Read<SQLBIGINT>(p.value));
        break;
    case SQL_C_UBIGINT: {
        const auto v = Read<SQLUBIGINT>(p.value);
        // SQLite's integers are signed 64-bit, so 2^63 and above cannot be stored and fail with
        // 22003.
        if (v > static_cast<SQLUBIGINT>(INT64_MAX)) {
            *why = "Numeric value out of range for parameter " + std::to_string(index);
            return "22003";
        }
        rc = sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(v));
        break;
    }
    case SQL_C_FLOAT:
        // The float is widened to double, the only floating type SQLite binds.
        rc = sqlite3_bind_double(statement, index, Read<SQLREAL>(p.value));
        break;
    case SQL_C_DOUBLE:
        rc = sqlite3_bind_double(statement, index, Read<SQLDOUBLE>(p.value));
        break;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
        const auto d = Read<SQL_DATE_STRUCT>(p.value);
        // Bound as text in the form YYYY-MM-DD; a month of 3 is written as 03.
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", d.year, d.month, d.day);
        rc = BindText(statement, index, text);
        break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        const auto t = Read<SQL_TIME_STRUCT>(p.value);
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", t.hour, t.minute, t.second);
        rc = BindText(statement, index, text);
        break;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
        const auto t = Read<SQL_TIMESTAMP_STRUCT>(p.value);
        int n = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
                              t.minute, t.second);
        // fraction is in nanoseconds; dividing by 1000000 keeps milliseconds, so 123456789 appends
        // .123. The n > 0 test skips the append when the first snprintf failed.
        if (t.fraction > 0 && n > 0) // nanoseconds, shown to the millisecond
            std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%03u", t.fraction / 1000000);
        rc = BindText(statement, index, text);
        break;
    }
    default:
        *why = "Parameter " + std::to_string(index) + " has a C type the driver cannot read";
        // A C type with no case here gets HYC00 rather than a guessed conversion.
        return "HYC00";
    }
    // Any failure of a SQLite bind call is reported as HY000, with SQLite's text for the code.
    if (rc != SQLITE_OK) {
        *why = sqlite3_errstr(rc);
        return "HY000";
    }
    return nullptr;
}

} // namespace tallywick::platform::odbc
