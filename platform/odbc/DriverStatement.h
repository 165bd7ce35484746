// One statement handle: runs one SQL statement and keeps a query's rows for a static cursor.
#pragma once

#include "platform/odbc/DriverHandle.h"
#include "platform/odbc/ResultTable.h"

#include <sqlext.h>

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

// The ODBC description of a column, derived from the type it was declared with.
struct ColumnType {
    SQLSMALLINT sqlType;
    SQLULEN size;
};
ColumnType TypeOfDeclared(const std::string& declaredType);

struct DriverStatement : DriverHandle {
    explicit DriverStatement(DriverConnection* c) : DriverHandle(HandleKind::Statement), connection(c) {}

    // Runs one statement. A query's rows are all read now; other statements report their changed rows.
    // Fails (SQL_ERROR with a diagnostic) on an SQLite error, an empty text or more than one statement.
    SQLRETURN Execute(const std::string& sql);
    // Moves the cursor as SQLFetchScroll does; SQL_NO_DATA before the first and after the last row.
    SQLRETURN Fetch(SQLSMALLINT orientation, SQLLEN offset);
    // SQLGetData for column (from 1) of the current row; long texts come in pieces on repeated calls.
    SQLRETURN GetData(SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length, SQLLEN* indicator);
    // Drops the result (SQLCloseCursor without the check).
    void Reset();

    DriverConnection* connection;
    ResultTable result;
    bool hasResult = false;
    SQLLEN rowCount = -1;
    long cursor = -1;
    std::string prepared;
    bool isPrepared = false;
    std::vector<ColumnBinding> bindings; // index 0 is column 1

    SQLULEN cursorType = SQL_CURSOR_FORWARD_ONLY;
    SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
    SQLULEN rowArraySize = 1;
    SQLULEN* rowsFetched = nullptr;
    SQLUSMALLINT* rowStatus = nullptr;
    SQLULEN maxRows = 0;

private:
    SQLRETURN Convert(long row, int column, SQLSMALLINT type, SQLPOINTER target, SQLLEN length, SQLLEN* indicator,
                      size_t* offset);
    int m_getDataColumn = -1;
    size_t m_getDataOffset = 0;
    bool m_getDataDone = false;
};

} // namespace tallywick::platform::odbc
