// The catalogue entry points, ANSI and wide: each makes its result set with CatalogFunctions and shows it on the
// statement like a query's, so that fetching, SQLGetData and SQLDescribeCol work on it as on any other result.
#include "platform/odbc/CatalogFunctions.h"
#include "platform/odbc/ExportSupport.h"
#include "platform/odbc/WideText.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <functional>

using namespace tallywick::platform::odbc;

namespace {

// A null pointer becomes an absent name rather than an empty one. CatalogFunctions tells them
// apart: an absent pattern matches every name, but an empty pattern matches only an empty name.
CatalogName Name(SQLCHAR* text, SQLSMALLINT length)
{
    return text ? CatalogName(Text(text, length)) : std::nullopt;
}

// The wide form converts the text to UTF-8 first, so the catalogue code matches names in one
// encoding.
CatalogName Name(SQLWCHAR* text, SQLSMALLINT length)
{
    return text ? CatalogName(Utf8FromWide(text, length)) : std::nullopt;
}

// Runs one catalogue function on the statement's connection and shows its result.
SQLRETURN Catalogue(SQLHSTMT handle, bool wide, const std::function<bool(CatalogFunctions&, CatalogResult*)>& make)
{
    // A handle that Stmt does not resolve gets SQL_INVALID_HANDLE, with no diagnostics recorded.
    DriverStatement* s = Stmt(handle);
    if (!s)
        return SQL_INVALID_HANDLE;
    // Cleared first, so after this call the statement holds only this call's records.
    s->diagnostics.Clear();
    // A statement whose connection has no open database fails with SQLSTATE 08003 before any
    // catalogue work is done.
    if (!s->connection->db)
        return Done(s, Fail(s, "08003", "Connection not open"));
    // The wide flag decides which character types the result reports, for example SQL_WVARCHAR
    // rather than SQL_VARCHAR.
    CatalogFunctions catalogue(s->connection->db, wide);
    CatalogResult result;
    // make fills result and returns false on an SQLite error. The catalogue's message is then
    // reported as HY000 and nothing is shown on the statement.
    if (!make(catalogue, &result)) {
        s->diagnostics.Add("HY000", 0, "[Tallywick][SQLite]" + catalogue.Error());
        return Done(s, SQL_ERROR);
    }
    // The columns are moved into the statement and the rows are handed over, so fetching,
    // SQLGetData and SQLDescribeCol then read this set as they would a query's result.
    return Done(s, s->ShowResult(std::move(result.columns), result.rows));
}

// For results that are a header with no rows. They still go through Catalogue, so the handle and
// connection checks apply. The wide flag is false because nothing in such a result depends on it.
SQLRETURN Fixed(SQLHSTMT handle, CatalogResult (*make)())
{
    return Catalogue(handle, false, [make](CatalogFunctions&, CatalogResult* r) {
        *r = make();
        return true;
    });
}

template <typename Char>
SQLRETURN Tables(SQLHSTMT h, bool wide, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                 SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength, Char* types, SQLSMALLINT typesLength)
{
    // The lambda captures the arguments by reference. Catalogue calls it before returning, so they
    // are still live when it runs.
    return Catalogue(h, wide, [&](CatalogFunctions& c, CatalogResult* r) {
        return c.Tables(Name(catalog, catalogLength), Name(schema, schemaLength), Name(table, tableLength),
                        Name(types, typesLength), r);
    });
}

template <typename Char>
SQLRETURN Columns(SQLHSTMT h, bool wide, Char* table, SQLSMALLINT tableLength, Char* column,
                  SQLSMALLINT columnLength)
{
    // Only the table and column patterns reach CatalogFunctions. The exports drop the catalogue
    // and schema arguments.
    return Catalogue(h, wide, [&](CatalogFunctions& c, CatalogResult* r) {
        return c.Columns(Name(table, tableLength), Name(column, columnLength), r);
    });
}

template <typename Char>
SQLRETURN PrimaryKeys(SQLHSTMT h, bool wide, Char* table, SQLSMALLINT tableLength)
{
    return Catalogue(h, wide,
                     [&](CatalogFunctions& c, CatalogResult* r) { return c.PrimaryKeys(Name(table, tableLength), r); });
}

template <typename Char>
SQLRETURN Statistics(SQLHSTMT h, bool wide, Char* table, SQLSMALLINT tableLength, SQLUSMALLINT unique)
{
    return Catalogue(h, wide, [&](CatalogFunctions& c, CatalogResult* r) {
        // Only SQL_INDEX_UNIQUE restricts the result to unique indexes. Any other value lists
        // every index.
        return c.Statistics(Name(table, tableLength), unique == SQL_INDEX_UNIQUE, r);
    });
}

template <typename Char>
SQLRETURN SpecialColumns(SQLHSTMT h, bool wide, SQLUSMALLINT identifierType, Char* table, SQLSMALLINT tableLength)
{
    return Catalogue(h, wide, [&](CatalogFunctions& c, CatalogResult* r) {
        // identifierType is passed through unchanged. CatalogFunctions gives rows only for
        // SQL_BEST_ROWID.
        return c.SpecialColumns(identifierType, Name(table, tableLength), r);
    });
}

SQLRETURN TypeInfo(SQLHSTMT h, bool wide, SQLSMALLINT dataType)
{
    // dataType is either SQL_ALL_TYPES or one SQL type code. A code with no listed type gives an
    // empty result.
    return Catalogue(h, wide, [&](CatalogFunctions& c, CatalogResult* r) { return c.TypeInfo(dataType, r); });
}

} // namespace

#pragma GCC visibility push(default)
extern "C" {

// The ANSI entry point. Its names are taken as narrow bytes, and its result reports narrow
// character types.
SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                            SQLCHAR* TableType, SQLSMALLINT NameLength4)
{
    return Tables(StatementHandle, false, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                  TableType, NameLength4);
}

// The wide entry point. Its names are converted from SQLWCHAR, and its result reports wide
// character types.
SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName, SQLSMALLINT NameLength1,
                             SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                             SQLSMALLINT NameLength3, SQLWCHAR* TableType, SQLSMALLINT NameLength4)
{
    return Tables(StatementHandle, true, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                  TableType, NameLength4);
}

// The catalogue and schema arguments are unnamed and ignored. SQLTables reports neither, so only
// the table and column patterns filter.
SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                             SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    return Columns(StatementHandle, false, TableName, NameLength3, ColumnName, NameLength4);
}

// The wide form of SQLColumns, with the same ignored catalogue and schema arguments.
SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                              SQLWCHAR* TableName, SQLSMALLINT NameLength3, SQLWCHAR* ColumnName,
                              SQLSMALLINT NameLength4)
{
    return Columns(StatementHandle, true, TableName, NameLength3, ColumnName, NameLength4);
}

// Only the table name is used. It is matched exactly, without case, not as a pattern.
SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                 SQLCHAR* TableName, SQLSMALLINT NameLength3)
{
    return PrimaryKeys(StatementHandle, false, TableName, NameLength3);
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                  SQLWCHAR* TableName, SQLSMALLINT NameLength3)
{
    return PrimaryKeys(StatementHandle, true, TableName, NameLength3);
}

// The last argument is ignored. CARDINALITY and PAGES come back null in every row.
SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT)
{
    return Statistics(StatementHandle, false, TableName, NameLength3, Unique);
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                 SQLWCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT)
{
    return Statistics(StatementHandle, true, TableName, NameLength3, Unique);
}

// The scope and nullable arguments are ignored. Every row reports SQL_SCOPE_SESSION whatever scope
// was asked for.
SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR*, SQLSMALLINT,
                                    SQLCHAR*, SQLSMALLINT, SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT,
                                    SQLUSMALLINT)
{
    return SpecialColumns(StatementHandle, false, IdentifierType, TableName, NameLength3);
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLWCHAR*, SQLSMALLINT,
                                     SQLWCHAR*, SQLSMALLINT, SQLWCHAR* TableName, SQLSMALLINT NameLength3,
                                     SQLUSMALLINT, SQLUSMALLINT)
{
    return SpecialColumns(StatementHandle, true, IdentifierType, TableName, NameLength3);
}

// SQL_ALL_TYPES lists every type. Any other code gives at most one row.
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return TypeInfo(StatementHandle, false, DataType);
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return TypeInfo(StatementHandle, true, DataType);
}

// Every argument is ignored. The result is always the standard foreign-key header with no rows,
// and it is made without querying the database.
SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::ForeignKeys);
}

SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                  SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                  SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::ForeignKeys);
}

// Like SQLForeignKeys, it returns the procedure header with no rows, whatever the arguments.
SQLRETURN SQL_API SQLProcedures(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::Procedures);
}

SQLRETURN SQL_API SQLProceduresW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                 SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::Procedures);
}

// It returns an empty result with the standard procedure-column header.
SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                      SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::ProcedureColumns);
}

SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                       SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::ProcedureColumns);
}

// The arguments are ignored, and the result has the privilege header and no rows.
SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                     SQLCHAR*, SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::TablePrivileges);
}

SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                      SQLWCHAR*, SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::TablePrivileges);
}

// It returns the column-privilege header and no rows, for any arguments.
SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT StatementHandle, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                      SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::ColumnPrivileges);
}

SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT StatementHandle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                       SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT)
{
    return Fixed(StatementHandle, CatalogFunctions::ColumnPrivileges);
}

} // extern "C"
#pragma GCC visibility pop
