// A parameter marker's binding (SQLBindParameter) and how its value is handed to SQLite at execution.
#pragma once

#include <sqlext.h>
#include <sqlite3.h>

#include <string>

namespace tallywick::platform::odbc {

struct ParameterBinding {
    bool bound = false;
    SQLSMALLINT cType = SQL_C_DEFAULT;
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN columnSize = 0;
    SQLSMALLINT digits = 0;
    SQLPOINTER value = nullptr;
    SQLLEN bufferLength = 0;
    SQLLEN* indicator = nullptr;

    // The value is sent with SQLPutData after SQLExecute returned SQL_NEED_DATA.
    bool IsDataAtExecution() const;
    // The C type, with SQL_C_DEFAULT resolved from the SQL type.
    SQLSMALLINT EffectiveCType() const;
};

// The bytes of a value of a fixed-size C type (a number, a date or a time); 0 for texts and binary values.
size_t FixedValueSize(SQLSMALLINT cType);

// Whether a value of this C type can be bound.
bool IsSupportedParameterType(SQLSMALLINT cType);

// Binds the parameter's value to marker `index` of the statement. putValue holds the bytes sent with SQLPutData
// for a data-at-execution parameter (null when none were sent: NULL). Returns nullptr, or the SQLSTATE of the
// failure with its text in why.
const char* BindParameterValue(sqlite3_stmt* statement, int index, const ParameterBinding& parameter,
                               const std::string* putValue, std::string* why);

} // namespace tallywick::platform::odbc
