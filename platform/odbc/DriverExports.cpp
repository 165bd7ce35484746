// The ANSI ODBC entry points of the driver library, as the driver manager calls them for ANSI applications (the
// program itself among them). They check the handle, clear its diagnostics and hand the work to the connection
// and statement objects. Only the SQL* names and ConfigDSN are exported.
#include "platform/odbc/ExportSupport.h"
#include "platform/odbc/WideText.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

using namespace tallywick::platform::odbc;

namespace {

// Shared by SQLBindParameter and SQLBindParam. It checks the number, the direction and the C type
// in that order, and leaves the binding table untouched when any check fails. Only the
// application's pointers and sizes are stored; no value is read here. The number is not checked
// against the prepared statement's markers.
SQLRETURN BindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT InputOutputType,
                        SQLSMALLINT ValueType, SQLSMALLINT ParameterType, SQLULEN ColumnSize,
                        SQLSMALLINT DecimalDigits, SQLPOINTER ParameterValuePtr, SQLLEN BufferLength,
                        SQLLEN* StrLen_or_IndPtr)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    // ParameterNumber is unsigned, so only 0 fails this test.
    if (ParameterNumber < 1)
        return Done(s, Fail(s, "07009", "Invalid descriptor index: parameters are numbered from 1"));
    if (InputOutputType != SQL_PARAM_INPUT)
        return Done(s, Fail(s, "HYC00", "Only input parameters are supported"));
    if (!IsSupportedParameterType(ValueType))
        return Done(s, Fail(s, "HY003", "Invalid application buffer type: " + std::to_string(ValueType)));
    // Binding parameter 3 first grows the table to three entries. Entries 1 and 2 stay as
    // constructed until they are bound.
    if (s->parameters.size() < ParameterNumber)
        s->parameters.resize(ParameterNumber);
    ParameterBinding& p = s->parameters[ParameterNumber - 1];
    p.bound = true;
    p.cType = ValueType;
    p.sqlType = ParameterType;
    p.columnSize = ColumnSize;
    p.digits = DecimalDigits;
    p.value = ParameterValuePtr;
    p.bufferLength = BufferLength;
    p.indicator = StrLen_or_IndPtr;
    return SQL_SUCCESS;
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

// These forward to the common allocator. The ODBC 2 forms below fix the handle type that the ODBC
// 3 call takes as an argument.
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

// SQL_CLOSE resets the statement, SQL_DROP frees it, SQL_UNBIND forgets every column binding and
// SQL_RESET_PARAMS every parameter binding. Any other option gives HY092.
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
        s->parameters.clear();
        return SQL_SUCCESS;
    default:
        return Fail(s, "HY092", "Invalid option");
    }
}

// Only SQL_ATTR_ODBC_VERSION is stored, taken from the pointer value itself as ODBC passes integer
// attributes. Every other attribute is accepted and ignored.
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
    // An attribute that is not known reads as 0. SQL_ATTR_OUTPUT_NTS always reads as SQL_TRUE. The
    // value is written as an SQLINTEGER whatever buffer length is given.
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
    // The diagnostics are not cleared here, unlike in most entry points.
    return dbc ? Done(dbc, SetConnectionAttribute(dbc, Attribute, Value)) : SQL_INVALID_HANDLE;
}

// The ODBC 2 form passes the value as an integer. It is cast to a pointer so that it takes the
// same path as SQLSetConnectAttr.
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    return dbc ? Done(dbc, SetConnectionAttribute(dbc, Option, reinterpret_cast<SQLPOINTER>(Value)))
               : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    // The final false is passed into the shared helpers by every entry point in this file.
    return ConnectionAttributeCall(ConnectionHandle, Attribute, Value, BufferLength, StringLength, false);
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLPOINTER Value)
{
    // ODBC 2: a text value's buffer is at least SQL_MAX_OPTION_STRING_LENGTH bytes.
    return ConnectionAttributeCall(ConnectionHandle, Option, Value, SQL_MAX_OPTION_STRING_LENGTH, nullptr, false);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC ConnectionHandle, SQLHWND, SQLCHAR* InConnectionString,
                                   SQLSMALLINT StringLength1, SQLCHAR* OutConnectionString, SQLSMALLINT BufferLength,
                                   SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT)
{
    // No dialog is ever shown: every completion mode behaves as SQL_DRIVER_NOPROMPT.
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    std::string completed;
    // The window handle and the completion mode are ignored.
    SQLRETURN ret = DriverConnect(dbc, Text(InConnectionString, StringLength1), &completed);
    // The completed connection string is copied out only when the connect succeeded.
    if (ret == SQL_SUCCESS)
        ret = NoteTruncation(dbc, CopyOut(completed, OutConnectionString, BufferLength, StringLength2Ptr));
    return Done(dbc, ret);
}

// The user name and password are ignored. Wrapping the data source name in braces keeps a ";" or
// "=" in it from splitting the string when it is parsed again.
SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1, SQLCHAR*,
                             SQLSMALLINT, SQLCHAR*, SQLSMALLINT)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    // The database file then comes from the data source's DBQ entry.
    return Done(dbc, DriverConnect(dbc, "DSN={" + Text(ServerName, NameLength1) + "}", nullptr));
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    // Answers success even when no file is open; Disconnect unprepares the statements before
    // closing the file.
    dbc->diagnostics.Clear();
    dbc->Disconnect();
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    return InfoCall(ConnectionHandle, InfoType, InfoValue, BufferLength, StringLength, false);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, SetStatementAttribute(s, Attribute, Value)) : SQL_INVALID_HANDLE;
}

// As SQLSetConnectOption, the ODBC 2 integer value is passed on as a pointer.
SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT StatementHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    DriverStatement* s = Stmt(StatementHandle);
    return s ? Done(s, SetStatementAttribute(s, Option, reinterpret_cast<SQLPOINTER>(Value))) : SQL_INVALID_HANDLE;
}

// The buffer length and the length pointer are ignored, so every attribute is written into Value
// by GetStatementAttribute alone.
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
    // The text is run as given; nothing is translated first.
    return Done(s, s->Execute(Text(StatementText, TextLength)));
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return Done(s, s->Prepare(Text(StatementText, TextLength)));
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return Done(s, s->ExecutePrepared());
}

// Reports the column count of whatever result the statement holds, with no check of its state.
SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (ColumnCount)
        *ColumnCount = static_cast<SQLSMALLINT>(s->result.ColumnCount());
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCount)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    // The marker count exists only after SQLPrepare, so asking before it gives HY010.
    if (!s->isPrepared)
        return Done(s, Fail(s, "HY010", "Function sequence error: nothing prepared"));
    if (ParameterCount)
        *ParameterCount = static_cast<SQLSMALLINT>(s->ParameterCount());
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                   SQLSMALLINT InputOutputType, SQLSMALLINT ValueType, SQLSMALLINT ParameterType,
                                   SQLULEN ColumnSize, SQLSMALLINT DecimalDigits, SQLPOINTER ParameterValuePtr,
                                   SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr)
{
    return BindParameter(StatementHandle, ParameterNumber, InputOutputType, ValueType, ParameterType, ColumnSize,
                         DecimalDigits, ParameterValuePtr, BufferLength, StrLen_or_IndPtr);
}

// The ODBC 3 form without a direction or a buffer length: always an input parameter, with a buffer
// length of 0.
SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType,
                               SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                               SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind)
{
    return BindParameter(StatementHandle, ParameterNumber, SQL_PARAM_INPUT, ValueType, ParameterType,
                         LengthPrecision, ParameterScale, ParameterValue, 0, StrLen_or_Ind);
}

// The number must lie between 1 and the prepared statement's marker count. An unbound marker is
// described as VARCHAR of 255. A bound one reports the SQL type and column size it was bound with.
// The decimal digits are always 0 and every marker is nullable.
SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT* DataTypePtr,
                                   SQLULEN* ParameterSizePtr, SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    if (!s->isPrepared)
        return Done(s, Fail(s, "HY010", "Function sequence error: nothing prepared"));
    if (ParameterNumber < 1 || ParameterNumber > s->ParameterCount())
        return Done(s, Fail(s, "07009", "Invalid descriptor index: no parameter " + std::to_string(ParameterNumber)));
    // SQLite gives a marker no type: it takes whatever it is given. A text is the safe answer; a marker
    // already bound keeps the type it was bound with.
    SQLSMALLINT type = SQL_VARCHAR;
    SQLULEN size = 255;
    // The binding table may be shorter than the marker count, so its size is checked before
    // indexing.
    if (ParameterNumber <= s->parameters.size() && s->parameters[ParameterNumber - 1].bound) {
        type = s->parameters[ParameterNumber - 1].sqlType;
        size = s->parameters[ParameterNumber - 1].columnSize;
    }
    if (DataTypePtr)
        *DataTypePtr = type;
    if (ParameterSizePtr)
        *ParameterSizePtr = size;
    if (DecimalDigitsPtr)
        *DecimalDigitsPtr = 0;
    if (NullablePtr)
        *NullablePtr = SQL_NULLABLE;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    // The data-at-execution exchange is kept by the statement between SQLParamData and SQLPutData
    // calls.
    return Done(s, s->ParamData(Value));
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return Done(s, s->PutData(Data, StrLen_or_Ind));
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC ConnectionHandle, SQLCHAR* InStatementText, SQLINTEGER TextLength1,
                               SQLCHAR* OutStatementText, SQLINTEGER BufferLength, SQLINTEGER* TextLength2Ptr)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    // The text goes back unchanged, since statements reach SQLite as written.
    dbc->diagnostics.Clear();
    // Statements go to SQLite as they are written.
    return Done(dbc, NoteTruncation(dbc, CopyOut(Text(InStatementText, TextLength1), OutStatementText,
                                                 BufferLength, nullptr, TextLength2Ptr)));
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    // Whatever row count the statement last recorded, with no check of its state.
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
    std::string name;
    SQLRETURN ret = DescribeColumn(s, ColumnNumber, false, &name, DataType, ColumnSize, DecimalDigits, Nullable);
    // The name is copied out only when the column could be described, so a failed call leaves
    // ColumnName untouched.
    if (ret == SQL_SUCCESS)
        ret = NoteTruncation(s, CopyOut(name, ColumnName, BufferLength, NameLength));
    return Done(s, ret);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                                  SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                  SQLLEN* NumericAttribute)
{
    return ColumnAttributeCall(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                               StringLength, NumericAttribute, false);
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                   SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLLEN* NumericAttribute)
{
    // The ODBC 2 form passes the same field identifiers, unchanged, to the same helper as
    // SQLColAttribute.
    return ColumnAttributeCall(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                               StringLength, NumericAttribute, false);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                             SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    // Column 0 is the bookmark column, which is refused.
    if (ColumnNumber < 1)
        return Done(s, Fail(s, "07009", "Bookmark columns are not supported"));
    // Grows the table as SQLBindParameter does. The column number is not checked against the
    // result's column count, so a binding may be made before any result exists.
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
    // The caller's row-count and status pointers stand in for the statement's own during this one
    // fetch. The saved ones are put back afterwards, so a later SQLFetch or SQLFetchScroll writes
    // where it did before.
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
    // Closing with no open result is an error here; SQLFreeStmt with SQL_CLOSE resets without this
    // check.
    if (!s->hasResult)
        return Done(s, Fail(s, "24000", "Invalid cursor state: no open cursor"));
    s->Reset();
    return SQL_SUCCESS;
}

// Nothing runs in the background, so there is never anything to cancel. The call succeeds for any
// statement handle and leaves its diagnostics as they were.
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
    // A statement gives at most one result, so there is never a next one.
    return SQL_NO_DATA;
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType)
{
    // Only a connection handle ends a transaction. Any other handle type is checked as an
    // environment and answered with success, without touching its connections.
    if (HandleType == SQL_HANDLE_DBC) {
        DriverConnection* dbc = Dbc(Handle);
        return dbc ? Done(dbc, EndTransaction(dbc, CompletionType)) : SQL_INVALID_HANDLE;
    }
    return Env(Handle) ? SQL_SUCCESS : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLTransact(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLUSMALLINT CompletionType)
{
    // A non-null connection handle takes precedence over the environment handle.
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
    // The diagnostics are not cleared, so the records of the last call can be read one by one.
    DriverHandle* h = AnyHandle(HandleType, Handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    // A record number below 1 or a negative buffer length gives SQL_ERROR and adds no record.
    if (RecNumber < 1 || BufferLength < 0)
        return SQL_ERROR;
    const DiagnosticRecord* r = h->diagnostics.Record(RecNumber);
    if (!r)
        return SQL_NO_DATA;
    // The state is copied into 6 bytes: five characters and a NUL.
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
    return DiagFieldCall(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength, false);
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
    // Each call takes the next record, so repeated calls walk the list oldest first until
    // SQL_NO_DATA.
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
