// The wide (UTF-16) ODBC entry points, which the driver manager calls for Unicode applications. Texts in are
// turned into UTF-8 and go the ANSI way; texts out come back as UTF-16, counted in characters where ODBC counts
// characters and in bytes where it counts bytes (SQLColAttributeW, SQLGetInfoW, SQLGetDiagFieldW,
// SQLGetConnectAttrW).
#include "platform/odbc/ExportSupport.h"
#include "platform/odbc/WideText.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

using namespace tallywick::platform::odbc;

namespace {

// A null record (one past the last) gives SQL_NO_DATA. The state's copy has room for six units and
// its result is dropped. The returned code comes from the message copy alone, so a cut message
// gives SQL_SUCCESS_WITH_INFO.
SQLRETURN DiagRecordWide(const DiagnosticRecord* r, SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                         SQLSMALLINT bufferChars, SQLSMALLINT* textChars)
{
    if (!r)
        return SQL_NO_DATA;
    if (state)
        CopyOutWide(r->state, state, 6, false, nullptr);
    if (native)
        *native = r->native;
    return CopyOutWide(r->message, message, bufferChars, false, textChars);
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

// Only when the connect returns SQL_SUCCESS is the completed string copied out. If that copy cuts
// it, NoteTruncation adds the 01004 record. Done keeps the final code for the diagnostic header.
SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC ConnectionHandle, SQLHWND, SQLWCHAR* InConnectionString,
                                    SQLSMALLINT StringLength1, SQLWCHAR* OutConnectionString,
                                    SQLSMALLINT BufferLength, SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT)
{
    // No dialog is ever shown: every completion mode behaves as SQL_DRIVER_NOPROMPT.
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    std::string completed;
    SQLRETURN ret = DriverConnect(dbc, Utf8FromWide(InConnectionString, StringLength1), &completed);
    if (ret == SQL_SUCCESS)
        ret = NoteTruncation(dbc, CopyOutWide(completed, OutConnectionString, BufferLength, false, StringLength2Ptr));
    return Done(dbc, ret);
}

// The user name and password are not used. The server name becomes the DSN, wrapped in braces so
// that a name containing ; or = stays one value of the connection string.
SQLRETURN SQL_API SQLConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* ServerName, SQLSMALLINT NameLength1, SQLWCHAR*,
                              SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    return Done(dbc, DriverConnect(dbc, "DSN={" + Utf8FromWide(ServerName, NameLength1) + "}", nullptr));
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText, SQLINTEGER TextLength)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    // Earlier records are cleared, so after the call the handle holds only this call's
    // diagnostics.
    s->diagnostics.Clear();
    return Done(s, s->Execute(Utf8FromWide(StatementText, TextLength)));
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText, SQLINTEGER TextLength)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    return Done(s, s->Prepare(Utf8FromWide(StatementText, TextLength)));
}

// The statement text comes back unchanged, only re-encoded through UTF-8. Its length goes out
// through the 32-bit pointer, because this call counts in SQLINTEGER.
SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle, SQLWCHAR* InStatementText, SQLINTEGER TextLength1,
                                SQLWCHAR* OutStatementText, SQLINTEGER BufferLength, SQLINTEGER* TextLength2Ptr)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    dbc->diagnostics.Clear();
    return Done(dbc, NoteTruncation(dbc, CopyOutWide(Utf8FromWide(InStatementText, TextLength1), OutStatementText,
                                                     BufferLength, false, nullptr, TextLength2Ptr)));
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLWCHAR* ColumnName,
                                  SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                  SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable)
{
    DriverStatement* s = Stmt(StatementHandle);
    if (!s)
        return SQL_INVALID_HANDLE;
    s->diagnostics.Clear();
    std::string name;
    // The wide flag is passed on to DescribeColumn. The name is written out only when describing
    // succeeded.
    SQLRETURN ret = DescribeColumn(s, ColumnNumber, true, &name, DataType, ColumnSize, DecimalDigits, Nullable);
    if (ret == SQL_SUCCESS)
        ret = NoteTruncation(s, CopyOutWide(name, ColumnName, BufferLength, false, NameLength));
    return Done(s, ret);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                   SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                   SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLLEN* NumericAttribute)
{
    return ColumnAttributeCall(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                               StringLength, NumericAttribute, true);
}

// This older attribute call takes the same path as SQLColAttributeW, writing texts as UTF-16
// counted in bytes.
SQLRETURN SQL_API SQLColAttributesW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                    SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttribute,
                                    SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLLEN* NumericAttribute)
{
    return ColumnAttributeCall(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                               StringLength, NumericAttribute, true);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValuePtr,
                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    // The true flag selects UTF-16 output with lengths in bytes.
    return InfoCall(ConnectionHandle, InfoType, InfoValuePtr, BufferLength, StringLength, true);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                     SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    return ConnectionAttributeCall(ConnectionHandle, Attribute, Value, BufferLength, StringLength, true);
}

// This call takes no buffer length, so SQL_MAX_OPTION_STRING_LENGTH wide characters are assumed.
// They are given in bytes, since the wide attribute call counts bytes.
SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLPOINTER Value)
{
    return ConnectionAttributeCall(ConnectionHandle, Option, Value,
                                   SQL_MAX_OPTION_STRING_LENGTH * static_cast<SQLINTEGER>(sizeof(SQLWCHAR)), nullptr,
                                   true);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER)
{
    // The attributes the driver keeps are numbers; text ones (a trace file, a catalogue) are accepted and unused.
    DriverConnection* dbc = Dbc(ConnectionHandle);
    // The string length is not passed on; Value is handed over as it stands.
    return dbc ? Done(dbc, SetConnectionAttribute(dbc, Attribute, Value)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC ConnectionHandle, SQLUSMALLINT Option, SQLULEN Value)
{
    DriverConnection* dbc = Dbc(ConnectionHandle);
    // The option's number is carried in the pointer argument, the form SetConnectionAttribute
    // takes for numeric attributes.
    return dbc ? Done(dbc, SetConnectionAttribute(dbc, Option, reinterpret_cast<SQLPOINTER>(Value)))
               : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER,
                                  SQLINTEGER*)
{
    DriverStatement* s = Stmt(StatementHandle);
    // The buffer and string length arguments are not passed on: GetStatementAttribute writes
    // through Value alone.
    return s ? Done(s, GetStatementAttribute(s, Attribute, Value)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER)
{
    DriverStatement* s = Stmt(StatementHandle);
    // The string length is dropped as in SQLGetStmtAttrW.
    return s ? Done(s, SetStatementAttribute(s, Attribute, Value)) : SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber, SQLWCHAR* Sqlstate,
                                 SQLINTEGER* NativeError, SQLWCHAR* MessageText, SQLSMALLINT BufferLength,
                                 SQLSMALLINT* TextLength)
{
    DriverHandle* h = AnyHandle(HandleType, Handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    // A record number below 1 or a negative buffer fails without adding a diagnostic record. A
    // number past the last record gives SQL_NO_DATA through DiagRecordWide.
    if (RecNumber < 1 || BufferLength < 0)
        return SQL_ERROR;
    return DiagRecordWide(h->diagnostics.Record(RecNumber), Sqlstate, NativeError, MessageText, BufferLength,
                          TextLength);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                   SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                                   SQLSMALLINT* StringLength)
{
    return DiagFieldCall(HandleType, Handle, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength, true);
}

SQLRETURN SQL_API SQLErrorW(SQLHENV EnvironmentHandle, SQLHDBC ConnectionHandle, SQLHSTMT StatementHandle,
                            SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                            SQLSMALLINT BufferLength, SQLSMALLINT* TextLength)
{
    // The most specific handle given is used: statement, then connection, then environment. A
    // non-null handle of the wrong kind gives SQL_INVALID_HANDLE rather than falling back to the
    // next.
    DriverHandle* h = StatementHandle ? static_cast<DriverHandle*>(Stmt(StatementHandle))
                      : ConnectionHandle ? static_cast<DriverHandle*>(Dbc(ConnectionHandle))
                                         : static_cast<DriverHandle*>(Env(EnvironmentHandle));
    if (!h)
        return SQL_INVALID_HANDLE;
    // Writes the record TakeNextForSQLError returns, or gives SQL_NO_DATA once it returns none.
    return DiagRecordWide(h->diagnostics.TakeNextForSQLError(), Sqlstate, NativeError, MessageText,
                          BufferLength, TextLength);
}

} // extern "C"
#pragma GCC visibility pop
