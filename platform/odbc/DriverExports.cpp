// The ODBC entry points of the driver library, as the driver manager calls them. They check the handle, clear
// its diagnostics and hand the work to the connection and statement objects. Only these names are exported.
#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/DriverHandle.h"
#include "platform/odbc/DriverStatement.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace tallywick::platform::odbc;

namespace {

template <typename T, HandleKind K>
T* As(SQLHANDLE handle)
{
    auto* h = static_cast<DriverHandle*>(handle);
    return h && h->kind == K ? static_cast<T*>(h) : nullptr;
}

DriverEnvironment* Env(SQLHANDLE h) { return As<DriverEnvironment, HandleKind::Environment>(h); }
DriverConnection* Dbc(SQLHANDLE h) { return As<DriverConnection, HandleKind::Connection>(h); }
DriverStatement* Stmt(SQLHANDLE h) { return As<DriverStatement, HandleKind::Statement>(h); }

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

std::string Text(SQLCHAR* text, SQLINTEGER length)
{
    if (!text)
        return {};
    if (length == SQL_NTS)
        return reinterpret_cast<const char*>(text);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(std::max<SQLINTEGER>(length, 0)));
}

SQLRETURN Fail(DriverHandle* h, const char* state, const std::string& message)
{
    h->diagnostics.Add(state, 0, "[Tallywick][ODBC]" + message);
    return SQL_ERROR;
}

SQLRETURN Done(DriverHandle* h, SQLRETURN ret)
{
    h->diagnostics.returnCode = ret;
    return ret;
}

SQLRETURN FreeStatement(DriverStatement* s)
{
    auto& list = s->connection->statements;
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    delete s;
    return SQL_SUCCESS;
}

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
        if (!dbc->db)
            return Fail(dbc, "08003", "Connection not open");
        auto* s = new DriverStatement(dbc);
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

SQLRETURN DriverConnect(DriverConnection* dbc, const std::string& in, SQLCHAR* out, SQLSMALLINT outMax,
                        SQLSMALLINT* outLength)
{
    dbc->diagnostics.Clear();
    std::string completed;
    SQLRETURN ret = dbc->Connect(ConnectionString::Parse(in), &completed);
    if (ret != SQL_SUCCESS)
        return Done(dbc, ret);
    if (out || outLength) {
        if (CopyOut(completed, out, outMax, outLength) == SQL_SUCCESS_WITH_INFO && out) {
            dbc->diagnostics.Add("01004", 0, "[Tallywick][ODBC]String data, right truncated");
            ret = SQL_SUCCESS_WITH_INFO;
        }
    }
    return Done(dbc, ret);
}

// One diagnostic field (SQLGetDiagField); header fields with record 0.
SQLRETURN DiagField(DriverHandle* h, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT bufferLength,
                    SQLSMALLINT* length)
{
    DiagnosticList& d = h->diagnostics;
    switch (field) {
    case SQL_DIAG_NUMBER:
        if (info)
            *static_cast<SQLINTEGER*>(info) = d.Count();
        return SQL_SUCCESS;
    case SQL_DIAG_RETURNCODE:
        if (info)
            *static_cast<SQLRETURN*>(info) = d.returnCode;
        return SQL_SUCCESS;
    case SQL_DIAG_ROW_COUNT: {
        if (h->kind != HandleKind::Statement)
            return SQL_ERROR;
        if (info)
            *static_cast<SQLLEN*>(info) = static_cast<DriverStatement*>(h)->rowCount;
        return SQL_SUCCESS;
    }
    case SQL_DIAG_CURSOR_ROW_COUNT:
        if (info)
            *static_cast<SQLLEN*>(info) = 0;
        return SQL_SUCCESS;
    default:
        break;
    }
    const DiagnosticRecord* r = d.Record(record);
    if (!r)
        return SQL_NO_DATA;
    auto* text = static_cast<SQLCHAR*>(info);
    switch (field) {
    case SQL_DIAG_SQLSTATE:
        return CopyOut(r->state, text, bufferLength, length);
    case SQL_DIAG_NATIVE:
        if (info)
            *static_cast<SQLINTEGER*>(info) = r->native;
        return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
        return CopyOut(r->message, text, bufferLength, length);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        return CopyOut(r->state.rfind("IM", 0) == 0 ? "ODBC 3.0" : "ISO 9075", text, bufferLength, length);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return CopyOut("", text, bufferLength, length);
    case SQL_DIAG_COLUMN_NUMBER:
    case SQL_DIAG_ROW_NUMBER:
        if (info)
            *static_cast<SQLLEN*>(info) = -2; // unknown
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

SQLRETURN ColumnAttribute(DriverStatement* s, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                          SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* number)
{
    s->diagnostics.Clear();
    if (!s->hasResult)
        return Fail(s, "07005", "Prepared statement not a cursor-specification");
    if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
        if (number)
            *number = s->result.ColumnCount();
        return SQL_SUCCESS;
    }
    if (column < 1 || column > s->result.ColumnCount())
        return Fail(s, "07009", "Invalid descriptor index");
    const ResultColumn& c = s->result.Column(column - 1);
    const ColumnType type = TypeOfDeclared(c.declaredType);
    auto* out = static_cast<SQLCHAR*>(text);
    SQLLEN value = 0;
    switch (field) {
    case SQL_DESC_NAME:
    case SQL_COLUMN_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
        return CopyOut(c.name, out, bufferLength, length);
    case SQL_DESC_TYPE_NAME:
        return CopyOut(c.declaredType.empty() ? "VARCHAR" : c.declaredType, out, bufferLength, length);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
        return CopyOut("", out, bufferLength, length);
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE:
        value = type.sqlType;
        break;
    case SQL_DESC_LENGTH:
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_DESC_PRECISION:
    case SQL_COLUMN_PRECISION:
        value = static_cast<SQLLEN>(type.size);
        break;
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_NUM_PREC_RADIX:
        value = field == SQL_DESC_UNSIGNED ? SQL_FALSE : 0;
        break;
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
        value = SQL_NULLABLE_UNKNOWN;
        break;
    case SQL_DESC_CASE_SENSITIVE:
        value = SQL_TRUE;
        break;
    case SQL_DESC_SEARCHABLE:
        value = SQL_PRED_SEARCHABLE;
        break;
    case SQL_DESC_UPDATABLE:
        value = SQL_ATTR_READWRITE_UNKNOWN;
        break;
    case SQL_DESC_UNNAMED:
        value = c.name.empty() ? SQL_UNNAMED : SQL_NAMED;
        break;
    default:
        return Fail(s, "HY091", "Invalid descriptor field identifier");
    }
    if (number)
        *number = value;
    return SQL_SUCCESS;
}

SQLRETURN InfoString(const std::string& value, SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* length)
{
    return CopyOut(value, static_cast<SQLCHAR*>(info), bufferLength, length);
}

template <typename T>
SQLRETURN InfoNumber(T value, SQLPOINTER info, SQLSMALLINT* length)
{
    if (info)
        std::memcpy(info, &value, sizeof value);
    if (length)
        *length = sizeof value;
    return SQL_SUCCESS;
}

SQLRETURN GetInfo(DriverConnection* dbc, SQLUSMALLINT type, SQLPOINTER info, SQLSMALLINT bufferLength,
                  SQLSMALLINT* length)
{
    dbc->diagnostics.Clear();
    switch (type) {
    case SQL_DRIVER_ODBC_VER:
        return InfoString("03.00", info, bufferLength, length);
    case SQL_ODBC_VER:
        return InfoString("03.00.0000", info, bufferLength, length);
    case SQL_DRIVER_NAME:
        return InfoString("libtallywick_odbc.so", info, bufferLength, length);
    case SQL_DRIVER_VER:
        return InfoString("01.00.0000", info, bufferLength, length);
    case SQL_DBMS_NAME:
        return InfoString("SQLite", info, bufferLength, length);
    case SQL_DBMS_VER:
        return InfoString(sqlite3_libversion(), info, bufferLength, length);
    case SQL_DATA_SOURCE_NAME:
        return InfoString(dbc->dataSource, info, bufferLength, length);
    case SQL_DATABASE_NAME:
    case SQL_SERVER_NAME:
        return InfoString(dbc->path, info, bufferLength, length);
    case SQL_USER_NAME:
    case SQL_CATALOG_NAME_SEPARATOR:
    case SQL_CATALOG_TERM:
    case SQL_SCHEMA_TERM:
    case SQL_PROCEDURE_TERM:
    case SQL_SPECIAL_CHARACTERS:
        return InfoString("", info, bufferLength, length);
    case SQL_TABLE_TERM:
        return InfoString("table", info, bufferLength, length);
    case SQL_IDENTIFIER_QUOTE_CHAR:
        return InfoString("\"", info, bufferLength, length);
    case SQL_SEARCH_PATTERN_ESCAPE:
        return InfoString("\\", info, bufferLength, length);
    case SQL_DATA_SOURCE_READ_ONLY:
        return InfoString(dbc->db && sqlite3_db_readonly(dbc->db, "main") == 1 ? "Y" : "N", info, bufferLength,
                          length);
    case SQL_ACCESSIBLE_TABLES:
    case SQL_ACCESSIBLE_PROCEDURES:
        return InfoString("Y", info, bufferLength, length);
    case SQL_CATALOG_NAME:
    case SQL_PROCEDURES:
    case SQL_MULT_RESULT_SETS:
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
    case SQL_OUTER_JOINS:
        return InfoString("N", info, bufferLength, length);
    case SQL_EXPRESSIONS_IN_ORDERBY:
    case SQL_LIKE_ESCAPE_CLAUSE:
        return InfoString("Y", info, bufferLength, length);
    case SQL_ACTIVE_STATEMENTS:
    case SQL_MAX_DRIVER_CONNECTIONS:
    case SQL_MAX_COLUMN_NAME_LEN:
    case SQL_MAX_TABLE_NAME_LEN:
    case SQL_MAX_SCHEMA_NAME_LEN:
    case SQL_MAX_CATALOG_NAME_LEN:
    case SQL_MAX_CURSOR_NAME_LEN:
        return InfoNumber<SQLUSMALLINT>(0, info, length);
    case SQL_TXN_CAPABLE:
        return InfoNumber<SQLUSMALLINT>(SQL_TC_ALL, info, length);
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
        return InfoNumber<SQLUSMALLINT>(SQL_CB_PRESERVE, info, length);
    case SQL_CONCAT_NULL_BEHAVIOR:
        return InfoNumber<SQLUSMALLINT>(SQL_CB_NULL, info, length);
    case SQL_IDENTIFIER_CASE:
    case SQL_QUOTED_IDENTIFIER_CASE:
        return InfoNumber<SQLUSMALLINT>(SQL_IC_MIXED, info, length);
    case SQL_NULL_COLLATION:
        return InfoNumber<SQLUSMALLINT>(SQL_NC_LOW, info, length);
    case SQL_GETDATA_EXTENSIONS:
        return InfoNumber<SQLUINTEGER>(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND, info, length);
    case SQL_SCROLL_OPTIONS:
        return InfoNumber<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC, info, length);
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
        return InfoNumber<SQLUINTEGER>(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE, info, length);
    case SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1:
        return InfoNumber<SQLUINTEGER>(SQL_CA1_NEXT, info, length);
    case SQL_DEFAULT_TXN_ISOLATION:
    case SQL_TXN_ISOLATION_OPTION:
        return InfoNumber<SQLUINTEGER>(SQL_TXN_SERIALIZABLE, info, length);
    case SQL_ODBC_INTERFACE_CONFORMANCE:
        return InfoNumber<SQLUINTEGER>(SQL_OIC_CORE, info, length);
    case SQL_SQL_CONFORMANCE:
        return InfoNumber<SQLUINTEGER>(SQL_SC_SQL92_ENTRY, info, length);
    case SQL_ASYNC_MODE:
        return InfoNumber<SQLUINTEGER>(SQL_AM_NONE, info, length);
    case SQL_CURSOR_SENSITIVITY:
        return InfoNumber<SQLUINTEGER>(SQL_INSENSITIVE, info, length);
    case SQL_BOOKMARK_PERSISTENCE:
    case SQL_POS_OPERATIONS:
    case SQL_STATIC_SENSITIVITY:
    case SQL_LOCK_TYPES:
    case SQL_DYNAMIC_CURSOR_ATTRIBUTES1:
    case SQL_KEYSET_CURSOR_ATTRIBUTES1:
        return InfoNumber<SQLUINTEGER>(0, info, length);
    default:
        return Fail(dbc, "HY096", "Information type out of range: " + std::to_string(type));
    }
}

SQLRETURN SetStatementAttribute(DriverStatement* s, SQLINTEGER attribute, SQLPOINTER value)
{
    s->diagnostics.Clear();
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
        s->concurrency = SQL_CONCUR_READ_ONLY;
        if (number != SQL_CONCUR_READ_ONLY) {
            s->diagnostics.Add("01S02", 0, "[Tallywick][ODBC]Option value changed to read-only concurrency");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
    case SQL_ROWSET_SIZE:
        if (number != 1) {
            s->diagnostics.Add("01S02", 0, "[Tallywick][ODBC]Option value changed to one row per fetch");
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        s->rowsFetched = static_cast<SQLULEN*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR:
        s->rowStatus = static_cast<SQLUSMALLINT*>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_ROWS:
        s->maxRows = number;
        return SQL_SUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_ROW_BIND_TYPE:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_ASYNC_ENABLE:
        return SQL_SUCCESS;
    default:
        return Fail(s, "HY092", "Invalid attribute identifier: " + std::to_string(attribute));
    }
}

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
        number = 1;
        break;
    case SQL_ATTR_MAX_ROWS:
        number = s->maxRows;
        break;
    case SQL_ATTR_ROW_NUMBER:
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
        return SQL_SUCCESS;
    default:
        // Statement attributes set on the connection apply to every later statement in ODBC 2; nothing of
        // ours depends on them.
        if (attribute >= 0 && attribute < 100)
            return SQL_SUCCESS;
        return Fail(dbc, "HY092", "Invalid attribute identifier: " + std::to_string(attribute));
    }
}

SQLRETURN GetConnectionAttribute(DriverConnection* dbc, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER bufferLength, SQLINTEGER* length)
{
    dbc->diagnostics.Clear();
    SQLUINTEGER number = 0;
    switch (attribute) {
    case SQL_ATTR_ACCESS_MODE:
        number = dbc->readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE;
        break;
    case SQL_ATTR_AUTOCOMMIT:
        number = dbc->autoCommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        number = dbc->db ? SQL_CD_FALSE : SQL_CD_TRUE;
        break;
    case SQL_ATTR_TXN_ISOLATION:
        number = SQL_TXN_SERIALIZABLE;
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
    case SQL_ATTR_CONNECTION_TIMEOUT:
        number = static_cast<SQLUINTEGER>(dbc->busyTimeoutMs / 1000);
        break;
    case SQL_ATTR_CURRENT_CATALOG:
        return CopyOut("", static_cast<SQLCHAR*>(value), bufferLength, nullptr, length);
    default:
        return Fail(dbc, "HY092", "Invalid attribute identifier: " + std::to_string(attribute));
    }
    if (value)
        *static_cast<SQLUINTEGER*>(value) = number;
    if (length)
        *length = sizeof number;
    return SQL_SUCCESS;
}

SQLRETURN EndTransaction(DriverConnection* dbc, SQLSMALLINT completion)
{
    dbc->diagnostics.Clear();
    if (!dbc->db || sqlite3_get_autocommit(dbc->db))
        return SQL_SUCCESS;
    const int rc = sqlite3_exec(dbc->db, completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? SQL_SUCCESS : dbc->SqliteError(dbc, rc, false);
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle)
{
    return AllocHandle(HandleType, InputHandle, OutputHandle);
}

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* EnvironmentHandle)
{
    return AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, EnvironmentHandle);
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV EnvironmentHandle, SQLHDBC* ConnectionHandle)
{
    return AllocHandle(SQL_HANDLE_DBC, EnvironmentHandle, ConnectionHandle);
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC ConnectionHandle, SQLHSTMT* StatementHandle)
{
    return AllocHandle(SQL_HANDLE_STMT, ConnectionHandle, StatementHandle);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) { return FreeHandle(HandleType, Handle); }

SQLRETURN SQL_API SQLFreeEnv(SQLHENV EnvironmentHandle) { return FreeHandle(SQL_HANDLE_ENV, EnvironmentHandle); }

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC ConnectionHandle) { return FreeHandle(SQL_HANDLE_DBC, ConnectionHandle); }

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    switch (Option) {
    case SQL_CLOSE:
        s->Reset();
        return SQL_SUCCESS;
    case SQL_DROP:
        return FreeStatement(s);
    case SQL_UNBIND:
        s->bindings.clear();
        return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
        return SQL_SUCCESS;
    default:
        return Fail(s, "HY092", "Invalid option");
    }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER)
{
    DriverEnvironment* env = Env(EnvironmentHandle);
    if (!env)
        return SQL_INVALID_HANDLE;
    env->diagnostics.Clear();
    if (Attribute == SQL_ATTR_ODBC_VERSION)
        env->odbcVersion = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(Value));
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER,
                                SQLINTEGER* StringLength)
{
    DriverEnvironment* env = Env(EnvironmentHandle);
    if (!env)
        return SQL_INVALID_HANDLE;
    env->diagnostics.Clear();
    SQLINTEGER number = 0;
    if (Attribute == SQL_ATTR_ODBC_VERSION)
        number = env->odbcVersion;
    else if (Attribute == SQL_ATTR_OUTPUT_NTS)
        number = SQL_TRUE;
    if (Value)
        *static_cast<SQLINTEGER*>(Value) = number;
    if (StringLength)
        *StringLength = sizeof number;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    return dbc ? Done(dbc, SetConnectionAttribute(dbc, Attribute, Value)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    return dbc ? Done(dbc, SetConnectionAttribute(dbc, Option, reinterpret_cast<SQLPOINTER>(Value)))
               : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    return dbc ? Done(dbc, GetConnectionAttribute(dbc, Attribute, Value, BufferLength, StringLength))
               : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLPOINTER Value)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    return dbc ? Done(dbc, GetConnectionAttribute(dbc, Option, Value, 0, nullptr)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC ConnectionHandle, SQLHWND, SQLCHAR* InConnectionString,
                                   SQLSMALLINT StringLength1, SQLCHAR* OutConnectionString, SQLSMALLINT BufferLength,
                                   SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT)
{
    // No dialog is ever shown: every completion mode behaves as SQL_DRIVER_NOPROMPT.
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    return DriverConnect(dbc, Text(InConnectionString, StringLength1), OutConnectionString, BufferLength,
                         StringLength2Ptr);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR*,
                             SQLSMALLINT, SQLCHAR*, SQLSMALLINT)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    // The database file then comes from the data source's DBQ entry.
    return DriverConnect(dbc, "DSN={" + Text(ServerName, NameLength1) + "}", nullptr, 0, nullptr);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diagnostics.Clear();
    dbc->Disconnect();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    return dbc ? Done(dbc, GetInfo(dbc, InfoType, InfoValue, BufferLength, StringLength)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, SetStatementAttribute(s, Attribute, Value)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, SetStatementAttribute(s, Option, reinterpret_cast<SQLPOINTER>(Value))) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER,
                                 SQLINTEGER*)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, GetStatementAttribute(s, Attribute, Value)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLPOINTER Value)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, GetStatementAttribute(s, Option, Value)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    s->isPrepared = false;
    return Done(s, s->Execute(Text(StatementText, TextLength)));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    s->Reset();
    s->prepared = Text(StatementText, TextLength);
    s->isPrepared = true;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (!s->isPrepared)
        return Done(s, Fail(s, "HY010", "Function sequence error: nothing prepared"));
    return Done(s, s->Execute(s->prepared));
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (ColumnCount)
        *ColumnCount = static_cast<SQLSMALLINT>(s->hasResult ? s->result.ColumnCount() : 0);
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCount)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    if (ParameterCount)
        *ParameterCount = 0;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (RowCount)
        *RowCount = s->rowCount;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                 SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (!s->hasResult)
        return Done(s, Fail(s, "07005", "Prepared statement not a cursor-specification"));
    if (ColumnNumber < 1 || ColumnNumber > s->result.ColumnCount())
        return Done(s, Fail(s, "07009", "Invalid descriptor index"));
    const ResultColumn& c = s->result.Column(ColumnNumber - 1);
    const ColumnType type = TypeOfDeclared(c.declaredType);
    if (DataType)
        *DataType = type.sqlType;
    if (ColumnSize)
        *ColumnSize = type.size;
    if (DecimalDigits)
        *DecimalDigits = 0;
    if (Nullable)
        *Nullable = SQL_NULLABLE_UNKNOWN;
    return Done(s, CopyOut(c.name, ColumnName, BufferLength, NameLength));
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                                  SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                  SQLLEN* NumericAttribute)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, ColumnAttribute(s, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                                       StringLength, NumericAttribute))
             : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                   SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLLEN* NumericAttribute)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, ColumnAttribute(s, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                                       StringLength, NumericAttribute))
             : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                             SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (ColumnNumber < 1)
        return Done(s, Fail(s, "07009", "Bookmark columns are not supported"));
    if (s->bindings.size() < ColumnNumber)
        s->bindings.resize(ColumnNumber);
    s->bindings[ColumnNumber - 1] = {TargetType, TargetValue, BufferLength, StrLen_or_Ind};
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return Done(s, s->Fetch(SQL_FETCH_NEXT, 0));
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return Done(s, s->Fetch(FetchOrientation, FetchOffset));
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT StatementHandle, SQLUSMALLINT FetchOrientation, SQLLEN FetchOffset,
                                   SQLULEN* RowCountPtr, SQLUSMALLINT* RowStatusArray)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    SQLULEN* savedCount = s->rowsFetched;
    SQLUSMALLINT* savedStatus = s->rowStatus;
    s->rowsFetched = RowCountPtr;
    s->rowStatus = RowStatusArray;
    const SQLRETURN ret = s->Fetch(static_cast<SQLSMALLINT>(FetchOrientation), FetchOffset);
    s->rowsFetched = savedCount;
    s->rowStatus = savedStatus;
    return Done(s, ret);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                             SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return Done(s, s->GetData(ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_IndPtr));
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (!s->hasResult)
        return Done(s, Fail(s, "24000", "Invalid cursor state: no open cursor"));
    s->Reset();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT StatementHandle)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType)
{
    if (HandleType == SQL_HANDLE_DBC) {
        DriverConnection* dbc = Dbc(Handle);
        return dbc ? Done(dbc, EndTransaction(dbc, CompletionType)) : SQL_INVALID_HANDLE;
    }
    return Env(Handle) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLUSMALLINT CompletionType)
{
    if (ConnectionHandle) {
        DriverConnection* dbc = Dbc(ConnectionHandle);
        return dbc ? Done(dbc, EndTransaction(dbc, static_cast<SQLSMALLINT>(CompletionType))) : SQL_INVALID_HANDLE;
    }
    return Env(EnvironmentHandle) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate,
                                SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                                SQLSMALLINT* TextLength)
{
    DriverHandle* h = AnyHandle(HandleType, Handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    if (RecNumber < 1 || BufferLength < 0)
        return SQL_ERROR;
    const DiagnosticRecord* r = h->diagnostics.Record(RecNumber);
    if (!r)
        return SQL_NO_DATA;
    if (Sqlstate)
        CopyOut(r->state, Sqlstate, 6, nullptr);
    if (NativeError)
        *NativeError = r->native;
    return CopyOut(r->message, MessageText, BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                  SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                                  SQLSMALLINT* StringLength)
{
    DriverHandle* h = AnyHandle(HandleType, Handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    return DiagField(h, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength);
}

SQLRETURN SQL_API SQLError(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLHSTMT StatementHandle,
                           SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                           SQLSMALLINT* TextLength)
{
    // The most specific handle given is the one asked about, as in ODBC 2.
    DriverHandle* h = StatementHandle ? static_cast<DriverHandle*>(Stmt(StatementHandle))
                      : ConnectionHandle ? static_cast<DriverHandle*>(Dbc(ConnectionHandle))
                                         : static_cast<DriverHandle*>(Env(EnvironmentHandle));
    if (!h)
        return SQL_INVALID_HANDLE;
    const DiagnosticRecord* r = h->diagnostics.TakeNextForSQLError();
    if (!r)
        return SQL_NO_DATA;
    if (Sqlstate)
        CopyOut(r->state, Sqlstate, 6, nullptr);
    if (NativeError)
        *NativeError = r->native;
    return CopyOut(r->message, MessageText, BufferLength, TextLength);
}

} // extern "C"
#pragma GCC visibility pop
