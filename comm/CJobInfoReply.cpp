// Taking the job information reply apart.
#include "comm/CJobInfoReply.h"

#include "store/CMainMDBFileAccess.h"

#include <cstring>

namespace tallywick::comm {

bool CJobInfoReply::Parse(const uint8_t* buffer, size_t capacity)
{
    // Cleared first, so a null buffer or failed parse never leaves the previous reply's record or
    // marker behind.
    m_hasRecord = false;
    m_hasMarker = false;
    m_record.clear();
    if (!buffer)
        return false;
    const char* chars = reinterpret_cast<const char*>(buffer);
    std::string text(chars, strnlen(chars, capacity));
    // Without a ';' find gives npos, and substr then keeps the whole text.
    text = text.substr(0, text.find(';'));
    const size_t marker = text.find("ji:");
    m_hasMarker = marker != std::string::npos;
    // A ":NA" reply still sets m_hasMarker, which lets callers tell "no record at this index" from
    // a reply of another kind.
    if (!m_hasMarker || text.find(":NA") != std::string::npos)
        return false;
    m_record = text.substr(marker + 3);
    m_hasRecord = true;
    return true;
}

int CJobInfoReply::HexAt(size_t first, size_t count) const
{
    int value = 0;
    // Byte n of the record starts at character 2n. Traced: "0A" read at 0 for 2 gives 0, then
    // 0*16+10 = 10; characters past the record's end are never read.
    for (size_t i = first; i < first + count && i < m_record.size(); ++i) {
        const char c = m_record[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

int CJobInfoReply::RecordCount() const
{
    return HexAt(0, 2);
}

int CJobInfoReply::JobNumber() const
{
    return m_hasRecord ? store::CMainMDBFileAccess::GetJobNumber(m_record) : 0;
}

int CJobInfoReply::CodeB() const
{
    return HexAt(10, 2);
}

} // namespace tallywick::comm
