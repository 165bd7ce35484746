// One ODBC connection to one job log database file and at most one open result set on it. Every failure is
// logged with its position and counted; nothing leaves as an exception.
#pragma once

#include "store/ServerConnectionPool.h"

#include <sql.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallywick::store {

class CMDBFileAccess {
public:
    CMDBFileAccess() = default;
    ~CMDBFileAccess();
    CMDBFileAccess(const CMDBFileAccess&) = delete;
    CMDBFileAccess& operator=(const CMDBFileAccess&) = delete;

    // SQLConfigDataSource for the "Microsoft Access Driver (*.mdb)" with the single attribute DSN=<name>.
    // Returns the installer's result (1 or 0). Logs nothing.
    static int ConfigureDataSource(const std::string& dataSourceName, bool add);

    void SetDatabasePath(const std::string& path) { m_databasePath = path; }
    const std::string& GetDatabasePath() const { return m_databasePath; }

    // Connects with "DSN=..;PWD=..;DBQ=.." without prompting. 0 at once for an empty database path; 0 with a
    // logged, counted failure when the connect fails. Values that hold ";" or braces are sent in braces.
    int Open(const std::string& dataSourceName, const std::string& password, bool readOnly);
    // As Open, but the connection string names the driver itself ("DRIVER={..};PWD=..;DBQ=.."): no data
    // source is looked up, so the connect never depends on the user's data source file, which other processes
    // may be rewriting at that moment.
    int OpenWithDriver(const std::string& password, bool readOnly);
    // Connects with a whole connection string (a job store server's) for reading and writing. The failure is
    // not logged but handed back in whyNot (the caller says it once), and the connection string never is:
    // it may hold a password.
    int OpenConnectionString(const std::string& connectionString, std::string* whyNot);
    // A statement that returns no rows. 1 on success or when the failure's SQLSTATE is ignored.
    int Execute(const std::string& statement);
    // Values bound to the "?" markers of a statement, in order; nullopt binds NULL.
    using Parameters = std::vector<std::optional<std::string>>;
    // As Execute, with the values bound rather than written into the statement; no SQLSTATE is ignored. The
    // statement is sent as it stands, also to a server (no bracketed names are rewritten).
    // rowsChanged, when given, receives the rows the statement changed.
    int ExecuteWith(const std::string& statement, const Parameters& parameters, long* rowsChanged = nullptr);
    // As ForEachRow, with the values bound to the query's markers; sent as it stands, as ExecuteWith.
    long ForEachRowWith(const std::string& query, const Parameters& parameters,
                        const std::function<bool(const std::vector<std::string_view>& cells)>& visit);
    // Statements from here to Commit or Rollback form one transaction (autocommit off until then).
    bool Begin();
    bool Commit();
    bool Rollback();
    // Whether this connection is to a job store server: statements are then written for it, with the
    // bracketed names of the job log files' SQL ("[Start Time]") sent as quoted identifiers.
    bool OnServer() const { return m_onServer; }
    void SetOnServer(bool onServer) { m_onServer = onServer; }
    // Whether the last failure was the connection's (it is gone or was never made): the SQLSTATE class 08,
    // or the driver's word that the connection is lost.
    bool ConnectionLost() const { return m_connectionLost; }
    bool IsConnected() const { return m_connected; }
    // The statement as the server takes it: "[name]" written as "\"name\"" outside quoted texts.
    static std::string ServerStatement(const std::string& statement);
    // A static result set for the query; 1 when it is open and holds a row (the cursor is on it).
    int OpenRecordset(const std::string& query);
    // Rows of the current result set; leaves the cursor on the first row. O(rows): call it once per query.
    int GetRecordCount();
    // One row forward; 1 even when this passes the last row, 0 once past it or without a result set.
    int MoveNext();
    int GetColumnCount() const;
    // Name of result column position (from 0); empty when out of range.
    std::string GetColumnName(int position) const;
    // The named column of the current row, trailing white space removed; empty on any failure.
    std::string GetFieldTextByName(const std::string& columnName);
    void CloseRecordset();
    // Ends the connection; one kept for the pool (KeepForPool) goes back to it instead when it is still sound
    // and can be made clean: any open transaction rolled back, autocommit on, the statements given to
    // ResetOnReturn run. A lost connection, or one that fails to be made clean, is closed.
    void CloseAll();

    // Job store server connections shared over time: a connection made for connectionString goes back to the
    // pool at CloseAll. Adopt takes an idle one from the pool instead of connecting (false when none is
    // there); Answers tells whether the server still answers on it (a server restarted since, a connection
    // the server ended); Discard closes it without giving it back.
    void KeepForPool(const std::string& connectionString) { m_poolKey = connectionString; }
    bool Adopt(const std::string& connectionString);
    bool Answers();
    void Discard();
    // Disconnects and frees a connection's handles (the pool's idle connections).
    static void FreeConnection(SQLHENV environment, SQLHDBC connection);

    // Runs query on a statement of its own and hands every row to visit, in result order, as the columns'
    // texts with trailing white space removed (a NULL reads as empty); stops early when visit returns false.
    // The columns are bound once, so a row costs one fetch whatever its width. names, when given, receives the
    // result's column names (also for a result without rows); resultRows, when given, the number of rows the
    // result holds (-1 when the driver cannot tell), set before the first visit. The number of rows visited,
    // or -1 when the query fails (logged and counted).
    using RowVisitor = std::function<bool(const std::vector<std::string_view>& cells)>;
    long ForEachRow(const std::string& query, const RowVisitor& visit, std::vector<std::string>* names = nullptr,
                    long* resultRows = nullptr);

    // Other names for columns: every bracketed name "[name]" of a statement that the map holds (outside
    // quoted texts) is sent as the map's value, and every result column named by a value is reported under
    // its key. A job log made in another language names its columns in that language; the names of this
    // language then reach the log's own. Empty: statements go as they are.
    void SetColumnAliases(std::unordered_map<std::string, std::string> aliases);
    // The statement as it is sent: the bracketed names replaced after SetColumnAliases.
    std::string WithAliases(const std::string& statement) const;

protected:
    static constexpr const char* kUnit = "MDBFileAccess";
    // The column names of query's result, without fetching a row; false (nothing logged or counted) when the
    // query fails.
    bool ResultColumnsQuietly(const std::string& query, std::vector<std::string>* names);
    // Logs a failure under this unit and counts it.
    static void Fail(long position, const std::string& message);
    // Whether the last Execute's 1 stood for a failure whose SQLSTATE is ignored rather than for a success.
    bool LastExecuteIgnored() const { return m_lastExecuteIgnored; }
    // A statement whose failure is expected now and then and harms nothing (a setting of the file): neither
    // logged nor counted. True on success.
    bool ExecuteQuietly(const std::string& statement);
    // A statement that undoes something this connection's session holds (a session view, a setting) before it
    // goes back to the pool; each is run once however often it is given.
    void ResetOnReturn(const std::string& statement);

private:
    // Connects with the connection string; Open and OpenWithDriver after their checks.
    int Connect(const std::string& connectionString, bool readOnly, std::string* whyNot = nullptr);
    // The statement as sent on this connection.
    std::string Sent(const std::string& statement) const
    {
        return m_onServer ? ServerStatement(statement) : statement;
    }
    // Remembers whether a failed handle's state tells of a lost connection.
    void NoteState(const std::string& state, const std::string& message);
    // After a statement on handle failed: notes its state, logs its message (message when it has none) at
    // position, and frees the handle.
    void FailStatement(SQLHSTMT handle, long position, std::string message);
    // Prepares statement on handle and binds parameters (kept alive in texts and lengths until it runs).
    bool Bind(SQLHSTMT handle, const std::string& statement, const Parameters& parameters,
              std::vector<SQLLEN>* lengths);
    // ForEachRow and ForEachRowWith: the rows of a statement already run on handle (freed here).
    long ReadRows(SQLHSTMT handle, const RowVisitor& visit, std::vector<std::string>* names,
                  long* resultRows);
    // The first diagnostic record of a handle; false when there is none.
    static bool Diagnostic(SQLSMALLINT type, SQLHANDLE handle, std::string* state, std::string* message);

    // Makes the pooled connection clean for its next user; false when it cannot be.
    bool CleanForPool();

    std::string m_databasePath;
    std::string m_poolKey; // the connection string of a connection kept for the pool; empty otherwise
    std::vector<std::string> m_resetOnReturn;
    SQLHENV m_environment = SQL_NULL_HENV;
    SQLHDBC m_connection = SQL_NULL_HDBC;
    bool m_connected = false;
    bool m_lastExecuteIgnored = false;
    bool m_onServer = false;
    bool m_connectionLost = false;
    SQLHSTMT m_recordset = SQL_NULL_HSTMT;
    bool m_recordsetOpen = false;
    bool m_pastEnd = false;
    std::vector<std::string> m_columnNames;
    std::unordered_map<std::string, SQLUSMALLINT> m_columnIndex;
    std::unordered_map<std::string, std::string> m_aliases;      // this language's name -> the log's
    std::unordered_map<std::string, std::string> m_aliasedNames; // the log's name -> this language's
    // A result column's name as the caller knows it.
    const std::string& CallerName(const std::string& name) const;
};

} // namespace tallywick::store
