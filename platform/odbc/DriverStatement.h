// One statement handle: prepares one SQL statement, binds its parameters, runs it and gives a query's rows: a
// static cursor keeps them all, read at execute time; a forward-only cursor (the default) steps the SQLite
// statement one row per fetch and holds only that row, so reading a log of any size takes the same memory.
#pragma once

#include "platform/odbc/DriverHandle.h"
#include "platform/odbc/ParameterBinding.h"
#include "platform/odbc/ResultTable.h"

#include <sqlext.h>

#include <optional>
#include <string>
#include <vector>

namespace tallywick::platform::odbc {

struct DriverConnection;

struct ColumnBinding {
    SQLSMALLINT type = 0;
    SQLPOINTER target = nullptr;
    SQLLEN length = 0;
    SQLLEN* indicator = nullptr;
};

struct DriverStatement : DriverHandle {
    explicit DriverStatement(DriverConnection* c) : DriverHandle(HandleKind::Statement), connection(c) {}
    ~DriverStatement();

    // Prepares one statement and describes its result columns. Fails (SQL_ERROR with a diagnostic) on an SQLite
    // error, an empty text or more than one statement.
    SQLRETURN Prepare(const std::string& sql);
    // Runs the prepared statement with the bound parameters. A static cursor's rows are all read now; a
    // forward-only cursor reads its first row now (so that an error shows at execute time) and each later row
    // at its fetch, keeping the read open until the last row or Reset. Other statements report their changed
    // rows. SQL_NEED_DATA when a parameter's value is to come through SQLPutData.
    SQLRETURN ExecutePrepared();
    // Prepare and ExecutePrepared.
    SQLRETURN Execute(const std::string& sql);
    // SQLParamData and SQLPutData: the parameters whose values are sent at execution time.
    SQLRETURN ParamData(SQLPOINTER* value);
    SQLRETURN PutData(SQLPOINTER data, SQLLEN length);
    // Shows a result that the driver made itself (the catalogue functions) as the statement's result set.
    SQLRETURN ShowResult(std::vector<ResultColumn> columns,
                         const std::vector<std::vector<std::optional<std::string>>>& rows);
    // Moves the cursor as SQLFetchScroll does; SQL_NO_DATA before the first and after the last row. A
    // forward-only cursor moves only to the next row (HY106 for any other move).
    SQLRETURN Fetch(SQLSMALLINT orientation, SQLLEN offset);
    // SQLGetData for column (from 1) of the current row; long texts come in pieces on repeated calls.
    SQLRETURN GetData(SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length, SQLLEN* indicator);
    // Drops the rows (SQLCloseCursor without the check); the prepared statement and its columns stay.
    void Reset();
    // Drops the prepared statement too.
    void Unprepare();
    // The markers of the prepared statement; 0 when nothing is prepared.
    int ParameterCount() const;

    DriverConnection* connection;
    ResultTable result; // its columns describe the prepared statement even before it runs
    bool hasResult = false;
    SQLLEN rowCount = -1;
    long cursor = -1;
    bool isPrepared = false;
    std::vector<ColumnBinding> bindings;     // index 0 is column 1
    std::vector<ParameterBinding> parameters; // index 0 is marker 1

    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN rowArraySize = 1;
    SQLULEN* rowsFetched = nullptr;
    SQLUSMALLINT* rowStatus = nullptr;
    SQLULEN* paramsProcessed = nullptr;
    SQLULEN maxRows = 0;

private:
    SQLRETURN Run();
    SQLRETURN FetchStreamed();
    // Ends a forward-only read: resets the SQLite statement, so that no read is held.
    void EndStream();
    SQLRETURN Convert(long row, int column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length, SQLLEN* indicator,
                      size_t* offset);
    sqlite3_stmt* m_statement = nullptr;
    bool m_streaming = false;    // the rows come one per fetch from m_statement
    bool m_firstPending = false; // the row read at execute time is not fetched yet
    bool m_streamDone = false;   // the statement has given its last row
    SQLULEN m_streamed = 0;      // rows fetched so far, for the row limit
    int m_getDataColumn = -1;
    size_t m_getDataOffset = 0;
    bool m_getDataDone = false;
    std::u16string m_wideValue; // the value of m_getDataColumn as UTF-16, while it is read in pieces
    // Parameters whose values come through SQLPutData: the next one to ask for, and the values gathered.
    std::vector<int> m_dataAtExecution;
    size_t m_nextDataAtExecution = 0;
    int m_puttingParameter = -1;
    std::vector<std::string> m_putValues; // index as parameters
    std::vector<int> m_nulls;             // parameters given SQL_NULL_DATA through SQLPutData
};

} // namespace tallywick::platform::odbc
