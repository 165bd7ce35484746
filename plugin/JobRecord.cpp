// Safe reading of job record texts.
#include "plugin/JobRecord.h"

#include <cstring>

namespace tallywick::plugin {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

JobRecord::JobRecord(const char* text, const FamilyTable& family)
    : m_text(text), m_recordChars(family.recordChars())
{
    // The farthest character ever looked at is the last ink flag's low digit; a huge text is not walked to
    // its end.
    const std::size_t limit = static_cast<std::size_t>(m_recordChars) + 2 * family.inkCount + 2;
    m_length = strnlen(text, limit);
}

int JobRecord::Byte(int n) const
{
    if (n < 0)
        return 0;
    const std::size_t at = 2 * static_cast<std::size_t>(n);
    if (at + 1 >= m_length)
        return 0;
    const int high = HexDigit(m_text[at]);
    const int low = HexDigit(m_text[at + 1]);
    if (high < 0 || low < 0)
        return 0;
    return high * 16 + low;
}

int JobRecord::Word(int n) const
{
    return Byte(n) * 256 + Byte(n + 1);
}

bool JobRecord::InkFlagIsZero(int ink) const
{
    const std::size_t at = static_cast<std::size_t>(m_recordChars) + 1 + 2 * static_cast<std::size_t>(ink);
    return m_length > at && m_text[at] == '0';
}

} // namespace tallywick::plugin
