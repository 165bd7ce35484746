// Catalogue result sets from sqlite_master and SQLite's table-valued pragmas, with the standard column names
// and types of each catalogue function.
#include "platform/odbc/CatalogFunctions.h"

#include "platform/odbc/ColumnType.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace tallywick::platform::odbc {

namespace {

using Row = std::vector<std::optional<std::string>>;

// The declared type given to every name column in these headers.
const char* const kName = "VARCHAR(128)";
// The declared type given to REMARKS, COLUMN_DEF and IS_NULLABLE.
const char* const kRemark = "VARCHAR(254)";
// Written as a cell, it shows SQL NULL in a result row.
const std::nullopt_t kNull = std::nullopt;

// Builds a result header from name and declared-type pairs. The two remaining ResultColumn fields
// are left as empty strings.
std::vector<ResultColumn> Header(std::initializer_list<std::pair<const char*, const char*>> list)
{
    std::vector<ResultColumn> columns;
    for (const auto& [name, type] : list)
        columns.push_back({name, type, "", ""});
    return columns;
}

// Every cell is an optional string, so numbers are stored as decimal text, for example 12 as "12".
std::optional<std::string> Number(long long n) { return std::to_string(n); }

// Casting to unsigned char first keeps bytes above 127 from being passed to tolower as negative
// values.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Matches name n from ni against pattern p from pi with LIKE rules: % is any run, _ is one
// character, a backslash makes the next character literal, and letters match without case. For
// example, "t%s" matches "Tabs": t takes T, and % tries the rests "abs", "bs", "s" and "" until
// "s" finishes both strings.
bool MatchFrom(const std::string& p, size_t pi, const std::string& n, size_t ni)
{
    while (pi < p.size()) {
        const char c = p[pi];
        if (c == '%') {
            // The loop runs to k == n.size(), so % may also match nothing, and a trailing %
            // matches the rest of the name.
            for (size_t k = ni; k <= n.size(); ++k) {
                if (MatchFrom(p, pi + 1, n, k))
                    return true;
            }
            return false;
        }
        // A literal or _ still to match while the name is used up fails.
        if (ni >= n.size())
            return false;
        if (c == '_') {
            // One character: a whole UTF-8 sequence.
            ++ni;
            // It skips UTF-8 continuation bytes (10xxxxxx), so _ against "é" (0xC3 0xA9) consumes
            // both bytes.
            while (ni < n.size() && (static_cast<unsigned char>(n[ni]) & 0xC0) == 0x80)
                ++ni;
            ++pi;
            continue;
        }
        char literal = c;
        // A backslash at the very end of the pattern has nothing to escape, so it is matched as a
        // plain backslash.
        if (c == '\\' && pi + 1 < p.size())
            literal = p[++pi];
        // Case is folded one byte at a time, so the bytes of a multibyte character are compared
        // one by one.
        if (Lower(literal) != Lower(n[ni]))
            return false;
        ++pi;
        ++ni;
    }
    // Once the pattern ends, the match holds only if the name ended too. So "ab" does not match
    // "abc".
    return ni == n.size();
}

// Upper-cases ASCII letters, so a requested type "view" compares equal to "VIEW".
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The table types of SQLTables' fourth argument: "TABLE,VIEW" or "'TABLE','VIEW'".
std::vector<std::string> TableTypes(const CatalogName& list)
{
    // No list, or a list with nothing usable in it, returns an empty vector, which Tables treats
    // as every type.
    std::vector<std::string> types;
    if (!list)
        return types;
    size_t at = 0;
    // Using <= visits the text after the last comma, even when it is empty. For "'TABLE', 'VIEW'"
    // the items are "'TABLE'" and " 'VIEW'", trimmed to TABLE and VIEW.
    while (at <= list->size()) {
        size_t comma = list->find(',', at);
        if (comma == std::string::npos)
            comma = list->size();
        std::string item = list->substr(at, comma - at);
        const auto junk = [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == '\''; };
        while (!item.empty() && junk(item.front()))
            item.erase(item.begin());
        while (!item.empty() && junk(item.back()))
            item.pop_back();
        // Empty items, as between two commas, are skipped, and so is a lone %, which would
        // otherwise filter out every type.
        if (!item.empty() && item != "%")
            types.push_back(Upper(item));
        // After the last item comma equals size(), so at becomes size()+1 and the loop ends.
        at = comma + 1;
    }
    return types;
}

} // namespace

bool CatalogFunctions::Matches(const CatalogName& pattern, const std::string& name)
{
    // An absent pattern matches every name. A present one goes through the LIKE rules of
    // MatchFrom.
    return !pattern || MatchFrom(*pattern, 0, name, 0);
}

// Runs sql with argument bound to ?1 when given, and appends each row with every value as text and
// NULL as nullopt. It returns true only when stepping ends in SQLITE_DONE. On any failure it keeps
// SQLite's message for Error().
bool CatalogFunctions::Query(const char* sql, const std::string* argument, std::vector<Row>* rows)
{
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (rc == SQLITE_OK && argument)
        rc = sqlite3_bind_text(statement, 1, argument->data(), static_cast<int>(argument->size()), SQLITE_TRANSIENT);
    while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            row.push_back(text ? std::optional<std::string>(text) : std::nullopt);
        }
        rows->push_back(std::move(row));
        // rc is reset after each row so that the loop condition steps again.
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE)
        m_error = sqlite3_errmsg(m_db);
    // Also runs when prepare failed. sqlite3_finalize on a null statement does nothing.
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// Resolves a table or view name, matched without case, to its stored spelling. An absent name or
// one with no match leaves name empty and still returns true. It returns false only when the query
// fails, and callers treat an empty name as an empty result.
bool CatalogFunctions::CanonicalTable(const CatalogName& table, std::string* name)
{
    name->clear();
    if (!table)
        return true;
    std::vector<Row> rows;
    if (!Query("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1 COLLATE NOCASE",
               &*table, &rows))
        return false;
    if (!rows.empty() && rows[0][0])
        *name = *rows[0][0];
    return true;
}

bool CatalogFunctions::Tables(const CatalogName& catalog, const CatalogName& schema, const CatalogName& table,
                              const CatalogName& types, CatalogResult* result)
{
    result->columns = Header({{"TABLE_CAT", kName},
                               {"TABLE_SCHEM", kName},
                               {"TABLE_NAME", kName},
                               {"TABLE_TYPE", kName},
                               {"REMARKS", kRemark}});
    // True only for a name that was given and is empty, not for an absent one.
    const auto empty = [](const CatalogName& n) { return n && n->empty(); };
    // The three enumerations: catalogues and schemas (there are none) and table types.
    if ((catalog && *catalog == SQL_ALL_CATALOGS && empty(schema) && empty(table))
        || (schema && *schema == SQL_ALL_SCHEMAS && empty(catalog) && empty(table)))
        return true;
    // The table-type enumeration gives one row per type the driver reports, with every other
    // column null.
    if (types && *types == SQL_ALL_TABLE_TYPES && empty(catalog) && empty(schema) && empty(table)) {
        for (const char* type : {"SYSTEM TABLE", "TABLE", "VIEW"})
            result->rows.push_back({kNull, kNull, kNull, std::string(type), kNull});
        return true;
    }
    std::vector<Row> names;
    // It fetches every table and view. The table pattern is applied in the loop, so LIKE matching
    // follows MatchFrom's rules, not SQLite's.
    if (!Query("SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view')", nullptr, &names))
        return false;
    const std::vector<std::string> wanted = TableTypes(types);
    for (const Row& n : names) {
        if (!n[0] || !Matches(table, *n[0]))
            continue;
        // A view is VIEW. A table whose name starts with "sqlite_", such as sqlite_sequence, is
        // SYSTEM TABLE. Every other table is TABLE.
        const std::string type = *n[1] == "view"                  ? "VIEW"
                                 : n[0]->rfind("sqlite_", 0) == 0 ? "SYSTEM TABLE"
                                                                  : "TABLE";
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), type) == wanted.end())
            continue;
        result->rows.push_back({kNull, kNull, *n[0], type, kNull});
    }
    // The rows are sorted by TABLE_TYPE and then TABLE_NAME. These two cells are never null, so
    // the optionals compare as their strings.
    std::sort(result->rows.begin(), result->rows.end(),
              [](const Row& a, const Row& b) { return std::tie(a[3], a[2]) < std::tie(b[3], b[2]); });
    return true;
}

bool CatalogFunctions::Columns(const CatalogName& table, const CatalogName& column, CatalogResult* result)
{
    result->columns = Header({{"TABLE_CAT", kName},
                               {"TABLE_SCHEM", kName},
                               {"TABLE_NAME", kName},
                               {"COLUMN_NAME", kName},
                               {"DATA_TYPE", "SMALLINT"},
                               {"TYPE_NAME", kName},
                               {"COLUMN_SIZE", "INTEGER"},
                               {"BUFFER_LENGTH", "INTEGER"},
                               {"DECIMAL_DIGITS", "SMALLINT"},
                               {"NUM_PREC_RADIX", "SMALLINT"},
                               {"NULLABLE", "SMALLINT"},
                               {"REMARKS", kRemark},
                               {"COLUMN_DEF", kRemark},
                               {"SQL_DATA_TYPE", "SMALLINT"},
                               {"SQL_DATETIME_SUB", "SMALLINT"},
                               {"CHAR_OCTET_LENGTH", "INTEGER"},
                               {"ORDINAL_POSITION", "INTEGER"},
                               {"IS_NULLABLE", kRemark}});
    std::vector<Row> names;
    // Ordered by name, so each table's columns come out together, tables in name order.
    if (!Query("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') ORDER BY name", nullptr, &names))
        return false;
    for (const Row& n : names) {
        if (!n[0] || !Matches(table, *n[0]))
            continue;
        std::vector<Row> fields;
        if (!Query("SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?1) ORDER BY cid", &*n[0],
                   &fields))
            return false;
        // The position counts every column, including ones the pattern skips. So pattern "b" on
        // columns (a, b) gives ORDINAL_POSITION 2.
        long long position = 0;
        for (const Row& f : fields) {
            ++position;
            if (!f[0] || !Matches(column, *f[0]))
                continue;
            // A column with no declared type is mapped from the empty string.
            const ColumnType t = TypeOfDeclared(f[1].value_or(""), m_wide);
            const bool notNull = f[2] && *f[2] == "1";
            // DECIMAL_DIGITS and NUM_PREC_RADIX are null for text, and for a radix of 0.
            // COLUMN_DEF is SQLite's default text as stored. SQL_DATA_TYPE repeats DATA_TYPE, and
            // CHAR_OCTET_LENGTH is set only for text.
            result->rows.push_back({kNull,
                                    kNull,
                                    *n[0],
                                    *f[0],
                                    Number(t.sqlType),
                                    t.typeName,
                                    Number(static_cast<long long>(t.size)),
                                    Number(t.octetLength),
                                    t.isText ? kNull : Number(t.digits),
                                    t.radix ? Number(t.radix) : kNull,
                                    Number(notNull ? SQL_NO_NULLS : SQL_NULLABLE),
                                    kNull,
                                    f[3],
                                    Number(t.sqlType),
                                    kNull,
                                    t.isText ? Number(t.octetLength) : kNull,
                                    Number(position),
                                    std::string(notNull ? "NO" : "YES")});
        }
    }
    return true;
}

bool CatalogFunctions::PrimaryKeys(const CatalogName& table, CatalogResult* result)
{
    result->columns = Header({{"TABLE_CAT", kName},
                               {"TABLE_SCHEM", kName},
                               {"TABLE_NAME", kName},
                               {"COLUMN_NAME", kName},
                               {"KEY_SEQ", "SMALLINT"},
                               {"PK_NAME", kName}});
    std::string name;
    // The table name is resolved exactly, without case. It is not used as a pattern.
    if (!CanonicalTable(table, &name))
        return false;
    if (name.empty())
        return true;
    std::vector<Row> keys;
    // pk is the column's 1-based place in the key, and it becomes KEY_SEQ. A key declared as (b,
    // a) gives b 1 and a 2.
    if (!Query("SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", &name, &keys))
        return false;
    for (const Row& k : keys)
        result->rows.push_back({kNull, kNull, name, k[0], k[1], kNull});
    return true;
}

bool CatalogFunctions::Statistics(const CatalogName& table, bool uniqueOnly, CatalogResult* result)
{
    result->columns = Header({{"TABLE_CAT", kName},
                               {"TABLE_SCHEM", kName},
                               {"TABLE_NAME", kName},
                               {"NON_UNIQUE", "SMALLINT"},
                               {"INDEX_QUALIFIER", kName},
                               {"INDEX_NAME", kName},
                               {"TYPE", "SMALLINT"},
                               {"ORDINAL_POSITION", "SMALLINT"},
                               {"COLUMN_NAME", kName},
                               {"ASC_OR_DESC", "CHAR(1)"},
                               {"CARDINALITY", "INTEGER"},
                               {"PAGES", "INTEGER"},
                               {"FILTER_CONDITION", kName}});
    std::string name;
    if (!CanonicalTable(table, &name))
        return false;
    if (name.empty())
        return true;
    // The SQL_TABLE_STAT row comes first, with everything but the table name and TYPE null. It is
    // added even when the table has no index.
    result->rows.push_back({kNull, kNull, name, kNull, kNull, kNull, Number(SQL_TABLE_STAT), kNull, kNull, kNull,
                            kNull, kNull, kNull});
    std::vector<Row> indexes;
    // Unique indexes are listed first, then the others, each group by name.
    if (!Query("SELECT name, \"unique\" FROM pragma_index_list(?1) ORDER BY \"unique\" DESC, name", &name,
               &indexes))
        return false;
    for (const Row& index : indexes) {
        const bool unique = index[1] && *index[1] == "1";
        // Rows with no index name, and non-unique indexes when only unique ones were asked for,
        // are skipped.
        if (!index[0] || (uniqueOnly && !unique))
            continue;
        std::vector<Row> parts;
        // key = 1 keeps only the indexed columns and leaves out the extra columns index_xinfo also
        // lists. seqno is 0-based, so the column at seqno 0 gets ORDINAL_POSITION 1.
        if (!Query("SELECT seqno, name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
                   &*index[0], &parts))
            return false;
        for (const Row& part : parts) {
            const long long position = std::stoll(part[0].value_or("0")) + 1;
            result->rows.push_back({kNull, kNull, name, Number(unique ? SQL_FALSE : SQL_TRUE), kNull, index[0],
                                    Number(SQL_INDEX_OTHER), Number(position), part[1],
                                    std::string(part[2] && *part[2] == "1" ? "D" : "A"), kNull, kNull, kNull});
        }
    }
    return true;
}

bool CatalogFunctions::SpecialColumns(SQLUSMALLINT identifierType, const CatalogName& table, CatalogResult* result)
{
    result->columns = Header({{"SCOPE", "SMALLINT"},
                               {"COLUMN_NAME", kName},
                               {"DATA_TYPE", "SMALLINT"},
                               {"TYPE_NAME", kName},
                               {"COLUMN_SIZE", "INTEGER"},
                               {"BUFFER_LENGTH", "INTEGER"},
                               {"DECIMAL_DIGITS", "SMALLINT"},
                               {"PSEUDO_COLUMN", "SMALLINT"}});
    std::string name;
    if (!CanonicalTable(table, &name))
        return false;
    // No column changes by itself when a row is updated (SQL_ROWVER).
    if (name.empty() || identifierType != SQL_BEST_ROWID)
        return true;
    std::vector<Row> keys;
    if (!Query("SELECT name, type FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", &name, &keys))
        return false;
    // Adds one row for a column, taking its type fields from its declared type as Columns does.
    const auto add = [&](const std::string& column, const std::string& declared, int scope, int pseudo) {
        const ColumnType t = TypeOfDeclared(declared, m_wide);
        result->rows.push_back({Number(scope), column, Number(t.sqlType), t.typeName,
                                Number(static_cast<long long>(t.size)), Number(t.octetLength),
                                t.isText ? kNull : Number(t.digits), Number(pseudo)});
    };
    // Each column of the primary key, in key order, is reported as a real column valid for the
    // session.
    for (const Row& k : keys)
        add(k[0].value_or(""), k[1].value_or(""), SQL_SCOPE_SESSION, SQL_PC_NOT_PSEUDO);
    if (keys.empty()) {
        // A table without a key still has SQLite's row number, which stays until the row is deleted.
        std::vector<Row> views;
        // This checks that the name is a table and not a view, so a view without a key gets no
        // rows.
        if (!Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", &name, &views))
            return false;
        if (!views.empty())
            add("rowid", "INTEGER", SQL_SCOPE_SESSION, SQL_PC_PSEUDO);
    }
    return true;
}

bool CatalogFunctions::TypeInfo(SQLSMALLINT dataType, CatalogResult* result)
{
    result->columns = Header({{"TYPE_NAME", kName},
                               {"DATA_TYPE", "SMALLINT"},
                               {"COLUMN_SIZE", "INTEGER"},
                               {"LITERAL_PREFIX", kName},
                               {"LITERAL_SUFFIX", kName},
                               {"CREATE_PARAMS", kName},
                               {"NULLABLE", "SMALLINT"},
                               {"CASE_SENSITIVE", "SMALLINT"},
                               {"SEARCHABLE", "SMALLINT"},
                               {"UNSIGNED_ATTRIBUTE", "SMALLINT"},
                               {"FIXED_PREC_SCALE", "SMALLINT"},
                               {"AUTO_UNIQUE_VALUE", "SMALLINT"},
                               {"LOCAL_TYPE_NAME", kName},
                               {"MINIMUM_SCALE", "SMALLINT"},
                               {"MAXIMUM_SCALE", "SMALLINT"},
                               {"SQL_DATA_TYPE", "SMALLINT"},
                               {"SQL_DATETIME_SUB", "SMALLINT"},
                               {"NUM_PREC_RADIX", "INTEGER"},
                               {"INTERVAL_PRECISION", "SMALLINT"}});
    // SQLite's longest text or blob, in the caller's units.
    constexpr long long kLongest = 1000000000;
    struct Type {
        const char* name;
        SQLSMALLINT type;
        long long size;
        bool text;
        const char* createParams;
    };
    // A wide statement reports the wide character codes, so applications bind SQLWCHAR buffers.
    const SQLSMALLINT fixedText = m_wide ? SQL_WCHAR : SQL_CHAR;
    const SQLSMALLINT varText = m_wide ? SQL_WVARCHAR : SQL_VARCHAR;
    std::vector<Type> types = {
        {"CHAR", fixedText, kLongest, true, "length"},  {"VARCHAR", varText, kLongest, true, "max length"},
        {"INTEGER", SQL_INTEGER, 10, false, nullptr},   {"SMALLINT", SQL_SMALLINT, 5, false, nullptr},
        {"BIGINT", SQL_BIGINT, 19, false, nullptr},     {"DOUBLE", SQL_DOUBLE, 15, false, nullptr},
        {"BLOB", SQL_VARBINARY, kLongest, false, nullptr},
    };
    // Sorted by DATA_TYPE. For a narrow statement the order is BIGINT (-5), BLOB (-3), CHAR (1),
    // INTEGER (4), SMALLINT (5), DOUBLE (8), VARCHAR (12).
    std::stable_sort(types.begin(), types.end(), [](const Type& a, const Type& b) { return a.type < b.type; });
    for (const Type& t : types) {
        // A single requested code keeps only its type, so an unlisted code such as SQL_DATE gives
        // no rows.
        if (dataType != SQL_ALL_TYPES && dataType != t.type)
            continue;
        const bool number = !t.text && t.type != SQL_VARBINARY;
        // Text literals are quoted with ', blobs are written X'…', and numbers have no prefix.
        // Both non-number kinds end with '.
        const std::optional<std::string> prefix = t.text ? "'" : number ? std::optional<std::string>() : "X'";
        // Only text is case-sensitive, and blobs are not searchable. UNSIGNED_ATTRIBUTE,
        // AUTO_UNIQUE_VALUE, the scales and a radix of 10 are set only for numbers and are null
        // for the others.
        result->rows.push_back({std::string(t.name), Number(t.type), Number(t.size), prefix,
                                number ? kNull : std::optional<std::string>("'"),
                                t.createParams ? std::optional<std::string>(t.createParams) : kNull,
                                Number(SQL_NULLABLE), Number(t.text ? SQL_TRUE : SQL_FALSE),
                                Number(t.type == SQL_VARBINARY ? SQL_PRED_NONE : SQL_SEARCHABLE),
                                number ? Number(SQL_FALSE) : kNull, Number(SQL_FALSE),
                                number ? Number(SQL_FALSE) : kNull, kNull, number ? Number(0) : kNull,
                                number ? Number(0) : kNull, Number(t.type), kNull, number ? Number(10) : kNull,
                                kNull});
    }
    return true;
}

CatalogResult CatalogFunctions::ForeignKeys()
{
    // The header has the standard foreign-key columns, and the row list is empty. The function is
    // static and never touches the database.
    return {Header({{"PKTABLE_CAT", kName},
                     {"PKTABLE_SCHEM", kName},
                     {"PKTABLE_NAME", kName},
                     {"PKCOLUMN_NAME", kName},
                     {"FKTABLE_CAT", kName},
                     {"FKTABLE_SCHEM", kName},
                     {"FKTABLE_NAME", kName},
                     {"FKCOLUMN_NAME", kName},
                     {"KEY_SEQ", "SMALLINT"},
                     {"UPDATE_RULE", "SMALLINT"},
                     {"DELETE_RULE", "SMALLINT"},
                     {"FK_NAME", kName},
                     {"PK_NAME", kName},
                     {"DEFERRABILITY", "SMALLINT"}}),
            {}};
}

CatalogResult CatalogFunctions::Procedures()
{
    // It returns the standard procedure header with no rows.
    return {Header({{"PROCEDURE_CAT", kName},
                     {"PROCEDURE_SCHEM", kName},
                     {"PROCEDURE_NAME", kName},
                     {"NUM_INPUT_PARAMS", "INTEGER"},
                     {"NUM_OUTPUT_PARAMS", "INTEGER"},
                     {"NUM_RESULT_SETS", "INTEGER"},
                     {"REMARKS", kRemark},
                     {"PROCEDURE_TYPE", "SMALLINT"}}),
            {}};
}

CatalogResult CatalogFunctions::ProcedureColumns()
{
    // Header only, with the column list of SQLProcedureColumns and no rows.
    return {Header({{"PROCEDURE_CAT", kName},     {"PROCEDURE_SCHEM", kName},   {"PROCEDURE_NAME", kName},
                     {"COLUMN_NAME", kName},       {"COLUMN_TYPE", "SMALLINT"},  {"DATA_TYPE", "SMALLINT"},
                     {"TYPE_NAME", kName},         {"COLUMN_SIZE", "INTEGER"},   {"BUFFER_LENGTH", "INTEGER"},
                     {"DECIMAL_DIGITS", "SMALLINT"}, {"NUM_PREC_RADIX", "SMALLINT"}, {"NULLABLE", "SMALLINT"},
                     {"REMARKS", kRemark},         {"COLUMN_DEF", kRemark},      {"SQL_DATA_TYPE", "SMALLINT"},
                     {"SQL_DATETIME_SUB", "SMALLINT"}, {"CHAR_OCTET_LENGTH", "INTEGER"},
                     {"ORDINAL_POSITION", "INTEGER"}, {"IS_NULLABLE", kRemark}}),
            {}};
}

CatalogResult CatalogFunctions::TablePrivileges()
{
    // Header only, with the table-privilege columns and no rows.
    return {Header({{"TABLE_CAT", kName},
                     {"TABLE_SCHEM", kName},
                     {"TABLE_NAME", kName},
                     {"GRANTOR", kName},
                     {"GRANTEE", kName},
                     {"PRIVILEGE", kName},
                     {"IS_GRANTABLE", kName}}),
            {}};
}

CatalogResult CatalogFunctions::ColumnPrivileges()
{
    // Header only, with the column-privilege columns and an empty row list.
    return {Header({{"TABLE_CAT", kName},
                     {"TABLE_SCHEM", kName},
                     {"TABLE_NAME", kName},
                     {"COLUMN_NAME", kName},
                     {"GRANTOR", kName},
                     {"GRANTEE", kName},
                     {"PRIVILEGE", kName},
                     {"IS_GRANTABLE", kName}}),
            {}};
}

} // namespace tallywick::platform::odbc
