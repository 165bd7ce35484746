// What the ANSI, wide and catalogue entry points share: recognising handles, diagnostics, and the work behind
// each call up to the point where a text is handed out, which each side then writes in its own form.
#pragma once

#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/DriverHandle.h"
#include "platform/odbc/DriverStatement.h"

#include <sqlext.h>

#include <string>

namespace tallywick::platform::odbc {

template <typename T, HandleKind K>
T* As(SQLHANDLE handle)
{
    auto* h = static_cast<DriverHandle*>(handle);
    return h && h->kind == K ? static_cast<T*>(h) : nullptr;
}

inline DriverEnvironment* Env(SQLHANDLE h) { return As<DriverEnvironment, HandleKind::Environment>(h); }
inline DriverConnection* Dbc(SQLHANDLE h) { return As<DriverConnection, HandleKind::Connection>(h); }
inline DriverStatement* Stmt(SQLHANDLE h) { return As<DriverStatement, HandleKind::Statement>(h); }
DriverHandle* AnyHandle(SQLSMALLINT type, SQLHANDLE handle);

// An ANSI text argument (length in bytes or SQL_NTS); empty for a null pointer.
std::string Text(SQLCHAR* text, SQLINTEGER length);

SQLRETURN Fail(DriverHandle* h, const char* state, const std::string& message);
// Keeps the return code for SQLGetDiagField's header.
SQLRETURN Done(DriverHandle* h, SQLRETURN ret);
// Adds the 01004 record when an output text was cut (ret is SQL_SUCCESS_WITH_INFO).
SQLRETURN NoteTruncation(DriverHandle* h, SQLRETURN ret);

// A value handed out by SQLGetInfo, SQLColAttribute, SQLGetDiagField or SQLGetConnectAttr: a text, or a number
// of `size` bytes.
struct OutValue {
    bool isText = false;
    std::string text;
    SQLLEN number = 0;
    int size = sizeof(SQLINTEGER);

    static OutValue Of(std::string t)
    {
        OutValue v;
        v.isText = true;
        v.text = std::move(t);
        return v;
    }
    template <typename T>
    static OutValue Of(T n)
    {
        OutValue v;
        v.number = static_cast<SQLLEN>(n);
        v.size = sizeof(T);
        return v;
    }
};

// Writes a value: a text in the ANSI or wide form (lengths in bytes, or for wide in characters unless
// wideInBytes), a number of its own size. Returns SQL_SUCCESS_WITH_INFO when a text was cut.
SQLRETURN WriteOut(const OutValue& value, SQLPOINTER target, SQLLEN bufferLength, bool wide, bool wideInBytes,
                   SQLSMALLINT* length16, SQLINTEGER* length32 = nullptr);

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN FreeStatement(DriverStatement* s);

// Connects; completed receives the completed connection string.
SQLRETURN DriverConnect(DriverConnection* dbc, const std::string& in, std::string* completed);

// The value behind each call; SQL_ERROR (with the diagnostic on the handle) or SQL_NO_DATA when there is none.
SQLRETURN DiagFieldValue(DriverHandle* h, SQLSMALLINT record, SQLSMALLINT field, OutValue* value);
SQLRETURN ColumnFieldValue(DriverStatement* s, SQLUSMALLINT column, SQLUSMALLINT field, bool wide,
                           OutValue* value);
SQLRETURN InfoValue(DriverConnection* dbc, SQLUSMALLINT type, OutValue* value);
SQLRETURN ConnectionAttributeValue(DriverConnection* dbc, SQLINTEGER attribute, OutValue* value);

// The whole of SQLColAttribute, SQLGetConnectAttr, SQLGetInfo and SQLGetDiagField, ANSI or wide: the wide form
// writes texts as UTF-16 and counts them in bytes, as these four calls do.
SQLRETURN ColumnAttributeCall(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                              SQLSMALLINT bufferLength, SQLSMALLINT* length, SQLLEN* number, bool wide);
SQLRETURN ConnectionAttributeCall(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                  SQLINTEGER* length, bool wide);
SQLRETURN InfoCall(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                   SQLSMALLINT* length, bool wide);
SQLRETURN DiagFieldCall(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                        SQLPOINTER info, SQLSMALLINT bufferLength, SQLSMALLINT* length, bool wide);

// SQLDescribeCol without the name's output.
SQLRETURN DescribeColumn(DriverStatement* s, SQLUSMALLINT column, bool wide, std::string* name,
                         SQLSMALLINT* dataType, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable);

SQLRETURN SetStatementAttribute(DriverStatement* s, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN GetStatementAttribute(DriverStatement* s, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN SetConnectionAttribute(DriverConnection* dbc, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN EndTransaction(DriverConnection* dbc, SQLSMALLINT completion);

} // namespace tallywick::platform::odbc
