// The diagnostic records of one driver handle, as SQLGetDiagRec, SQLGetDiagField and SQLError hand them out.
#pragma once

#include <sqlext.h>

#include <string>
#include <vector>

namespace tallywick::platform::odbc {

struct DiagnosticRecord {
    std::string state;     // five characters
    SQLINTEGER native = 0; // SQLite's extended result code, or 0 for the driver's own checks
    std::string message;   // with the "[Tallywick][...]" prefix
};

class DiagnosticList {
public:
    // Every entry point but the diagnostic ones starts with a clean list, as ODBC asks.
    void Clear();
    void Add(const std::string& state, SQLINTEGER native, const std::string& message);
    int Count() const { return static_cast<int>(m_records.size()); }
    // Record number from 1; null when out of range.
    const DiagnosticRecord* Record(int number) const;
    // The ODBC 2 path: hands out each record once, oldest first; null when all were taken.
    const DiagnosticRecord* TakeNextForSQLError();
    SQLLEN rowCount = 0;
    SQLRETURN returnCode = SQL_SUCCESS;

private:
    std::vector<DiagnosticRecord> m_records;
    size_t m_nextForSQLError = 0;
};

} // namespace tallywick::platform::odbc
