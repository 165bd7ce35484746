// Read-only view of one job record text: bytes and two-byte numbers by byte position, and the ink flags.
#pragma once

#include <cstddef>

#include "plugin/FamilyTable.h"

namespace tallywick::plugin {

class JobRecord
{
public:
    // text must not be null; it is read only up to its NUL and never beyond the last position decoding needs.
    JobRecord(const char* text, const FamilyTable& family);

    // Byte n as two hexadecimal digits (either case). A byte whose two characters are not both present and
    // both hexadecimal digits reads as 0, so a short, odd-length or damaged text still decodes.
    int Byte(int n) const;
    // Big-endian two-byte number at byte n (Byte(n) x 256 + Byte(n + 1)).
    int Word(int n) const;
    // True when the text runs past the record and the low digit of ink i's flag byte is the digit "0".
    bool InkFlagIsZero(int ink) const;

private:
    const char* m_text;
    std::size_t m_length; // characters present, counted no further than decoding ever looks
    int m_recordChars;
};

} // namespace tallywick::plugin
