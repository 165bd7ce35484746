// How a declared column type is described to ODBC callers.
#include "platform/odbc/ColumnType.h"

#include <cctype>
#include <cstdlib>

namespace tallywick::platform::odbc {

namespace {

// The longest UTF-8 character, and the most UTF-16 units one character takes.
constexpr SQLULEN kUtf8BytesPerCharacter = 4;
constexpr SQLULEN kUtf16UnitsPerCharacter = 2;
// Characters assumed when the declared type gives no positive size, as for TEXT or VARCHAR. It is
// also the byte count of an unsized BLOB.
constexpr SQLULEN kDefaultCharacters = 255;

// Builds a base-10 numeric description. The display size allows one more character than the digits
// for a sign, so INTEGER's 10 digits show in 11 characters.
ColumnType Number(SQLSMALLINT sqlType, SQLULEN digits, SQLLEN bytes, SQLSMALLINT decimals)
{
    ColumnType t;
    t.sqlType = sqlType;
    t.size = digits;
    t.octetLength = bytes;
    t.displaySize = static_cast<SQLLEN>(digits) + 1; // a sign
    t.digits = decimals;
    t.radix = 10;
    return t;
}

} // namespace

// Matching runs on an upper-cased copy, while the reported name keeps the declared spelling. Only
// the first number after "(" is read, so "DECIMAL(10,2)" gives 10. A missing, zero or non-numeric
// size leaves declaredSize at 0, and the defaults below are used.
ColumnType TypeOfDeclared(const std::string& declaredType, bool wide)
{
    std::string t;
    for (char c : declaredType)
        t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SQLULEN declaredSize = 0;
    const size_t open = t.find('(');
    if (open != std::string::npos) {
        // strtol stops at the first character that is not a digit, so "(50)" and "(50 )" both give
        // 50. "(abc)" gives 0 and is ignored.
        const long n = std::strtol(t.c_str() + open + 1, nullptr, 10);
        if (n > 0)
            declaredSize = static_cast<SQLULEN>(n);
    }
    // With no "(", open is npos and substr keeps the whole declared text. Trailing blanks are
    // trimmed so that "char (10)" is named "char".
    std::string name = declaredType.substr(0, open);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();

    ColumnType type;
    // The same order of tests as SQLite's own type affinity.
    if (t.find("INT") != std::string::npos) {
        // BIGINT is tested before SMALLINT. Any other name containing INT, such as INTEGER,
        // TINYINT or MEDIUMINT, falls to SQL_INTEGER.
        if (t.find("BIGINT") != std::string::npos)
            type = Number(SQL_BIGINT, 19, 8, 0);
        else if (t.find("SMALLINT") != std::string::npos)
            type = Number(SQL_SMALLINT, 5, 2, 0);
        else
            type = Number(SQL_INTEGER, 10, 4, 0);
    } else if (t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos
               || t.find("TEXT") != std::string::npos || t.empty()) {
        // Only a CHAR that is not a VARCHAR is fixed-length, so NCHAR is fixed and NVARCHAR is
        // varying. TEXT, CLOB and an empty declared type are varying.
        const bool fixed = t.find("CHAR") != std::string::npos && t.find("VARCHAR") == std::string::npos;
        const SQLULEN characters = declaredSize ? declaredSize : kDefaultCharacters;
        type.isText = true;
        if (wide) {
            type.sqlType = fixed ? SQL_WCHAR : SQL_WVARCHAR;
            // For CHAR(50) the wide description is 100 UTF-16 units, with an octet length of 100 *
            // sizeof(SQLWCHAR). The ANSI description is 200 bytes. The display size stays 50
            // either way.
            type.size = characters * kUtf16UnitsPerCharacter;
            type.octetLength = static_cast<SQLLEN>(type.size * sizeof(SQLWCHAR));
        } else {
            type.sqlType = fixed ? SQL_CHAR : SQL_VARCHAR;
            type.size = characters * kUtf8BytesPerCharacter;
            type.octetLength = static_cast<SQLLEN>(type.size);
        }
        type.displaySize = static_cast<SQLLEN>(characters); // characters, as shown
    } else if (t.find("REAL") != std::string::npos || t.find("FLOA") != std::string::npos
               || t.find("DOUB") != std::string::npos) {
        type = Number(SQL_DOUBLE, 15, 8, 0);
        type.displaySize = 24;
    } else if (t.find("BLOB") != std::string::npos) {
        type.sqlType = SQL_VARBINARY;
        // BLOB sizes are bytes, and the display size allows two characters per byte: BLOB(16)
        // shows in 32.
        type.size = declaredSize ? declaredSize : kDefaultCharacters;
        type.octetLength = static_cast<SQLLEN>(type.size);
        type.displaySize = static_cast<SQLLEN>(type.size * 2);
    } else {
        // NUMERIC, DECIMAL, DATE and the like: SQLite keeps whatever it is given; read them as text.
        type = TypeOfDeclared("VARCHAR", wide);
    }
    // Set after every branch, so the VARCHAR fallback still reports the declared name, for example
    // "DATE". Only an empty name becomes VARCHAR.
    type.typeName = name.empty() ? "VARCHAR" : name;
    return type;
}

} // namespace tallywick::platform::odbc
