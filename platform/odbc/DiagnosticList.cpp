// Diagnostic records of a driver handle.
#include "platform/odbc/DiagnosticList.h"

namespace tallywick::platform::odbc {

// Also rewinds the SQLError cursor and resets rowCount and returnCode, so a new call starts with
// no records and nothing already taken.
void DiagnosticList::Clear()
{
    m_records.clear();
    m_nextForSQLError = 0;
    rowCount = 0;
    returnCode = SQL_SUCCESS;
}

void DiagnosticList::Add(const std::string& state, SQLINTEGER native, const std::string& message)
{
    m_records.push_back({state, native, message});
}

const DiagnosticRecord* DiagnosticList::Record(int number) const
{
    // Numbers 1 to Count map to indexes 0 to Count-1. Reading a record does not move the SQLError
    // cursor.
    if (number < 1 || number > Count())
        return nullptr;
    return &m_records[static_cast<size_t>(number - 1)];
}

const DiagnosticRecord* DiagnosticList::TakeNextForSQLError()
{
    // Records added after some were taken are handed out next, in the order they were added.
    if (m_nextForSQLError >= m_records.size())
        return nullptr;
    return &m_records[m_nextForSQLError++];
}

} // namespace tallywick::platform::odbc
