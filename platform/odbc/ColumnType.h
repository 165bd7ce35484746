// The ODBC description of a column, derived from the type it was declared with. Text sizes are counted in the
// units of the caller's side: a CHAR(50) column may hold 50 characters of any script, that is up to 200 bytes
// of UTF-8 for the ANSI entry points and up to 100 UTF-16 units for the wide ones.
#pragma once

#include <sqlext.h>

#include <string>

namespace tallywick::platform::odbc {

struct ColumnType {
    SQLSMALLINT sqlType = SQL_VARCHAR;
    SQLULEN size = 0;         // column size: characters in the caller's units, or digits
    SQLLEN octetLength = 0;   // the most bytes a value takes, without a terminating NUL
    SQLLEN displaySize = 0;   // characters needed to show a value (for a text, as declared)
    SQLSMALLINT digits = 0;   // decimal digits; 0 for texts
    bool isText = false;      // a character type, whose digits and radix are NULL in the catalogue
    int radix = 0;            // 10 for numbers, 0 (NULL) otherwise
    std::string typeName;     // as declared, without the size: "CHAR", "INTEGER"
};

// wide: described to the wide entry points (SQL_WCHAR, sizes in UTF-16 units) rather than the ANSI ones.
ColumnType TypeOfDeclared(const std::string& declaredType, bool wide);

} // namespace tallywick::platform::odbc
