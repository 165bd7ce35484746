// Builds job record texts for any ink count: for the decode tool, the tests, the benchmark and the fuzz
// seeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallywick::plugin {

class RecordBuilder
{
public:
    // A record of 95 + 2 x inkCount bytes, all 0.
    explicit RecordBuilder(int inkCount);

    int InkCount() const { return m_inkCount; }
    int AfterInks() const { return 74 + 2 * m_inkCount; } // L

    // Setters by byte position; positions outside the record are ignored.
    RecordBuilder& SetByte(int n, int value);
    RecordBuilder& SetWord(int n, int value); // big-endian
    // Copies text into the field (cut to width, rest 0).
    RecordBuilder& SetText(int first, int width, std::string_view text);

    // Setters by meaning.
    RecordBuilder& Field1(std::string_view text) { return SetText(24, 32, text); }
    RecordBuilder& Field2(std::string_view text) { return SetText(8, 16, text); }
    RecordBuilder& Field3(std::string_view text) { return SetText(56, 16, text); }
    RecordBuilder& CodeA(int value) { return SetByte(4, value); }
    RecordBuilder& CodeB(int value) { return SetByte(5, value); }
    RecordBuilder& MediaCode(int value) { return SetByte(72, value); }
    RecordBuilder& CodeC(int value) { return SetByte(73, value); }
    RecordBuilder& Ink(int ink, int hundredths) { return SetWord(74 + 2 * ink, hundredths); }
    RecordBuilder& PaperLength(int mm) { return SetWord(AfterInks(), mm); }
    RecordBuilder& PaperWidth(int mm) { return SetWord(AfterInks() + 2, mm); }
    // year is the stored number (year - 2000).
    RecordBuilder& Start(int year, int month, int day, int hour, int minute, int second);
    RecordBuilder& End(int year, int month, int day, int hour, int minute, int second);
    RecordBuilder& CodeD(int value) { return SetByte(AfterInks() + 16, value); }
    RecordBuilder& Form(int value) { return SetByte(AfterInks() + 17, value); }
    RecordBuilder& Divisor(int value) { return SetByte(AfterInks() + 18, value); }
    RecordBuilder& Column13(int value) { return SetWord(AfterInks() + 19, value); }

    // The record as hexadecimal digit pairs (upper case unless lowerCase), without ink flags.
    std::string Hex(bool lowerCase = false) const;

    // A plausible finished job: every column has a value that the installation's data names.
    static RecordBuilder Sample(int inkCount);

private:
    int m_inkCount;
    std::vector<unsigned char> m_bytes;
};

} // namespace tallywick::plugin
