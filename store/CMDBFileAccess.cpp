// ODBC access to one database file through the driver manager.
#include "store/CMDBFileAccess.h"

#include "store/DatabaseErrors.h"
#include "store/StoreLog.h"

#include <odbcinst.h>
#include <sqlext.h>

#include <mutex>

namespace tallywick::store {

namespace {

// The driver manager reads its registration into buffers of its own when an environment or a connection is
// made or a data source configured; two threads doing so at once (the worker's lanes, a viewer) write the
// same buffers. Making and ending environments and connections is therefore one thread at a time; statements
// on separate connections run side by side.
std::mutex& DriverManagerLock()
{
    // A function-local static is made once, on first use, and C++ makes that thread-safe, so every
    // caller locks the same mutex.
    static std::mutex lock;
    return lock;
}

// The same driver name registers or removes data sources in ConfigureDataSource and is named in
// the DRIVER={...} pair of OpenWithDriver.
const char* const kDriverName = "Microsoft Access Driver (*.mdb)";

// A connection string value as sent: plain unless it could end the pair early or change its meaning.
std::string Quoted(const std::string& value)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // A value is sent plain only if it holds no ';', '{' or '}' and neither begins nor ends with a
    // space or tab; an empty value stays plain.
    const bool plain = value.find_first_of(";{}") == std::string::npos
                       && (value.empty() || (!blank(value.front()) && !blank(value.back())));
    if (plain)
        return value;
    // Examples: "a;b" becomes {a;b}, " pw" becomes { pw}, and x}y becomes {x}}y}, the '}' doubled
    // so it does not close the value.
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

// SQL_SUCCESS_WITH_INFO also counts, for example when the driver cut an output buffer short.
bool Succeeded(SQLRETURN r) { return r == SQL_SUCCESS || r == SQL_SUCCESS_WITH_INFO; }

// White space of the "C" locale, whatever the process's locale says of bytes above 0x7F: UTF-8 bytes of a
// multibyte character are never below 0x80, so a byte-wise trim cannot cut one.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void TrimTrailingBlanks(std::string& text)
{
    size_t end = text.size();
    // Only the end is trimmed; blanks at the start of a value stay.
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    text.resize(end);
}

} // namespace

// CloseAll may hand a pooled connection back instead of freeing it.
CMDBFileAccess::~CMDBFileAccess() { CloseAll(); }

void CMDBFileAccess::Fail(long position, const std::string& message)
{
    // Each failure goes to the store log with its position number and is counted through
    // DatabaseErrors::Add.
    StoreLog::Write(kUnit, position, message);
    DatabaseErrors::Add();
}

bool CMDBFileAccess::Diagnostic(SQLSMALLINT type, SQLHANDLE handle, std::string* state, std::string* message)
{
    SQLCHAR sqlState[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    // Only the first diagnostic record is read; the message is cut to 1023 bytes and the state is
    // the five-character SQLSTATE.
    const SQLRETURN r = SQLGetDiagRec(type, handle, 1, sqlState, &native, text, sizeof text, &length);
    // On failure state and message stay as the caller set them, which is how callers keep a
    // default message such as "SQLAllocHandle failed".
    if (!Succeeded(r))
        return false;
    if (state)
        *state = reinterpret_cast<const char*>(sqlState);
    if (message)
        *message = reinterpret_cast<const char*>(text);
    return true;
}

int CMDBFileAccess::ConfigureDataSource(const std::string& dataSourceName, bool add)
{
    std::string attributes = "DSN=" + dataSourceName;
    // The attribute list is NUL-separated and ends with two NULs: the pushed '\0' plus the one
    // c_str adds.
    attributes.push_back('\0'); // the list ends with an empty entry
    // Configuring a data source rewrites the driver manager's registration, so it takes the same
    // lock as connecting.
    const std::lock_guard<std::mutex> driverManager(DriverManagerLock());
    return SQLConfigDataSource(nullptr, add ? ODBC_ADD_DSN : ODBC_REMOVE_DSN, kDriverName, attributes.c_str()) ? 1
                                                                                                               : 0;
}

int CMDBFileAccess::Open(const std::string& dataSourceName, const std::string& password, bool readOnly)
{
    // Without a database path no open is tried and 0 is returned, with nothing logged.
    if (m_databasePath.empty())
        return 0;
    // Each value goes through Quoted, so a ';' in a password stays part of the password.
    return Connect("DSN=" + Quoted(dataSourceName) + ";PWD=" + Quoted(password) +
                       ";DBQ=" + Quoted(m_databasePath),
                   readOnly);
}

int CMDBFileAccess::OpenWithDriver(const std::string& password, bool readOnly)
{
    if (m_databasePath.empty())
        return 0;
    return Connect(std::string("DRIVER={") + kDriverName + "};PWD=" + Quoted(password) +
                       ";DBQ=" + Quoted(m_databasePath),
                   readOnly);
}

int CMDBFileAccess::Connect(const std::string& text, bool readOnly, std::string* whyNot)
{
    // The lock is held for the whole call, SQLDriverConnect included, while handles are made and
    // the connection opened.
    const std::lock_guard<std::mutex> driverManager(DriverManagerLock());
    if (m_connection == SQL_NULL_HDBC) {
        if (m_environment == SQL_NULL_HENV) {
            // The environment is made once and kept for later connections of this object.
            if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment))) {
                m_environment = SQL_NULL_HENV;
                Fail(128, "OpenEx ERROR");
                return 0;
            }
            // The ODBC version is set on the environment before a connection handle is allocated
            // on it, the order ODBC requires.
            SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection))) {
            m_connection = SQL_NULL_HDBC;
            Fail(128, "OpenEx ERROR");
            return 0;
        }
    }
    if (m_connected) {
        // A second open of the same object starts again on a fresh connection.
        CloseRecordset();
        SQLDisconnect(m_connection);
        m_connected = false;
    }
    // Clearing the pool key makes CloseAll free this connection rather than give it to the pool,
    // and the reset statements of an earlier pooled use are forgotten.
    m_poolKey.clear();
    m_resetOnReturn.clear();
    // The access mode is set on each Connect, so a reconnect can switch between read-only and
    // read-write.
    SQLSetConnectAttr(m_connection, SQL_ATTR_ACCESS_MODE,
                      reinterpret_cast<SQLPOINTER>(readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE), 0);
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    auto* in = reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
    // SQL_DRIVER_NOPROMPT with no window handle: a connection string lacking something fails
    // instead of asking the user.
    const SQLRETURN r =
        SQLDriverConnect(m_connection, nullptr, in, SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (Succeeded(r)) {
        m_connected = true;
        m_connectionLost = false;
        return 1;
    }
    // m_connectionLost stays true after a failed connect until a later one succeeds.
    m_connectionLost = true;
    std::string message;
    // With whyNot the reason goes to the caller only, not to the log or the error count, and the
    // connection handle is freed so the next Connect allocates a new one.
    if (whyNot) {
        *whyNot = "the connection failed";
        Diagnostic(SQL_HANDLE_DBC, m_connection, nullptr, whyNot);
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
        m_connection = SQL_NULL_HDBC;
        return 0;
    }
    if (!Diagnostic(SQL_HANDLE_DBC, m_connection, nullptr, &message)) {
        Fail(128, "OpenEx ERROR");
        return 0;
    }
    // The driver's message is logged cut to 255 bytes.
    Fail(141, StoreLog::Cut(message, 255));
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    m_connection = SQL_NULL_HDBC;
    return 0;
}

int CMDBFileAccess::Execute(const std::string& asked)
{
    const std::string statement = WithAliases(asked);
    m_lastExecuteIgnored = false;
    if (!m_connected)
        return 0;
    // Each call makes a statement handle of its own and frees it before returning, so an open
    // recordset is not disturbed.
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle))) {
        std::string message = "SQLAllocHandle failed";
        Diagnostic(SQL_HANDLE_DBC, m_connection, nullptr, &message);
        Fail(274, StoreLog::Cut(message, 255));
        return 0;
    }
    const std::string sent = Sent(statement);
    const SQLRETURN r =
        SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sent.c_str())), SQL_NTS);
    int result = 1;
    // SQL_NO_DATA: an UPDATE or DELETE that matched no row, which is not a failure.
    if (!Succeeded(r) && r != SQL_NO_DATA) {
        std::string state, message;
        Diagnostic(SQL_HANDLE_STMT, handle, &state, &message);
        // NoteState runs for every failure, ignored or not, so m_connectionLost follows the last
        // statement's error.
        NoteState(state, message);
        // A state that DatabaseErrors::IsIgnored accepts still gives 1, with m_lastExecuteIgnored
        // set for the caller to check.
        if (!DatabaseErrors::IsIgnored(state)) {
            Fail(274, StoreLog::Cut(message, 255));
            result = 0;
        } else {
            m_lastExecuteIgnored = true;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return result;
}

int CMDBFileAccess::OpenRecordset(const std::string& asked)
{
    const std::string query = WithAliases(asked);
    if (!m_connected)
        return 0;
    CloseRecordset();
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &m_recordset))) {
        m_recordset = SQL_NULL_HSTMT;
        Fail(336, "m_pRecordset->Open Error");
        return 0;
    }
    // A static cursor lets GetRecordCount scroll back to the first row.
    SQLSetStmtAttr(m_recordset, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
    const std::string sent = Sent(query);
    SQLRETURN r =
        SQLExecDirect(m_recordset, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sent.c_str())), SQL_NTS);
    if (!Succeeded(r)) {
        std::string message;
        if (!Diagnostic(SQL_HANDLE_STMT, m_recordset, nullptr, &message)) {
            Fail(336, "m_pRecordset->Open Error");
            CloseRecordset();
            return 0;
        }
        // The failed statement handle stays until the next OpenRecordset, CloseRecordset or CloseAll.
        Fail(352, StoreLog::Cut(message, 79));
        return 0;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(m_recordset, &columns);
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns > 0 ? columns : 0); ++i) {
        SQLCHAR name[512] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(m_recordset, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
        // Names are turned back into the caller's names through the aliases, so GetFieldTextByName
        // finds a column by the name used in the query.
        m_columnNames.emplace_back(CallerName(reinterpret_cast<const char*>(name)));
        m_columnIndex.emplace(m_columnNames.back(), i); // the first column of a name wins
    }
    m_recordsetOpen = true;
    // The first row is fetched at once, so a caller reads row 1 right after a 1.
    r = SQLFetchScroll(m_recordset, SQL_FETCH_NEXT, 0);
    // An empty result closes the recordset and returns 0, as a failure does, but nothing is
    // logged.
    if (r == SQL_NO_DATA) {
        CloseRecordset();
        return 0;
    }
    // A fetch error leaves the recordset marked open until the next OpenRecordset, CloseRecordset
    // or CloseAll.
    if (!Succeeded(r)) {
        std::string message = "m_pRecordset->Open Error";
        Diagnostic(SQL_HANDLE_STMT, m_recordset, nullptr, &message);
        Fail(352, StoreLog::Cut(message, 79));
        return 0;
    }
    return 1;
}

int CMDBFileAccess::GetRecordCount()
{
    if (!m_connected || !m_recordsetOpen)
        return 0;
    int count = 0;
    // Counting fetches every row and then goes back to the first, so the current row is row 1
    // afterwards. Example: 3 rows fetch first, next, next, then SQL_NO_DATA, giving 3.
    SQLRETURN r = SQLFetchScroll(m_recordset, SQL_FETCH_FIRST, 0);
    while (Succeeded(r)) {
        ++count;
        r = SQLFetchScroll(m_recordset, SQL_FETCH_NEXT, 0);
    }
    if (r == SQL_NO_DATA)
        r = count > 0 ? SQLFetchScroll(m_recordset, SQL_FETCH_FIRST, 0) : SQL_SUCCESS;
    if (!Succeeded(r)) {
        std::string message = "cannot move in the result set";
        Diagnostic(SQL_HANDLE_STMT, m_recordset, nullptr, &message);
        Fail(188, StoreLog::Cut(message, 255));
        return 0;
    }
    // With no rows, MoveNext returns 0 from now on.
    m_pastEnd = count == 0;
    return count;
}

int CMDBFileAccess::MoveNext()
{
    if (!m_connected || !m_recordsetOpen || m_pastEnd)
        return 0;
    const SQLRETURN r = SQLFetchScroll(m_recordset, SQL_FETCH_NEXT, 0);
    // Moving past the last row still returns 1; only later calls return 0, because m_pastEnd is
    // set.
    if (r == SQL_NO_DATA) {
        m_pastEnd = true;
        return 1;
    }
    if (!Succeeded(r)) {
        std::string message = "cannot move to the next row";
        Diagnostic(SQL_HANDLE_STMT, m_recordset, nullptr, &message);
        Fail(415, StoreLog::Cut(message, 79));
        return 0;
    }
    return 1;
}

int CMDBFileAccess::GetColumnCount() const
{
    return m_recordsetOpen ? static_cast<int>(static_cast<short>(m_columnNames.size())) : 0;
}

std::string CMDBFileAccess::GetColumnName(int position) const
{
    // Positions are 0-based; a position out of range gives an empty text.
    if (position < 0 || position >= GetColumnCount())
        return {};
    return m_columnNames[static_cast<size_t>(position)];
}

std::string CMDBFileAccess::GetFieldTextByName(const std::string& columnName)
{
    if (!m_connected || !m_recordsetOpen)
        return {};
    const auto found = m_columnIndex.find(columnName);
    // An unknown name is logged and counted as a failure and gives an empty text, which callers
    // cannot tell from an empty value.
    if (found == m_columnIndex.end()) {
        Fail(220, StoreLog::Cut("Column not found in the result set: " + columnName, 255));
        return {};
    }
    std::string value;
    char buffer[256];
    for (;;) {
        SQLLEN indicator = 0;
        // Read in pieces of up to 255 bytes, each ended by a NUL in the 256-byte buffer;
        // SQL_SUCCESS_WITH_INFO means the piece was cut and more follows.
        const SQLRETURN r = SQLGetData(m_recordset, found->second, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (r == SQL_NO_DATA)
            break;
        if (!Succeeded(r)) {
            std::string message = "cannot read " + columnName;
            Diagnostic(SQL_HANDLE_STMT, m_recordset, nullptr, &message);
            Fail(220, StoreLog::Cut(message, 255));
            return {};
        }
        // A NULL value gives an empty text.
        if (indicator == SQL_NULL_DATA)
            break;
        if (r == SQL_SUCCESS) {
            // The last piece: the indicator holds its length.
            value.append(buffer, static_cast<size_t>(indicator));
            break;
        }
        value.append(buffer, sizeof buffer - 1); // a full piece, cut short by the buffer
    }
    // Trailing blanks are removed, so a CHAR column padded with spaces comes back at its text
    // length.
    TrimTrailingBlanks(value);
    return value;
}

bool CMDBFileAccess::ExecuteQuietly(const std::string& asked)
{
    // No logging, no error count and no NoteState: a failure is only a false, as Answers and
    // CleanForPool need.
    const std::string statement = WithAliases(asked);
    if (!m_connected)
        return false;
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle)))
        return false;
    const std::string sent = Sent(statement);
    const SQLRETURN r =
        SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sent.c_str())), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    // SQL_NO_DATA, an UPDATE or DELETE that matched no row, counts as success as in Execute.
    return Succeeded(r) || r == SQL_NO_DATA;
}

long CMDBFileAccess::ForEachRow(const std::string& asked, const RowVisitor& visit,
                                std::vector<std::string>* names, long* resultRows)
{
    // Returns the number of rows handed to visit, or -1; once the handle is made, every path frees
    // it, through FailStatement or ReadRows.
    const std::string query = WithAliases(asked);
    if (!m_connected)
        return -1;
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle))) {
        Fail(336, "m_pRecordset->Open Error");
        return -1;
    }
    const std::string sent = Sent(query);
    if (!Succeeded(
            SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sent.c_str())), SQL_NTS))) {
        FailStatement(handle, 352, "m_pRecordset->Open Error");
        return -1;
    }
    return ReadRows(handle, visit, names, resultRows);
}

long CMDBFileAccess::ForEachRowWith(const std::string& query, const Parameters& parameters,
                                    const RowVisitor& visit)
{
    // The query is not passed through WithAliases: parameterised statements are sent as written.
    if (!m_connected)
        return -1;
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle))) {
        Fail(336, "m_pRecordset->Open Error");
        return -1;
    }
    // lengths holds the length indicators SQLBindParameter points at, so it must live until
    // SQLExecute has run.
    std::vector<SQLLEN> lengths;
    if (!Bind(handle, query, parameters, &lengths) || !Succeeded(SQLExecute(handle))) {
        FailStatement(handle, 352, "m_pRecordset->Open Error");
        return -1;
    }
    return ReadRows(handle, visit, nullptr, nullptr);
}

bool CMDBFileAccess::Bind(SQLHSTMT handle, const std::string& statement, const Parameters& parameters,
                          std::vector<SQLLEN>* lengths)
{
    // Written for the server as it stands: its own syntax has brackets (arrays), which are not names here.
    if (!Succeeded(
            SQLPrepare(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.c_str())), SQL_NTS)))
        return false;
    // Parameters are numbered from 1 in vector order; an empty optional is sent as SQL NULL with a
    // null data pointer.
    lengths->assign(parameters.size(), 0);
    for (size_t i = 0; i < parameters.size(); ++i) {
        const std::optional<std::string>& value = parameters[i];
        (*lengths)[i] = value ? static_cast<SQLLEN>(value->size()) : SQL_NULL_DATA;
        // Empty and null values are given a column size of 1 rather than 0.
        const SQLULEN size = value && !value->empty() ? value->size() : 1;
        // The bound pointers refer to the strings inside parameters, which must stay unchanged
        // until the statement has run.
        auto* data = value ? reinterpret_cast<SQLPOINTER>(const_cast<char*>(value->data())) : nullptr;
        if (!Succeeded(SQLBindParameter(handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                        SQL_VARCHAR, size, 0, data, 0, &(*lengths)[i])))
            return false;
    }
    return true;
}

int CMDBFileAccess::ExecuteWith(const std::string& statement, const Parameters& parameters, long* rowsChanged)
{
    m_lastExecuteIgnored = false;
    if (!m_connected)
        return 0;
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle))) {
        std::string state, message = "SQLAllocHandle failed";
        Diagnostic(SQL_HANDLE_DBC, m_connection, &state, &message);
        NoteState(state, message);
        Fail(274, StoreLog::Cut(message, 255));
        return 0;
    }
    std::vector<SQLLEN> lengths;
    // r stays SQL_ERROR when binding fails, so the failure path below reads the statement's
    // diagnostic and frees the handle.
    SQLRETURN r = SQL_ERROR;
    if (Bind(handle, statement, parameters, &lengths))
        r = SQLExecute(handle);
    if (!Succeeded(r) && r != SQL_NO_DATA) {
        FailStatement(handle, 274, "the statement failed");
        return 0;
    }
    // rowsChanged is 0 for SQL_NO_DATA, the driver's row count otherwise, and -1 when that count
    // cannot be read.
    if (rowsChanged) {
        SQLLEN rows = 0;
        *rowsChanged = r == SQL_NO_DATA                        ? 0
                       : Succeeded(SQLRowCount(handle, &rows)) ? static_cast<long>(rows)
                                                               : -1;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return 1;
}

// message is the text logged when the handle has no diagnostic; the handle is freed in every case,
// so callers must not use it afterwards.
void CMDBFileAccess::FailStatement(SQLHSTMT handle, long position, std::string message)
{
    std::string state;
    Diagnostic(SQL_HANDLE_STMT, handle, &state, &message);
    NoteState(state, message);
    Fail(position, StoreLog::Cut(message, 255));
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
}

bool CMDBFileAccess::Begin()
{
    // Turning autocommit off opens a transaction that lasts until Commit or Rollback.
    return m_connected && Succeeded(SQLSetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT,
                                                      reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
}

bool CMDBFileAccess::Commit()
{
    if (!m_connected)
        return false;
    const bool committed = Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_COMMIT));
    if (!committed) {
        std::string state, message = "the transaction could not be committed";
        Diagnostic(SQL_HANDLE_DBC, m_connection, &state, &message);
        NoteState(state, message);
        Fail(276, StoreLog::Cut(message, 255));
        // A failed commit is rolled back, so nothing of the transaction stays pending.
        SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK);
    }
    // Autocommit is switched back on whether or not the commit succeeded, ending the mode Begin
    // started.
    SQLSetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    return committed;
}

bool CMDBFileAccess::Rollback()
{
    if (!m_connected)
        return false;
    const bool done = Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK));
    SQLSetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    return done;
}

void CMDBFileAccess::NoteState(const std::string& state, const std::string& message)
{
    // psqlODBC reports a server that went away mid-statement under a general state, with these words.
    const bool aboutConnection = message.find("connection") != std::string::npos;
    const bool gone =
        message.find("lost") != std::string::npos || message.find("closed") != std::string::npos ||
        message.find("terminat") != std::string::npos || message.find("dead") != std::string::npos ||
        message.find("no connection") != std::string::npos;
    // SQLSTATE class 08 is the standard class of connection errors, so "08S01" counts as lost, as
    // does a message such as "connection closed" under another state; any other error sets the
    // flag back to false.
    m_connectionLost = state.rfind("08", 0) == 0 || (aboutConnection && gone);
}

std::string CMDBFileAccess::ServerStatement(const std::string& statement)
{
    // Bracketed names become double-quoted ones: [Job "A"] becomes "Job ""A"""; text inside '...'
    // or "..." is copied unchanged, brackets in it included.
    std::string out;
    out.reserve(statement.size());
    bool quoted = false;     // inside '...'
    bool identifier = false; // inside "..."
    bool bracketed = false;  // inside [...]
    for (char c : statement) {
        if (identifier) {
            out += c;
            if (c == '"')
                identifier = false; // as for quoted texts, a doubled quote closes and opens again
        } else if (bracketed) {
            if (c == ']') {
                out += '"';
                bracketed = false;
            } else {
                // A double quote inside the bracketed name is doubled so that it stays part of the
                // quoted identifier.
                if (c == '"')
                    out += '"';
                out += c;
            }
        } else if (quoted) {
            out += c;
            if (c == '\'')
                quoted = false; // a doubled quote closes and opens again, which keeps the state right
        } else if (c == '\'') {
            quoted = true;
            out += c;
        } else if (c == '"') {
            identifier = true;
            out += c;
        } else if (c == '[') {
            bracketed = true;
            out += '"';
        } else {
            out += c;
        }
    }
    return out;
}

int CMDBFileAccess::OpenConnectionString(const std::string& connectionString, std::string* whyNot)
{
    std::string reason;
    // A reason string is always passed, so a failure here is never logged or counted; the
    // connection is read-write.
    return Connect(connectionString, false, whyNot ? whyNot : &reason);
}

long CMDBFileAccess::ReadRows(SQLHSTMT handle, const RowVisitor& visit, std::vector<std::string>* names,
                              long* resultRows)
{
    const auto fail = [&](long position, std::string message) {
        std::string state;
        Diagnostic(SQL_HANDLE_STMT, handle, &state, &message);
        NoteState(state, message);
        Fail(position, StoreLog::Cut(message, 255));
        SQLFreeHandle(SQL_HANDLE_STMT, handle);
        return -1L;
    };
    if (resultRows) {
        // Known for a static cursor; -1 for this forward-only one, which reads a row at each fetch.
        SQLLEN rows = -1;
        *resultRows = Succeeded(SQLRowCount(handle, &rows)) ? static_cast<long>(rows) : -1;
    }
    SQLSMALLINT count = 0;
    SQLNumResultCols(handle, &count);
    const size_t columns = count > 0 ? static_cast<size_t>(count) : 0;
    if (names) {
        names->clear();
        for (SQLUSMALLINT i = 1; i <= columns; ++i) {
            SQLCHAR name[512] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(handle, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
            names->emplace_back(CallerName(reinterpret_cast<const char*>(name)));
        }
    }
    // Job log texts are CHAR(50): a bound buffer of this size holds nearly every value; a longer one is read
    // again whole.
    constexpr SQLLEN kWidth = 256;
    // One 256-byte buffer per column, bound once for every row; a value of up to 255 bytes fits
    // with its NUL.
    std::vector<char> buffers(columns * kWidth);
    std::vector<SQLLEN> indicators(columns);
    for (size_t i = 0; i < columns; ++i)
        SQLBindCol(handle, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, &buffers[i * kWidth], kWidth,
                   &indicators[i]);
    std::vector<std::string_view> cells(columns);
    std::vector<std::string> longValues(columns);
    long rows = 0;
    for (;;) {
        const SQLRETURN r = SQLFetch(handle);
        if (r == SQL_NO_DATA)
            break;
        if (!Succeeded(r))
            return fail(415, "cannot move to the next row");
        for (size_t i = 0; i < columns; ++i) {
            const SQLLEN length = indicators[i];
            const char* text = &buffers[i * kWidth];
            size_t size = 0;
            if (length == SQL_NULL_DATA) {
                size = 0;
            } else if (length >= 0 && length < kWidth) {
                size = static_cast<size_t>(length);
            } else {
                std::string& whole = longValues[i];
                whole.clear();
                char piece[1024];
                for (;;) {
                    SQLLEN got = 0;
                    const SQLRETURN g =
                        SQLGetData(handle, static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, piece, sizeof piece, &got);
                    if (g == SQL_NO_DATA || got == SQL_NULL_DATA)
                        break;
                    if (!Succeeded(g))
                        return fail(220, "cannot read a column");
                    // As in GetFieldTextByName, SQL_SUCCESS marks the last piece, whose length is
                    // in got; each cut piece holds 1023 bytes.
                    if (g == SQL_SUCCESS) {
                        whole.append(piece, static_cast<size_t>(got));
                        break;
                    }
                    whole.append(piece, sizeof piece - 1);
                }
                text = whole.data();
                size = whole.size();
            }
            while (size > 0 && IsBlank(text[size - 1]))
                --size;
            // The views point into the bound buffers or longValues, which the next fetch
            // overwrites, so visit must copy whatever it keeps.
            cells[i] = std::string_view(text, size);
        }
        ++rows;
        // A visitor that returns false stops the loop; the row it was given is still counted.
        if (!visit(cells))
            break;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return rows;
}

bool CMDBFileAccess::ResultColumnsQuietly(const std::string& query, std::vector<std::string>* names)
{
    // names gets the driver's column names as they are, with no alias mapping, and the query gets
    // no WithAliases rewrite; nothing is logged.
    names->clear();
    if (!m_connected)
        return false;
    SQLHSTMT handle = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle)))
        return false;
    const bool ok = Succeeded(
        SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query.c_str())), SQL_NTS));
    SQLSMALLINT count = 0;
    if (ok)
        SQLNumResultCols(handle, &count);
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count > 0 ? count : 0); ++i) {
        SQLCHAR name[512] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(handle, i, name, sizeof name, &nameLength, &type, &size, &digits, &nullable);
        names->emplace_back(reinterpret_cast<const char*>(name));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return ok;
}

void CMDBFileAccess::SetColumnAliases(std::unordered_map<std::string, std::string> aliases)
{
    m_aliases = std::move(aliases);
    m_aliasedNames.clear();
    // m_aliasedNames maps the other way, from the database's name back to ours, for result
    // columns.
    for (const auto& [ours, theirs] : m_aliases)
        m_aliasedNames.emplace(theirs, ours);
}

const std::string& CMDBFileAccess::CallerName(const std::string& name) const
{
    const auto found = m_aliasedNames.find(name);
    // The result may refer to name itself, so a caller copies it before the argument goes out of
    // scope, as emplace_back does.
    return found == m_aliasedNames.end() ? name : found->second;
}

std::string CMDBFileAccess::WithAliases(const std::string& statement) const
{
    if (m_aliases.empty())
        return statement;
    std::string out;
    out.reserve(statement.size() + 64);
    for (size_t i = 0; i < statement.size();) {
        const char c = statement[i];
        // Text in single quotes is copied untouched, so a bracket inside a quoted value is never
        // taken for a name.
        if (c == '\'') {
            // A quoted text, '' inside it standing for one quote, goes as it is.
            size_t end = i + 1;
            for (;;) {
                end = statement.find('\'', end);
                // A quote followed by another quote is an escaped quote and the search goes on
                // after the pair; an unclosed text runs to the end.
                if (end == std::string::npos || end + 1 >= statement.size() || statement[end + 1] != '\'')
                    break;
                end += 2;
            }
            end = end == std::string::npos ? statement.size() : end + 1;
            out.append(statement, i, end - i);
            i = end;
        } else if (c == '[') {
            const size_t close = statement.find(']', i + 1);
            // An unclosed bracket copies the rest of the statement as it is.
            if (close == std::string::npos) {
                out.append(statement, i, std::string::npos);
                break;
            }
            const auto found = m_aliases.find(statement.substr(i + 1, close - i - 1));
            out += '[';
            // Example with aliases {Owner: UserName}: SELECT [Owner] FROM t WHERE x='[Owner]'
            // becomes SELECT [UserName] FROM t WHERE x='[Owner]'; names without an alias are kept.
            out += found == m_aliases.end() ? statement.substr(i + 1, close - i - 1) : found->second;
            out += ']';
            i = close + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void CMDBFileAccess::CloseRecordset()
{
    if (m_recordset != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, m_recordset);
    m_recordset = SQL_NULL_HSTMT;
    m_recordsetOpen = false;
    m_pastEnd = false;
    m_columnNames.clear();
    m_columnIndex.clear();
}

void CMDBFileAccess::ResetOnReturn(const std::string& statement)
{
    // Each statement is kept once, in the order first given; CleanForPool runs them before the
    // connection goes back to the pool.
    for (const std::string& known : m_resetOnReturn)
        if (known == statement)
            return;
    m_resetOnReturn.push_back(statement);
}

bool CMDBFileAccess::CleanForPool()
{
    // psqlODBC leaves a transaction open after a Begin without its end, and (with UseDeclareFetch) around a
    // cursor still open; a rollback ends either, and costs nothing when none is open.
    if (!Succeeded(SQLEndTran(SQL_HANDLE_DBC, m_connection, SQL_ROLLBACK)) ||
        !Succeeded(SQLSetConnectAttr(m_connection, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)))
        return false;
    for (const std::string& statement : m_resetOnReturn)
        if (!ExecuteQuietly(statement))
            return false;
    return true;
}

bool CMDBFileAccess::Adopt(const std::string& connectionString)
{
    const ServerConnectionPool::Handles handles = ServerConnectionPool::Take(connectionString);
    if (handles.Empty())
        return false;
    // The current connection goes first, possibly back to the pool under its own key, before the
    // pooled handles are taken over.
    CloseAll();
    m_environment = handles.environment;
    m_connection = handles.connection;
    m_connected = true;
    m_connectionLost = false;
    // Setting the pool key makes CloseAll give these handles back rather than free them.
    m_poolKey = connectionString;
    m_resetOnReturn.clear();
    return true;
}

bool CMDBFileAccess::Answers()
{
    // A short round trip that tells whether an adopted connection still answers, with nothing
    // logged when it does not.
    return ExecuteQuietly("SELECT 1");
}

void CMDBFileAccess::Discard()
{
    // Clearing the key first makes CloseAll free the connection instead of returning it to the
    // pool.
    m_poolKey.clear();
    CloseAll();
}

void CMDBFileAccess::FreeConnection(SQLHENV environment, SQLHDBC connection)
{
    // Takes the driver manager lock, as Connect and CloseAll do, because it disconnects and frees
    // handles.
    const std::lock_guard<std::mutex> driverManager(DriverManagerLock());
    if (connection != SQL_NULL_HDBC) {
        SQLDisconnect(connection);
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
    }
    if (environment != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

void CMDBFileAccess::CloseAll()
{
    CloseRecordset();
    // The key is moved out so that it is gone from the object whatever happens next; the clear
    // puts the moved-from string in a known empty state.
    const std::string poolKey = std::move(m_poolKey);
    m_poolKey.clear();
    // Only a connection that came from the pool, is still connected, was not lost and cleans up
    // goes back; that path runs without the driver manager lock.
    if (!poolKey.empty() && m_connected && !m_connectionLost && CleanForPool()) {
        const ServerConnectionPool::Handles handles{m_environment, m_connection};
        m_environment = SQL_NULL_HENV;
        m_connection = SQL_NULL_HDBC;
        m_connected = false;
        m_resetOnReturn.clear();
        ServerConnectionPool::Give(poolKey, handles);
        return;
    }
    m_resetOnReturn.clear();
    const std::lock_guard<std::mutex> driverManager(DriverManagerLock());
    if (m_connection != SQL_NULL_HDBC) {
        // Only a connected handle is disconnected before it is freed.
        if (m_connected)
            SQLDisconnect(m_connection);
        SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    }
    m_connection = SQL_NULL_HDBC;
    m_connected = false;
    if (m_environment != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
    m_environment = SQL_NULL_HENV;
}

} // namespace tallywick::store
