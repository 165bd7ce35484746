// JSON strings and numbers.
#include "store/JsonText.h"

namespace tallywick::store
{

namespace
{

// Written in place of each byte that begins no well-formed UTF-8 character.
constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

size_t JsonText::CharacterLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = b(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range excludes overlong forms, the surrogates (ED A0..BF) and code points above
    // U+10FFFF (F4 90..BF), as Unicode's table of well-formed byte sequences does.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // The lead byte sets the length: C2..DF gives two bytes, E0..EF three, F0..F4 four. C0, C1, F5
    // and above, and a lone continuation byte 80..BF start nothing and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Also 0 when the text ends before the character does. Example: E0 80 80 fails because 80 is
    // below A0 (an overlong form), and ED A0 80 fails because A0 is above 9F.
    if (text.size() < length || b(1) < low || b(1) > high)
        return 0;
    // The second byte's range already ensures it is a continuation byte, so only the third and
    // fourth bytes are checked here.
    for (size_t i = 2; i < length; ++i)
        if (!IsContinuation(b(i)))
            return 0;
    return length;
}

void JsonText::AppendString(std::string& out, std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 80 up are copied whole when they form a well-formed character. A bad byte
        // becomes U+FFFD and only that byte is skipped.
        if (u >= 0x80) {
            const size_t length = CharacterLength(text.substr(i));
            if (length == 0) {
                out += kReplacement;
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
        ++i;
    }
    out += '"';
}

bool JsonText::IsNumber(std::string_view text)
{
    size_t i = 0;
    const auto digits = [&] {
        const size_t first = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        return i > first;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    // A leading 0 may not be followed by more digits: "012" stops after the 0 and fails the final
    // check, while "0.5" passes.
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    // All of the text must be consumed: "", "-", "1." and "1e" give false, while "1e+5" gives
    // true.
    return i == text.size();
}

void JsonText::AppendNumber(std::string& out, std::string_view text)
{
    // Text that is not a JSON number is written as null, so the output stays valid JSON.
    if (IsNumber(text))
        out.append(text);
    else
        out += "null";
}

} // namespace tallywick::store
