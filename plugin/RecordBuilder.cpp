// Job record texts built field by field.
#include "plugin/RecordBuilder.h"

namespace tallywick::plugin {

// A negative ink count sizes the record as for 0 inks; with 4 inks it is 95 + 8 = 103 bytes, all
// 0.
RecordBuilder::RecordBuilder(int inkCount)
    : m_inkCount(inkCount), m_bytes(static_cast<std::size_t>(95 + 2 * (inkCount > 0 ? inkCount : 0)), 0)
{
}

RecordBuilder& RecordBuilder::SetByte(int n, int value)
{
    // Positions outside the record are dropped, and the cast keeps only the low 8 bits of value,
    // so 0x1FF is stored as 0xFF.
    if (n >= 0 && static_cast<std::size_t>(n) < m_bytes.size())
        m_bytes[static_cast<std::size_t>(n)] = static_cast<unsigned char>(value);
    return *this;
}

RecordBuilder& RecordBuilder::SetWord(int n, int value)
{
    // High byte first: 1042 (0x0412) puts 0x04 at n and 0x12 at n + 1.
    SetByte(n, (value >> 8) & 0xFF);
    return SetByte(n + 1, value & 0xFF);
}

RecordBuilder& RecordBuilder::SetText(int first, int width, std::string_view text)
{
    // Every one of the width bytes is written, so a shorter text leaves zeros after it and a
    // longer one is cut after width bytes.
    for (int i = 0; i < width; ++i)
        SetByte(first + i,
                static_cast<std::size_t>(i) < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return *this;
}

RecordBuilder& RecordBuilder::Start(int year, int month, int day, int hour, int minute, int second)
{
    // The start stamp takes bytes L + 4 to L + 9 and the end stamp L + 10 to L + 15; with 4 inks L
    // is 82.
    const int at = AfterInks() + 4;
    const int values[] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i)
        SetByte(at + i, values[i]);
    return *this;
}

RecordBuilder& RecordBuilder::End(int year, int month, int day, int hour, int minute, int second)
{
    const int at = AfterInks() + 10;
    const int values[] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i)
        SetByte(at + i, values[i]);
    return *this;
}

std::string RecordBuilder::Hex(bool lowerCase) const
{
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text;
    text.reserve(m_bytes.size() * 2);
    for (unsigned char byte : m_bytes) {
        // High nibble first: byte 0x3A gives "3A".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

RecordBuilder RecordBuilder::Sample(int inkCount)
{
    RecordBuilder record(inkCount);
    record.SetByte(0, 3).SetWord(2, 1042);
    record.CodeA(1).CodeB(3).CodeC(1).MediaCode(0x03);
    record.Field1("Site plan rev C.pdf").Field2("drafting").Field3("PC-OFFICE-2");
    for (int ink = 0; ink < inkCount; ++ink)
        record.Ink(ink, 125 + 37 * ink);
    record.PaperLength(1189).PaperWidth(841).Form(2).Divisor(1).Column13(1);
    record.Start(24, 3, 7, 9, 5, 0).End(24, 3, 7, 9, 12, 41).CodeD(0x31);
    return record;
}

} // namespace tallywick::plugin
