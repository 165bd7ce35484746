// A client of the driver through the real driver manager, shared by the driver's tests: one connection with the
// statement of its last call, and a fixture with a fresh copy of the empty job log template.
#pragma once

#include "OdbcSandbox.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tallywick::test {

inline const char* const kDriver = "Microsoft Access Driver (*.mdb)";

struct Diagnostic {
    std::string state;
    SQLINTEGER native = 0;
    std::string message;
};

// One connection made through the driver manager, with the statement of the last call kept for its diagnostics.
class Client {
public:
    Client()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
    }
    ~Client()
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }
    SQLHDBC dbc() const { return m_dbc; }
    SQLHSTMT stmt() const { return m_stmt; }

    SQLRETURN Connect(const std::string& text, bool readOnly = false)
    {
        if (readOnly)
            SQLSetConnectAttr(m_dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
        return SQLDriverConnect(m_dbc, nullptr, Chars(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    SQLRETURN Exec(const std::string& sql, bool staticCursor = false)
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt);
        if (staticCursor)
            SQLSetStmtAttr(m_stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
        return SQLExecDirect(m_stmt, Chars(sql), SQL_NTS);
    }
    // All rows of a query, every value as text ("<null>" for NULL).
    std::vector<std::vector<std::string>> Rows(const std::string& sql)
    {
        if (!SQL_SUCCEEDED(Exec(sql)))
            return {};
        return RowsOf(m_stmt);
    }
    std::string Cell(SQLUSMALLINT column) { return CellOf(m_stmt, column); }
    static std::string CellOf(SQLHSTMT statement, SQLUSMALLINT column)
    {
        char buffer[4096];
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLGetData(statement, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
            return "<error>";
        return indicator == SQL_NULL_DATA ? "<null>" : std::string(buffer);
    }
    // The rest of a result set's rows, and the names of its columns.
    static std::vector<std::vector<std::string>> RowsOf(SQLHSTMT statement)
    {
        std::vector<std::vector<std::string>> rows;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement, &columns);
        while (SQL_SUCCEEDED(SQLFetch(statement))) {
            rows.emplace_back();
            for (SQLUSMALLINT c = 1; c <= columns; ++c)
                rows.back().push_back(CellOf(statement, c));
        }
        return rows;
    }
    static std::vector<std::string> ColumnNames(SQLHSTMT statement)
    {
        std::vector<std::string> names;
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement, &columns);
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            SQLCHAR name[256] = {};
            SQLDescribeCol(statement, c, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr);
            names.emplace_back(reinterpret_cast<char*>(name));
        }
        return names;
    }
    // A fresh statement handle for a catalogue call; the client frees it with the next one.
    SQLHSTMT NewStatement()
    {
        if (m_stmt)
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt);
        return m_stmt;
    }
    static Diagnostic DiagOf(SQLSMALLINT type, SQLHANDLE handle)
    {
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        Diagnostic d;
        SQLSMALLINT length = 0;
        if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &d.native, text, sizeof text, &length))) {
            d.state = reinterpret_cast<char*>(state);
            d.message = reinterpret_cast<char*>(text);
        }
        return d;
    }
    Diagnostic ConnectionDiag() const { return DiagOf(SQL_HANDLE_DBC, m_dbc); }
    Diagnostic StatementDiag() const { return DiagOf(SQL_HANDLE_STMT, m_stmt); }

    static SQLCHAR* Chars(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

private:
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

inline std::string Template() { return (builtInstallation() / "Joblog" / "BASE.mdb").string(); }

// A test with its own copy of the template at db.
class DriverFixture : public testing::Test {
protected:
    void SetUp() override { std::filesystem::copy_file(Template(), db); }
    static std::string Driver(const std::string& path)
    {
        return std::string("DRIVER={") + kDriver + "};DBQ={" + path + "}";
    }

    TempDir dir;
    std::string db = dir.file("log.mdb");
};

// Runs a shell command and returns its exit status and everything it wrote (stderr included).
inline std::pair<int, std::string> RunCommand(const std::string& command)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, {}};
    std::string output;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    return {pclose(pipe), output};
}

} // namespace tallywick::test
