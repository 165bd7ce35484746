// The work behind the entry points, shared by the ANSI, wide and catalogue ones.
#include "platform/odbc/ExportSupport.h"

#include "platform/odbc/ColumnType.h"
#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/WideText.h"

#include <algorithm>
#include <cstring>

namespace tallywick::platform::odbc {

// Maps an ODBC handle type to the matching typed lookup and returns whatever Env, Dbc or Stmt
// gives for the handle. Any other type yields nullptr, which callers such as DiagFieldCall turn
// into SQL_INVALID_HANDLE.
DriverHandle* AnyHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        return Env(handle);
    case SQL_HANDLE_DBC:
        return Dbc(handle);
    case SQL_HANDLE_STMT:
        return Stmt(handle);
    default:
        return nullptr;
    }
}

// Turns an ANSI argument into a std::string. A null pointer gives an empty string, and SQL_NTS
// reads up to the terminating NUL. Any other length takes exactly that many bytes, with negative
// lengths clamped to zero: a length of -5 gives an empty string rather than a huge size_t.
std::string Text(SQLCHAR* text, SQLINTEGER length)
{
    if (!text)
        return {};
    if (length == SQL_NTS)
        return reinterpret_cast<const char*>(text);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(std::max<SQLINTEGER>(length, 0)));
}

// Adds a record with native code 0 and the driver prefix, then returns SQL_ERROR, so callers can
// write return Fail(...). The header return code is not set here; callers that want it pass the
// result through Done.
SQLRETURN Fail(DriverHandle* h, const char* state, const std::string& message)
{
    h->diagnostics.Add(state, 0, "[Tallywick][ODBC]" + message);
    return SQL_ERROR;
}

// Stores ret as the header field that SQL_DIAG_RETURNCODE reports (see DiagFieldValue) and hands
// it back unchanged, so it can wrap a return expression.
SQLRETURN Done(DriverHandle* h, SQLRETURN ret)
{
    h->diagnostics.returnCode = ret;
    return ret;
}

// Treats SQL_SUCCESS_WITH_INFO from WriteOut as a cut text and records 01004 for it. Every other
// return code passes through without a record.
SQLRETURN NoteTruncation(DriverHandle* h, SQLRETURN ret)
{
    if (ret == SQL_SUCCESS_WITH_INFO)
        h->diagnostics.Add("01004", 0, "[Tallywick][ODBC]String data, right truncated");
    return ret;
}

// Text values go to CopyOut, or to CopyOutWide for the wide entry points, with wideInBytes passed
// on. Numbers are written at the width in value.size, and that size is what the length outputs
// report.
SQLRETURN WriteOut(const OutValue& value, SQLPOINTER target, SQLLEN bufferLength, bool wide, bool wideInBytes,
                   SQLSMALLINT* length16, SQLINTEGER* length32)
{
    if (value.isText) {
        return wide ? CopyOutWide(value.text, static_cast<SQLWCHAR*>(target), bufferLength, wideInBytes, length16,
                                  length32)
                    : CopyOut(value.text, static_cast<SQLCHAR*>(target), bufferLength, length16, length32);
    }
    // A null target still gets its lengths filled below, so a caller can ask for the size alone.
    if (target) {
        // The width picks the store: a 2-byte value is narrowed to SQLSMALLINT and a 4-byte one to
        // SQLINTEGER. Any other size copies the whole number field, so an 8-byte SQLLEN is written
        // in full.
        switch (value.size) {
        case sizeof(SQLSMALLINT): {
            const auto n = static_cast<SQLSMALLINT>(value.number);
            std::memcpy(target, &n, sizeof n);
            break;
        }
        case sizeof(SQLINTEGER): {
            const auto n = static_cast<SQLINTEGER>(value.number);
            std::memcpy(target, &n, sizeof n);
            break;
        }
        default:
            std::memcpy(target, &value.number, sizeof value.number);
            break;
        }
    }
    if (length16)
        *length16 = static_cast<SQLSMALLINT>(value.size);
    if (length32)
        *length32 = value.size;
    return SQL_SUCCESS;
}

// Unlinks the statement from its connection's list before deleting it. This keeps FreeHandle's
// loop over the list from reaching a freed pointer, and it makes each call shrink the list by
// exactly one.
SQLRETURN FreeStatement(DriverStatement* s)
{
    auto& list = s->connection->statements;
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    delete s;
    return SQL_SUCCESS;
}

// The output is reset to SQL_NULL_HANDLE first, so every failure path leaves the caller with a
// null handle. The parent's diagnostics are cleared before the new handle is made.
SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    if (!output)
        return SQL_ERROR;
    *output = SQL_NULL_HANDLE;
    switch (type) {
    case SQL_HANDLE_ENV:
        *output = new DriverEnvironment();
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
        DriverEnvironment* env = Env(input);
        if (!env)
            return SQL_INVALID_HANDLE;
        env->diagnostics.Clear();
        *output = new DriverConnection(env);
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        DriverConnection* dbc = Dbc(input);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        dbc->diagnostics.Clear();
        // A statement can only be made on an open connection. Otherwise 08003 is recorded on the
        // connection, not on a statement.
        if (!dbc->db)
            return Fail(dbc, "08003", "Connection not open");
        auto* s = new DriverStatement(dbc);
        // The connection keeps every statement it made, so freeing the connection can free them
        // too.
        dbc->statements.push_back(s);
        *output = s;
        return SQL_SUCCESS;
    }
    default:
        return SQL_ERROR;
    }
}

SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        if (!Env(handle))
            return SQL_INVALID_HANDLE;
        delete Env(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC: {
        DriverConnection* dbc = Dbc(handle);
        if (!dbc)
            return SQL_INVALID_HANDLE;
        // FreeStatement removes the last entry each time, so the loop ends once every statement of
        // the connection has been deleted, before the connection itself goes.
        while (!dbc->statements.empty())
            FreeStatement(dbc->statements.back());
        delete dbc;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_STMT: {
        DriverStatement* s = Stmt(handle);
        if (!s)
            return SQL_INVALID_HANDLE;
        return FreeStatement(s);
    }
    default:
        return SQL_ERROR;
    }
}

// Clears old diagnostics, parses the key=value text and lets the connection open the database. The
// completed string is filled by Connect.
SQLRETURN DriverConnect(DriverConnection* dbc, const std::string& in, std::string* completed)
{
    dbc->diagnostics.Clear();
    return dbc->Connect(ConnectionString::Parse(in), completed);
}

// One diagnostic field (SQLGetDiagField); header fields with record 0.
SQLRETURN DiagFieldValue(DriverHandle* h, SQLSMALLINT record, SQLSMALLINT field, OutValue* value)
{
    // Header fields (number of records, return code, row counts) are answered before any record
    // lookup, so they work with record 0.
    DiagnosticList& d = h->diagnostics;
    switch (field) {
    case SQL_DIAG_NUMBER:
        *value = OutValue::Of<SQLINTEGER>(d.Count());
        return SQL_SUCCESS;
    case SQL_DIAG_RETURNCODE:
        *value = OutValue::Of<SQLRETURN>(d.returnCode);
        return SQL_SUCCESS;
    // The row count exists only on statements. It is -1 until something has run; an environment or
    // connection handle gets SQL_ERROR.
    case SQL_DIAG_ROW_COUNT:
        if (h->kind != HandleKind::Statement)
            return SQL_ERROR;
        *value = OutValue::Of<SQLLEN>(static_cast<DriverStatement*>(h)->rowCount);
        return SQL_SUCCESS;
    // Always 0: no cursor row count is kept.
    case SQL_DIAG_CURSOR_ROW_COUNT:
        *value = OutValue::Of<SQLLEN>(0);
        return SQL_SUCCESS;
    default:
        break;
    }
    // A record number with no record behind it, including 0 for a record field, gives SQL_NO_DATA.
    const DiagnosticRecord* r = d.Record(record);
    if (!r)
        return SQL_NO_DATA;
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        *value = OutValue::Of(r->state);
        return SQL_SUCCESS;
    case SQL_DIAG_NATIVE:
        *value = OutValue::Of<SQLINTEGER>(r->native);
        return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
        *value = OutValue::Of(r->message);
        return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
    // States that start with "IM" (rfind at position 0 tests the prefix) are classed as ODBC 3.0.
    // All others are classed as ISO 9075.
    case SQL_DIAG_SUBCLASS_ORIGIN:
        *value = OutValue::Of(std::string(r->state.rfind("IM", 0) == 0 ? "ODBC 3.0" : "ISO 9075"));
        return SQL_SUCCESS;
    case SQL_DIAG_CONNECTION_NAME:
    // No names are kept for these, so both are reported as empty strings.
    case SQL_DIAG_SERVER_NAME:
        *value = OutValue::Of(std::string());
        return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
        *value = OutValue::Of<SQLINTEGER>(SQL_COLUMN_NUMBER_UNKNOWN);
        return SQL_SUCCESS;
    case SQL_DIAG_ROW_NUMBER:
        *value = OutValue::Of<SQLLEN>(SQL_ROW_NUMBER_UNKNOWN);
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

// The three lambdas set value and return SQL_SUCCESS, so each case is one return. They also fix
// the width WriteOut will use: text, a 2-byte SQLUSMALLINT or a 4-byte SQLUINTEGER. An unknown
// type records HY096.
SQLRETURN InfoValue(DriverConnection* dbc, SQLUSMALLINT type, OutValue* value)
{
    const auto text = [&](std::string t) {
        *value = OutValue::Of(std::move(t));
        return SQL_SUCCESS;
    };
    const auto small = [&](SQLUSMALLINT n) {
        *value = OutValue::Of(n);
        return SQL_SUCCESS;
    };
    const auto integer = [&](SQLUINTEGER n) {
        *value = OutValue::Of(n);
        return SQL_SUCCESS;
    };
    switch (type) {
    case SQL_DRIVER_ODBC_VER:
        return text("03.00");
    case SQL_ODBC_VER:
        return text("03.00.0000");
    case SQL_DRIVER_NAME:
        return text("libtallywick_odbc.so");
    case SQL_DRIVER_VER:
        return text("01.00.0000");
    case SQL_DBMS_NAME:
        return text("SQLite");
    case SQL_DBMS_VER:
        // Reports the version string of the SQLite library the driver runs with.
        return text(sqlite3_libversion());
    case SQL_DATA_SOURCE_NAME:
        return text(dbc->dataSource);
    case SQL_DATABASE_NAME:
    // There is no server: both names are the database path.
    case SQL_SERVER_NAME:
        return text(dbc->path);
    case SQL_USER_NAME:
    case SQL_CATALOG_NAME_SEPARATOR:
    case SQL_CATALOG_TERM:
    case SQL_SCHEMA_TERM:
    case SQL_PROCEDURE_TERM:
    case SQL_SPECIAL_CHARACTERS:
        return text("");
    case SQL_TABLE_TERM:
        return text("table");
    case SQL_IDENTIFIER_QUOTE_CHAR:
        return text("\"");
    case SQL_SEARCH_PATTERN_ESCAPE:
        return text("\\");
    case SQL_DATA_SOURCE_READ_ONLY:
        // Asks SQLite whether the "main" database was opened read-only; with no open database this
        // answers "N".
        return text(dbc->db && sqlite3_db_readonly(dbc->db, "main") == 1 ? "Y" : "N");
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
        return text("Y");
    case SQL_CATALOG_NAME:
    case SQL_PROCEDURES:
    case SQL_MULT_RESULT_SETS:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_OUTER_JOINS:
        return text("N");
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_LIKE_ESCAPE_CLAUSE:
        return text("Y");
    // A zero here means no fixed limit.
    case SQL_ACTIVE_STATEMENTS:
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
        return small(0);
    case SQL_TXN_CAPABLE:
        return small(SQL_TC_ALL);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        return small(SQL_CB_PRESERVE);
    case SQL_CONCAT_NULL_BEHAVIOR:
        return small(SQL_CB_NULL);
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE:
        return small(SQL_IC_MIXED);
    case SQL_NULL_COLLATION:
        return small(SQL_NC_LOW);
    case SQL_GETDATA_EXTENSIONS:
        return integer(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    case SQL_SCROLL_OPTIONS:
        // These are the only two cursor types that SetStatementAttribute keeps; keyset and dynamic
        // cursors are changed to static there.
        return integer(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC);
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        return integer(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE);
    // This matches DriverStatement::Fetch, which refuses every move but next on a forward-only
    // cursor with HY106.
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        return integer(SQL_CA1_NEXT);
    // A read opens no transaction of its own (see DriverStatement), so it sees what others committed; once a
    // transaction has written, it is serialised.
    case SQL_DEFAULT_TXN_ISOLATION:
        return integer(SQL_TXN_READ_COMMITTED);
    case SQL_TXN_ISOLATION_OPTION:
        return integer(SQL_TXN_READ_COMMITTED | SQL_TXN_SERIALIZABLE);
    case SQL_ODBC_INTERFACE_CONFORMANCE:
        return integer(SQL_OIC_CORE);
    case SQL_SQL_CONFORMANCE:
        return integer(SQL_SC_SQL92_ENTRY);
    case SQL_ASYNC_MODE:
        return integer(SQL_AM_NONE);
    case SQL_CURSOR_SENSITIVITY:
        return integer(SQL_INSENSITIVE);
    case SQL_KEYWORDS:
    case SQL_COLLATION_SEQ:
        return text("");
    case SQL_DESCRIBE_PARAMETER:
    case SQL_COLUMN_ALIAS:
    case SQL_MAX_ROW_SIZE_INCLUDES_LONG:
        return text("Y");
    case SQL_NEED_LONG_DATA_LEN:
    case SQL_ROW_UPDATES:
    case SQL_INTEGRITY:
    case SQL_MULTIPLE_ACTIVE_TXN:
        return text("N");
    case SQL_MAX_COLUMNS_IN_GROUP_BY:
    case SQL_MAX_COLUMNS_IN_INDEX:
    case SQL_MAX_COLUMNS_IN_ORDER_BY:
    case SQL_MAX_COLUMNS_IN_SELECT:
    case SQL_MAX_TABLES_IN_SELECT:
    case SQL_MAX_USER_NAME_LEN:
    case SQL_MAX_PROCEDURE_NAME_LEN:
    case SQL_MAX_IDENTIFIER_LEN:
    case SQL_ACTIVE_ENVIRONMENTS:
    case SQL_CATALOG_LOCATION:
    case SQL_FILE_USAGE:
        return small(0);
    case SQL_MAX_COLUMNS_IN_TABLE:
        return small(2000); // SQLite's limit
    case SQL_GROUP_BY:
        return small(SQL_GB_NO_RELATION);
    case SQL_CORRELATION_NAME:
        return small(SQL_CN_ANY);
    case SQL_NON_NULLABLE_COLUMNS:
        return small(SQL_NNC_NON_NULL);
    case SQL_ODBC_API_CONFORMANCE:
        return small(SQL_OAC_LEVEL1);
    case SQL_ODBC_SQL_CONFORMANCE:
        return small(SQL_OSC_CORE);
    case SQL_ODBC_SAG_CLI_CONFORMANCE:
        return small(SQL_OSCC_COMPLIANT);
    case SQL_MAX_STATEMENT_LEN:
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_CHAR_LITERAL_LEN:
    case SQL_MAX_BINARY_LITERAL_LEN:
    case SQL_MAX_INDEX_SIZE:
    case SQL_MAX_ASYNC_CONCURRENT_STATEMENTS:
    case SQL_CATALOG_USAGE:
    case SQL_SCHEMA_USAGE:
    case SQL_BATCH_SUPPORT:
    case SQL_BATCH_ROW_COUNT:
    case SQL_DATETIME_LITERALS:
    case SQL_TIMEDATE_ADD_INTERVALS:
    case SQL_TIMEDATE_DIFF_INTERVALS:
    case SQL_POSITIONED_STATEMENTS:
    case SQL_INFO_SCHEMA_VIEWS:
    case SQL_STANDARD_CLI_CONFORMANCE:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES2:
    case SQL_KEYSET_CURSOR_ATTRIBUTES2:
    // Functions and conversions of the {fn ...} escape clauses, which the driver does not rewrite.
    case SQL_STRING_FUNCTIONS:
    case SQL_NUMERIC_FUNCTIONS:
    case SQL_TIMEDATE_FUNCTIONS:
    case SQL_SYSTEM_FUNCTIONS:
    case SQL_CONVERT_FUNCTIONS:
    case SQL_CONVERT_BIGINT:
    case SQL_CONVERT_BINARY:
    case SQL_CONVERT_BIT:
    case SQL_CONVERT_CHAR:
    case SQL_CONVERT_DATE:
    case SQL_CONVERT_DECIMAL:
    case SQL_CONVERT_DOUBLE:
    case SQL_CONVERT_FLOAT:
    case SQL_CONVERT_INTEGER:
    case SQL_CONVERT_LONGVARCHAR:
    case SQL_CONVERT_NUMERIC:
    case SQL_CONVERT_REAL:
    case SQL_CONVERT_SMALLINT:
    case SQL_CONVERT_TIME:
    case SQL_CONVERT_TIMESTAMP:
    case SQL_CONVERT_TINYINT:
    case SQL_CONVERT_VARBINARY:
    case SQL_CONVERT_VARCHAR:
    case SQL_CONVERT_LONGVARBINARY:
    case SQL_CONVERT_WCHAR:
    case SQL_CONVERT_WVARCHAR:
    case SQL_CONVERT_WLONGVARCHAR:
        // A mask of 0 reports that none of these functions or conversions is offered.
        return integer(0);
    case SQL_OJ_CAPABILITIES:
        return integer(SQL_OJ_LEFT | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS);
    case SQL_SUBQUERIES:
        return integer(SQL_SQ_CORRELATED_SUBQUERIES | SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN);
    case SQL_UNION:
        return integer(SQL_U_UNION | SQL_U_UNION_ALL);
    case SQL_ALTER_TABLE:
        return integer(SQL_AT_ADD_COLUMN_SINGLE);
    case SQL_CREATE_TABLE:
        return integer(SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_CONSTRAINT | SQL_CT_TABLE_CONSTRAINT);
    case SQL_DROP_TABLE:
        return integer(SQL_DT_DROP_TABLE);
    case SQL_CREATE_VIEW:
        return integer(SQL_CV_CREATE_VIEW);
    case SQL_DROP_VIEW:
        return integer(SQL_DV_DROP_VIEW);
    case SQL_DDL_INDEX:
        return integer(SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX);
    case SQL_INDEX_KEYWORDS:
        return integer(SQL_IK_ALL);
    case SQL_INSERT_STATEMENT:
        return integer(SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED);
    case SQL_AGGREGATE_FUNCTIONS:
        return integer(SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX | SQL_AF_MIN
                       | SQL_AF_SUM);
    case SQL_PARAM_ARRAY_ROW_COUNTS:
        return integer(SQL_PARC_NO_BATCH);
    case SQL_PARAM_ARRAY_SELECTS:
        return integer(SQL_PAS_NO_SELECT);
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2:
        return integer(SQL_CA2_READ_ONLY_CONCURRENCY);
    case SQL_SCROLL_CONCURRENCY:
        return integer(SQL_SCCO_READ_ONLY);
    case SQL_FETCH_DIRECTION:
        // The directions listed are the moves of a static cursor. A forward-only cursor still
        // allows only next.
        return integer(SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR
                       | SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE);
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_POS_OPERATIONS:
    case SQL_STATIC_SENSITIVITY:
    case SQL_LOCK_TYPES:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
        return integer(0);
    default:
        // The unknown type number goes into the message to help tell which request failed.
        return Fail(dbc, "HY096", "Information type out of range: " + std::to_string(type));
    }
}

namespace {

// Returns true, after recording 07005 on the statement, when nothing is prepared or the prepared
// statement has no result columns (an INSERT, for example). Callers only need to return SQL_ERROR.
bool NoColumns(DriverStatement* s)
{
    if (s->result.ColumnCount() > 0)
        return false;
    Fail(s, "07005", "Prepared statement not a cursor-specification");
    return true;
}

} // namespace

SQLRETURN DescribeColumn(DriverStatement* s, SQLUSMALLINT column, bool wide, std::string* name,
                         SQLSMALLINT* dataType, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    if (NoColumns(s))
        return SQL_ERROR;
    // Columns are counted from 1, so column 0 (a bookmark) and anything past the last column give
    // 07009.
    if (column < 1 || column > s->result.ColumnCount())
        return Fail(s, "07009", "Invalid descriptor index");
    const ResultColumn& c = s->result.Column(column - 1);
    // The ODBC type, size and digits come from the column's declared SQLite type, together with
    // the wide flag of the caller.
    const ColumnType type = TypeOfDeclared(c.declaredType, wide);
    *name = c.name;
    if (dataType)
        *dataType = type.sqlType;
    if (size)
        *size = type.size;
    if (digits)
        *digits = type.digits;
    if (nullable)
        *nullable = c.nullable;
    return SQL_SUCCESS;
}

SQLRETURN ColumnFieldValue(DriverStatement* s, SQLUSMALLINT column, SQLUSMALLINT field, bool wide, OutValue* value)
{
    // The column count is answered before the column checks, so it works even when nothing is
    // prepared (reporting 0) and whatever column number is given.
    if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
        *value = OutValue::Of<SQLLEN>(s->result.ColumnCount());
        return SQL_SUCCESS;
    }
    if (NoColumns(s))
        return SQL_ERROR;
    if (column < 1 || column > s->result.ColumnCount())
        return Fail(s, "07009", "Invalid descriptor index");
    const ResultColumn& c = s->result.Column(column - 1);
    const ColumnType type = TypeOfDeclared(c.declaredType, wide);
    SQLLEN number = 0;
    switch (field) {
    case SQL_DESC_NAME:
    case SQL_COLUMN_NAME:
    case SQL_DESC_LABEL:
        *value = OutValue::Of(c.name);
        return SQL_SUCCESS;
    case SQL_DESC_BASE_COLUMN_NAME:
        *value = OutValue::Of(c.baseColumn.empty() ? c.name : c.baseColumn);
        return SQL_SUCCESS;
    case SQL_DESC_TYPE_NAME:
        *value = OutValue::Of(type.typeName);
        return SQL_SUCCESS;
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
        *value = OutValue::Of(c.table);
        return SQL_SUCCESS;
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
        *value = OutValue::Of(std::string());
        return SQL_SUCCESS;
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
        *value = OutValue::Of(std::string(type.isText ? "'" : ""));
        return SQL_SUCCESS;
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
        number = type.sqlType;
        break;
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION:
        number = static_cast<SQLLEN>(type.size);
        break;
    case SQL_DESC_OCTET_LENGTH:
    case SQL_COLUMN_LENGTH:
        number = type.octetLength;
        break;
    case SQL_DESC_DISPLAY_SIZE:
        number = type.displaySize;
        break;
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
        number = type.digits;
        break;
    case SQL_DESC_NUM_PREC_RADIX:
        number = type.radix;
        break;
    case SQL_DESC_UNSIGNED:
        // A type with no radix is reported as unsigned. Any type with a radix, meaning a numeric
        // one, is reported as signed.
        number = type.radix ? SQL_FALSE : SQL_TRUE;
        break;
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_FIXED_PREC_SCALE:
        number = SQL_FALSE;
        break;
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
        number = c.nullable;
        break;
    case SQL_DESC_CASE_SENSITIVE:
        number = type.isText ? SQL_TRUE : SQL_FALSE;
        break;
    case SQL_DESC_SEARCHABLE:
        number = SQL_PRED_SEARCHABLE;
        break;
    case SQL_DESC_UPDATABLE:
        number = SQL_ATTR_READWRITE_UNKNOWN;
        break;
    case SQL_DESC_UNNAMED:
        // An empty column name is reported as SQL_UNNAMED.
        number = c.name.empty() ? SQL_UNNAMED : SQL_NAMED;
        break;
    default:
        return Fail(s, "HY091", "Invalid descriptor field identifier");
    }
    *value = OutValue::Of(number);
    return SQL_SUCCESS;
}

// The statement's diagnostics are cleared first, then the field is looked up. A text field is
// copied into text with its byte count in length (a 16-bit length, so it goes in the length16
// slot). A numeric field goes only to number.
SQLRETURN ColumnAttributeCall(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* number, bool wide)
{
    DriverStatement* s = Stmt(handle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    OutValue v;
    SQLRETURN ret = ColumnFieldValue(s, column, field, wide, &v);
    if (ret != SQL_SUCCESS)
        return Done(s, ret);
    if (v.isText)
        return Done(s, NoteTruncation(s, WriteOut(v, text, bufferLength, wide, true, length)));
    if (number)
        *number = v.number;
    return SQL_SUCCESS;
}

SQLRETURN ConnectionAttributeCall(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                  SQLINTEGER* length, bool wide)
{
    DriverConnection* dbc = Dbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diagnostics.Clear();
    OutValue v;
    SQLRETURN ret = ConnectionAttributeValue(dbc, attribute, &v);
    // The attribute's length output is 32-bit, so it goes in the length32 slot and length16 is
    // null.
    if (ret == SQL_SUCCESS)
        ret = NoteTruncation(dbc, WriteOut(v, value, bufferLength, wide, true, nullptr, length));
    return Done(dbc, ret);
}

SQLRETURN InfoCall(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                   SQLSMALLINT* length, bool wide)
{
    DriverConnection* dbc = Dbc(handle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diagnostics.Clear();
    OutValue v;
    SQLRETURN ret = InfoValue(dbc, type, &v);
    // SQLGetInfo's length is 16-bit, so it fills the length16 slot. A failed lookup keeps the
    // HY096 record and skips the copy.
    if (ret == SQL_SUCCESS)
        ret = NoteTruncation(dbc, WriteOut(v, value, bufferLength, wide, true, length));
    return Done(dbc, ret);
}

SQLRETURN DiagFieldCall(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                        SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* length, bool wide)
{
    // Reading diagnostics changes none: a cut text is told by the return code alone.
    DriverHandle* h = AnyHandle(handleType, handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    OutValue v;
    const SQLRETURN ret = DiagFieldValue(h, record, field, &v);
    // Errors from DiagFieldValue, such as SQL_NO_DATA for a missing record, are returned as they
    // are.
    return ret == SQL_SUCCESS ? WriteOut(v, info, bufferLength, wide, true, length) : ret;
}

SQLRETURN SetStatementAttribute(DriverStatement* s, SQLINTEGER attribute, SQLPOINTER value)
{
    s->diagnostics.Clear();
    // Integer attributes arrive in the pointer argument itself. For example
    // (SQLPOINTER)SQL_CURSOR_STATIC becomes the number SQL_CURSOR_STATIC here.
    const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
        if (number == SQL_CURSOR_FORWARD_ONLY || number == SQL_CURSOR_STATIC) {
            s->cursorType = number;
            return SQL_SUCCESS;
        }
        // Every result is a snapshot: keyset and dynamic cursors become static.
        s->cursorType = SQL_CURSOR_STATIC;
        s->diagnostics.Add("01S02", 0, "[Tallywick][ODBC]Option value changed to a static cursor");
        return SQL_SUCCESS_WITH_INFO;
    case SQL_ATTR_CONCURRENCY:
        // Concurrency is always stored as read-only; asking for anything else still succeeds, but
        // with 01S02.
        s->concurrency = SQL_CONCUR_READ_ONLY;
        if (number != SQL_CONCUR_READ_ONLY) {
            s->diagnostics.Add("01S02", 0, "[Tallywick][ODBC]Option value changed to read-only concurrency");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
        // The row array size field is never changed from 1. Any other requested size is answered
        // with 01S02 and one row per fetch.
        if (number != 1) {
            s->diagnostics.Add("01S02", 0, "[Tallywick][ODBC]Option value changed to one row per fetch");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        // Pointer attributes are stored as given and written through later, so the caller's buffer
        // must stay valid while the statement uses it.
        s->rowsFetched = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
        s->rowStatus = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
        // Stored for the row limit that the fetch code counts against.
        s->maxRows = number;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
        // Unlike the cases above, more than one set of parameters is refused outright with HYC00,
        // not changed to 1.
        if (number != 1)
            return Fail(s, "HYC00", "Arrays of parameters are not supported: bind one set of values");
        return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        s->paramsProcessed = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_PARAM_BIND_TYPE:
    case SQL_ATTR_PARAM_STATUS_PTR:
    case SQL_ATTR_PARAM_OPERATION_PTR:
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_ASYNC_ENABLE:
        // Accepted without being stored; reading them back through GetStatementAttribute gives 0
        // from its default branch.
        return SQL_SUCCESS;
    default:
        return Fail(s, "HY092", "Invalid attribute identifier: " + std::to_string(attribute));
    }
}

// Pointer attributes write the stored pointer itself, and all others write an SQLULEN. Unknown
// attributes answer 0 instead of failing.
SQLRETURN GetStatementAttribute(DriverStatement* s, SQLINTEGER attribute, SQLPOINTER value)
{
    s->diagnostics.Clear();
    SQLULEN number = 0;
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE:
        number = s->cursorType;
        break;
    case SQL_ATTR_CONCURRENCY:
        number = s->concurrency;
        break;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
    case SQL_ATTR_PARAMSET_SIZE:
        number = 1;
        break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
        if (value)
            *static_cast<SQLULEN**>(value) = s->paramsProcessed;
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
        number = s->maxRows;
        break;
    case SQL_ATTR_ROW_NUMBER:
        // The row number is the 0-based cursor plus one. A cursor at index 4 gives 5, and 0 means
        // there is no current row.
        number = s->hasResult && s->cursor >= 0 && s->cursor < s->result.RowCount()
                     ? static_cast<SQLULEN>(s->cursor + 1)
                     : 0;
        break;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        if (value)
            *static_cast<SQLULEN**>(value) = s->rowsFetched;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
        if (value)
            *static_cast<SQLUSMALLINT**>(value) = s->rowStatus;
        return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        // No descriptor handles: hand out the statement itself so callers that only store it keep working.
        if (value)
            *static_cast<SQLPOINTER*>(value) = s;
        return SQL_SUCCESS;
    default:
        number = 0;
        break;
    }
    if (value)
        *static_cast<SQLULEN*>(value) = number;
    return SQL_SUCCESS;
}

SQLRETURN SetConnectionAttribute(DriverConnection* dbc, SQLINTEGER attribute, SQLPOINTER value)
{
    dbc->diagnostics.Clear();
    const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
    switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
        // Takes effect at the next connect: SQLite fixes the mode when the file is opened.
        dbc->readOnly = number == SQL_MODE_READ_ONLY;
        return SQL_SUCCESS;
    case SQL_ATTR_AUTOCOMMIT: {
        const bool on = number == SQL_AUTOCOMMIT_ON;
        // Turning autocommit on while SQLite has an open transaction (sqlite3_get_autocommit
        // returns 0) commits that transaction first. If the commit fails, the error is returned
        // and autoCommit keeps its old value.
        if (on && !dbc->autoCommit && dbc->db && !sqlite3_get_autocommit(dbc->db)) {
            const int rc = sqlite3_exec(dbc->db, "COMMIT", nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK)
                return dbc->SqliteError(dbc, rc, false);
        }
        dbc->autoCommit = on;
        return SQL_SUCCESS;
    }
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_CONNECTION_TIMEOUT:
        // Read by the busy handler at each wait, so a change applies to an open connection too.
        if (number > 0)
            dbc->busyTimeoutMs = static_cast<int>(std::min<SQLULEN>(number, 3600) * 1000);
        return SQL_SUCCESS;
    case SQL_ATTR_TXN_ISOLATION:
    case SQL_ATTR_ODBC_CURSORS:
    case SQL_ATTR_TRACE:
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_QUIET_MODE:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_METADATA_ID:
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_CURRENT_CATALOG:
        // Accepted and ignored; nothing is stored for these.
        return SQL_SUCCESS;
    default:
        // Statement attributes set on the connection apply to every later statement in ODBC 2; nothing of
        // ours depends on them.
        if (attribute >= 0 && attribute < 100)
            return SQL_SUCCESS;
        return Fail(dbc, "HY092", "Invalid attribute identifier: " + std::to_string(attribute));
    }
}

SQLRETURN ConnectionAttributeValue(DriverConnection* dbc, SQLINTEGER attribute, OutValue* value)
{
    // Every numeric attribute is reported as a 4-byte SQLUINTEGER. The catalog is reported as an
    // empty text.
    SQLUINTEGER number = 0;
    switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
        number = dbc->readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
        break;
    case SQL_ATTR_AUTOCOMMIT:
        number = dbc->autoCommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        // A connection counts as dead exactly when no database is open.
        number = dbc->db ? SQL_CD_FALSE : SQL_CD_TRUE;
        break;
    case SQL_ATTR_TXN_ISOLATION:
        number = SQL_TXN_READ_COMMITTED;
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_CONNECTION_TIMEOUT:
        // Milliseconds are turned back into whole seconds, truncating: 1500 ms reads as 1.
        number = static_cast<SQLUINTEGER>(dbc->busyTimeoutMs / 1000);
        break;
    case SQL_ATTR_METADATA_ID:
        number = SQL_FALSE;
        break;
    case SQL_ATTR_CURRENT_CATALOG:
        *value = OutValue::Of(std::string());
        return SQL_SUCCESS;
    default:
        return Fail(dbc, "HY092", "Invalid attribute identifier: " + std::to_string(attribute));
    }
    *value = OutValue::Of(number);
    return SQL_SUCCESS;
}

SQLRETURN EndTransaction(DriverConnection* dbc, SQLSMALLINT completion)
{
    dbc->diagnostics.Clear();
    // With no open database, or when SQLite has no transaction open, there is nothing to end, so
    // this succeeds at once. Any completion other than SQL_COMMIT rolls back.
    if (!dbc->db || sqlite3_get_autocommit(dbc->db))
        return SQL_SUCCESS;
    const int rc = sqlite3_exec(dbc->db, completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    // A failed COMMIT or ROLLBACK is reported through the connection's SqliteError.
    return rc == SQLITE_OK ? SQL_SUCCESS : dbc->SqliteError(dbc, rc, false);
}

} // namespace tallywick::platform::odbc
