// The catalogue functions (SQLTables, SQLColumns, SQLPrimaryKeys, SQLStatistics, SQLSpecialColumns,
// SQLGetTypeInfo and the ones that are always empty here) as result sets made from SQLite's own schema tables.
#pragma once

#include "platform/odbc/ResultTable.h"

#include <sqlext.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace tallywick::platform::odbc {

struct CatalogResult {
    std::vector<ResultColumn> columns;
    std::vector<std::vector<std::optional<std::string>>> rows;
};

// A name argument of a catalogue function: absent (a null pointer) or the text given.
using CatalogName = std::optional<std::string>;

class CatalogFunctions {
public:
    // wide: the answer goes to a wide entry point, so text types are described as SQL_WCHAR and SQL_WVARCHAR.
    CatalogFunctions(sqlite3* db, bool wide) : m_db(db), m_wide(wide) {}

    // Each fills result and returns true, or returns false with SQLite's message in Error().
    bool Tables(const CatalogName& catalog, const CatalogName& schema, const CatalogName& table,
                const CatalogName& types, CatalogResult* result);
    bool Columns(const CatalogName& table, const CatalogName& column, CatalogResult* result);
    bool PrimaryKeys(const CatalogName& table, CatalogResult* result);
    bool Statistics(const CatalogName& table, bool uniqueOnly, CatalogResult* result);
    bool SpecialColumns(SQLUSMALLINT identifierType, const CatalogName& table, CatalogResult* result);
    bool TypeInfo(SQLSMALLINT dataType, CatalogResult* result);
    // No foreign keys, procedures or privileges are kept: the standard columns without rows.
    static CatalogResult ForeignKeys();
    static CatalogResult Procedures();
    static CatalogResult ProcedureColumns();
    static CatalogResult TablePrivileges();
    static CatalogResult ColumnPrivileges();

    const std::string& Error() const { return m_error; }

    // An ODBC search pattern ("%" any text, "_" one character, "\" escapes) against a name, ignoring the case
    // of ASCII letters as SQLite does for names. An absent pattern matches everything.
    static bool Matches(const CatalogName& pattern, const std::string& name);

private:
    // Runs a query with the text bound to ?1 (when given) and returns its rows as texts.
    bool Query(const char* sql, const std::string* argument,
               std::vector<std::vector<std::optional<std::string>>>* rows);
    // The stored name of a table or view named exactly (case aside); empty when there is none.
    bool CanonicalTable(const CatalogName& table, std::string* name);

    sqlite3* m_db;
    bool m_wide;
    std::string m_error;
};

} // namespace tallywick::platform::odbc
