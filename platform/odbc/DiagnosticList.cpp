// Diagnostic records of a driver handle.
#include "platform/odbc/DiagnosticList.h"

#include <cstring>

namespace tallywick::platform::odbc {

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
    if (number < 1 || number > Count())
        return nullptr;
    return &m_records[static_cast<size_t>(number - 1)];
}

const DiagnosticRecord* DiagnosticList::TakeNextForSQLError()
{
    if (m_nextForSQLError >= m_records.size())
        return nullptr;
    return &m_records[m_nextForSQLError++];
}

SQLRETURN CopyOut(const std::string& text, SQLCHAR* buffer, SQLLEN bufferLength, SQLSMALLINT* length16,
                  SQLINTEGER* length32, SQLLEN* lengthLen)
{
    if (length16)
        *length16 = static_cast<SQLSMALLINT>(text.size() > 32767 ? 32767 : text.size());
    if (length32)
        *length32 = static_cast<SQLINTEGER>(text.size());
    if (lengthLen)
        *lengthLen = static_cast<SQLLEN>(text.size());
    if (!buffer || bufferLength <= 0)
        return text.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    const size_t room = static_cast<size_t>(bufferLength) - 1;
    const size_t n = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

} // namespace tallywick::platform::odbc
