// Column decoding of job records. Field positions depend only on the family's ink count.
#include "plugin/RecordDecoder.h"

#include <cstdio>
#include <iterator>

#include "plugin/JobRecord.h"

namespace tallywick::plugin {

namespace {

// Fixed byte positions, the same in every family.
constexpr int kCodeA = 4;
constexpr int kCodeB = 5;
constexpr int kMediaCode = 72;
constexpr int kCodeC = 73;
constexpr int kFirstInk = 74;

constexpr int kCodeATable[][2] = {{1, 30030}, {2, 30031}, {3, 30032},  {4, 30033},
                                  {5, 30034}, {6, 30035}, {255, 30036}};
constexpr int kCodeBTable[][2] = {{1, 30038}, {2, 30037}, {3, 30039}, {4, 30040}, {5, 30041}};
constexpr int kFormTable[][2] = {{2, 30046}, {3, 30047}};
constexpr int kCodeCTable[][2] = {{1, 30043}, {2, 30042}};

constexpr int kFormSheet = 2;
constexpr int kFormRoll = 3;

template <typename... Args> std::string Format(const char* format, Args... args)
{
    // snprintf cuts output longer than 63 characters and always ends the text with a NUL.
    char text[64];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

bool IsLeapYear(int year)
{
    // Gregorian rule: 2024 and 2000 are leap years, 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1899-12-30 (day 0 of the serial dates the duration rule is written for) to the given date.
long long SerialDay(int year, int month, int day)
{
    // Days from civil, counted from 1970-01-01, then shifted.
    year -= month <= 2;
    // Worked check: 1970-01-01 becomes year 1969, era 4 and day of era 135080, so 584388 + 135080
    // - 719468 = 0 and the result is 25569.
    const long long era = year / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468 + 25569;
}

// A stored date and time (year - 2000, month, day, hour, minute, second) as a serial date, or false when it
// is no real calendar date and time.
bool SerialDate(const int stamp[6], double* serial, long long* seconds)
{
    // A stored 24 is the year 2024.
    const int year = 2000 + stamp[0];
    const int month = stamp[1];
    const int day = stamp[2];
    // The month test runs before DaysInMonth, so kDays is only indexed with a month from 1 to 12;
    // day 29 of month 2 passes only in a leap year.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || stamp[3] > 23 ||
        stamp[4] > 59 || stamp[5] > 59)
        return false;
    // Example: {24, 3, 7, 9, 5, 0} gives the serial day of 2024-03-07 plus 32700 / 86400 of a day,
    // and that day times 86400 plus 32700 seconds.
    const long long days = SerialDay(year, month, day);
    const int secondOfDay = stamp[3] * 3600 + stamp[4] * 60 + stamp[5];
    *serial = static_cast<double>(days) + secondOfDay / 86400.0;
    *seconds = days * 86400 + secondOfDay;
    return true;
}

} // namespace

std::string RecordDecoder::TextField(const char* record, const FamilyTable& family, int first, int width)
{
    const JobRecord bytes(record, family);
    std::string text;
    for (int n = first; n < first + width; ++n) {
        const int byte = bytes.Byte(n);
        if (byte != 0) // a 0 is skipped, not a terminator
            text.push_back(static_cast<char>(byte));
    }
    // A multibyte character cut by the field's end is dropped: a lead byte without all of its continuation
    // bytes.
    if (!text.empty()) {
        // Walks back over at most 4 trailing continuation bytes (10xxxxxx) to find the byte that
        // starts the last character.
        std::size_t lead = text.size();
        int continuations = 0;
        while (lead > 0 && continuations < 4 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
            --lead;
            ++continuations;
        }
        if (lead > 0) {
            const unsigned char c = static_cast<unsigned char>(text[lead - 1]);
            // The lead byte tells how many continuation bytes the character needs: 3 for F0 to F7,
            // 2 for E0 to EF, 1 for C0 to DF, 0 otherwise. Example: a field ending E3 81 has
            // needed 2 and continuations 1, so both bytes are erased.
            const int needed = c >= 0xF0 && c <= 0xF7   ? 3
                               : c >= 0xE0 && c <= 0xEF ? 2
                               : c >= 0xC0 && c <= 0xDF ? 1
                                                        : 0;
            if (needed > continuations)
                text.erase(lead - 1);
        }
    }
    // Trailing spaces are trimmed after the cut, so a space that stood before a dropped character
    // goes too.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string RecordDecoder::Duration(const int start[6], const int end[6])
{
    double startSerial = 0;
    double endSerial = 0;
    long long startSeconds = 0;
    long long endSeconds = 0;
    // The whole-second counts only order the stamps: an invalid stamp, or an end that is not after
    // the start, gives the placeholder.
    if (!SerialDate(start, &startSerial, &startSeconds) || !SerialDate(end, &endSerial, &endSeconds) ||
        endSeconds <= startSeconds)
        return "--:--:--";
    // Rounded to the nearest second; whole days are dropped.
    const double halfSecond = 5.787037037037037e-6;
    // halfSecond is 0.5 / 86400 of a day, so the truncating casts below round. Example from
    // Sample: 09:05:00 to 09:12:41 is 461.5 / 86400 days, giving 0 hours, 7 minutes and 461 % 60 =
    // 41 seconds, "00:07:41".
    const double span = endSerial - startSerial + halfSecond;
    // The % 24 drops whole days: a span of 25 hours shows as 01:00:00.
    const long long hours = static_cast<long long>(span * 24) % 24;
    const long long minutes = static_cast<long long>(span * 1440) % 60;
    const long long seconds = static_cast<long long>(span * 86400) % 60;
    return Format("%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                  static_cast<int>(seconds));
}

std::string RecordDecoder::CodeText(int value, const int (*table)[2], int rows) const
{
    // The first row whose first entry equals value gives the catalogue number; with no match the
    // fallback text is looked up.
    for (int i = 0; i < rows; ++i)
        if (table[i][0] == value)
            return m_lookup.LookupText(table[i][1]);
    return m_lookup.LookupText(kFallbackText);
}

std::string RecordDecoder::AmountText(long long hundredths) const
{
    // Example: 125 hundredths gives "1.25" followed by the ink unit text.
    return Format("%lld.%02lld", hundredths / 100, hundredths % 100) + m_lookup.LookupText(kInkUnitText);
}

std::string RecordDecoder::PaperSizeName(const char* record) const
{
    const JobRecord bytes(record, m_family);
    const int L = m_family.afterInks();
    const int length = bytes.Word(L);
    const int width = bytes.Word(L + 2);
    const int form = bytes.Byte(L + 17);
    // The three bytes after the form: the length divisor in the first, the column-13 number in the other two.
    int divisor = bytes.Byte(L + 18);
    // A divisor byte of 0 is taken as 1, so the division below is never by zero.
    if (divisor < 1)
        divisor = 1;
    int kind = 0;
    // A sheet with length under width is kind 3, otherwise 2; Sample's 1189 by 841 sheet is kind
    // 2, looked up as width 841 and length 1189.
    if (form == kFormSheet)
        kind = length < width ? 3 : 2;
    else if (form == kFormRoll)
        kind = 1;
    else
        return m_lookup.LookupText(kFallbackText);
    std::string name = m_lookup.LookupPaperSizeName(kind, width, length / divisor);
    return name.empty() ? m_lookup.LookupText(kFallbackText) : name;
}

std::string RecordDecoder::ColumnText(const char* record, int columnId) const
{
    const JobRecord bytes(record, m_family);
    const int L = m_family.afterInks();
    auto stamp = [&](int first, int out[6]) {
        for (int i = 0; i < 6; ++i)
            out[i] = bytes.Byte(first + i);
    };
    switch (columnId) {
    case 1:
        return TextField(record, m_family, 24, 32);
    case 2:
        return TextField(record, m_family, 8, 16);
    case 3:
        return TextField(record, m_family, 56, 16);
    case 4:
        return CodeText(bytes.Byte(kCodeA), kCodeATable, std::size(kCodeATable));
    case 5:
        return CodeText(bytes.Byte(kCodeB), kCodeBTable, std::size(kCodeBTable));
    case 6: {
        // Column 6 maps code byte 0x31 or 0x51 to the family's own catalogue numbers; any other
        // byte gives the fallback text.
        const int codeD[][2] = {{0x31, m_family.column6Texts[0]}, {0x51, m_family.column6Texts[1]}};
        return CodeText(bytes.Byte(L + 16), codeD, 2);
    }
    case 7:
        // Ink columns carry identifier 7 in ColumnIds; their texts come from InkText, one per ink,
        // so this gives an empty text.
        return {};
    case 8: {
        long long sum = 0;
        // Sums every ink word of the family; Sample with 2 inks gives 125 + 162 = 287, shown as
        // "2.87".
        for (int ink = 0; ink < m_family.inkCount; ++ink)
            sum += bytes.Word(kFirstInk + 2 * ink);
        return AmountText(sum);
    }
    case 9:
    case 10: {
        int s[6];
        stamp(columnId == 9 ? L + 4 : L + 10, s);
        // The stored year prints as its two-digit number, so Sample's start shows "24/03/07
        // 09:05:00".
        return Format("%02d/%02d/%02d %02d:%02d:%02d", s[0], s[1], s[2], s[3], s[4], s[5]);
    }
    case 11: {
        int start[6];
        int end[6];
        stamp(L + 4, start);
        stamp(L + 10, end);
        return Duration(start, end);
    }
    case 12:
        return CodeText(bytes.Byte(L + 17), kFormTable, std::size(kFormTable));
    case 13:
        return Format("%d", bytes.Word(L + 19));
    case 14: {
        std::string name = m_lookup.LookupMediaName(bytes.Byte(kMediaCode));
        return name.empty() ? m_lookup.LookupText(kFallbackText) : name;
    }
    case 15:
        return CodeText(bytes.Byte(kCodeC), kCodeCTable, std::size(kCodeCTable));
    case 16:
        // Length first: Sample shows "1189 x 841", and column 17 gives 999949.
        return Format("%d x %d", bytes.Word(L), bytes.Word(L + 2));
    case 17:
        // Both factors reach 65535, so the product needs more than 32 bits.
        return Format("%lld", static_cast<long long>(bytes.Word(L)) * bytes.Word(L + 2));
    case 18:
        return PaperSizeName(record);
    case 19:
        // Lower-case hex without padding: media code 0x03 shows as "3".
        return Format("%x", static_cast<unsigned>(bytes.Byte(kMediaCode)));
    default:
        return {};
    }
}

std::string RecordDecoder::InkText(const char* record, int ink) const
{
    const JobRecord bytes(record, m_family);
    // An ink whose flag is zero shows "****" instead of an amount.
    if (bytes.InkFlagIsZero(ink))
        return "****";
    return AmountText(bytes.Word(kFirstInk + 2 * ink));
}

std::string RecordDecoder::InkHeading(int ink) const
{
    return m_lookup.LookupText(m_family.inkHeadings[ink]);
}

void RecordDecoder::ColumnIds(int* ids) const
{
    int at = 0;
    // Order of the K + 17 identifiers: 1 to 6, one 7 per ink, then 8 to 14, 16, 17, 18 and 15
    // last; with 4 inks that is 21 entries.
    for (int id : {1, 2, 3, 4, 5, 6})
        ids[at++] = id;
    for (int ink = 0; ink < m_family.inkCount; ++ink)
        ids[at++] = 7;
    for (int id : {8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 15})
        ids[at++] = id;
}

} // namespace tallywick::plugin
