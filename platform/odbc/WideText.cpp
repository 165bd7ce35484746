// UTF-8 and UTF-16 conversions and the copying of output texts.
#include "platform/odbc/WideText.h"

#include <algorithm>
#include <cstring>

namespace tallywick::platform::odbc {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at text[*at] and moves past it.
char32_t NextCodePoint(std::string_view text, size_t* at)
{
    // Reads each byte as unsigned so the masks and comparisons below see values 0 to 255.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*at);
    int extra = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // A byte below 0x80 is a whole one-byte character.
    if (lead < 0x80) {
        ++*at;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++*at;
        return kReplacement;
    }
    // A lead byte needing `extra` more bytes needs at + extra < size; otherwise only the lead byte
    // is consumed and U+FFFD returned.
    if (*at + static_cast<size_t>(extra) >= text.size()) { // cut short at the end
        ++*at;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = byte(*at + static_cast<size_t>(i));
        if ((next & 0xC0) != 0x80) {
            // On any failure only one byte is consumed, so decoding resumes at the next byte and
            // each bad byte yields its own U+FFFD.
            ++*at;
            return kReplacement;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (for example C0 80 for U+0000, which gives a value below the minimum
    // 0x80), values past U+10FFFF and UTF-16 surrogate code points.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++*at;
        return kReplacement;
    }
    *at += static_cast<size_t>(extra) + 1;
    return value;
}

// Encodes a code point as one to four bytes, for example U+00E9 as C3 A9: 0xE9 >> 6 is 3, giving
// 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

std::u16string WideFromUtf8(std::string_view utf8)
{
    std::u16string out;
    // One UTF-16 unit per UTF-8 byte is an upper bound, since no sequence yields more units than
    // bytes.
    out.reserve(utf8.size());
    size_t at = 0;
    while (at < utf8.size()) {
        const char32_t c = NextCodePoint(utf8, &at);
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            // Splits a supplementary character into a pair, for example U+1F600: 0xF600 >> 10 is
            // 0x3D, giving D83D, and 0xF600 & 0x3FF is 0x200, giving DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string Utf8FromWide(const SQLWCHAR* text, SQLLEN length)
{
    std::string out;
    if (!text)
        return out;
    // With SQL_NTS the length is found by counting units up to the terminating zero.
    if (length == SQL_NTS) {
        length = 0;
        while (text[length])
            ++length;
    }
    for (SQLLEN i = 0; i < length; ++i) {
        const auto unit = static_cast<char16_t>(text[i]);
        // A high surrogate combines only when a low one follows within length; D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (IsHighSurrogate(unit) && i + 1 < length && IsLowSurrogate(static_cast<char16_t>(text[i + 1]))) {
            const auto low = static_cast<char16_t>(text[++i]);
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

size_t Utf8Fit(std::string_view text, size_t room)
{
    // Everything fits, including the case where room equals the size.
    if (room >= text.size())
        return text.size();
    // Step back over continuation bytes to the start of the character that does not fit.
    size_t n = room;
    // Starts at text[room], the first byte left out: if it continues a character, that character
    // is dropped whole. For C3 A9 after "a" with room 2, text[2] is A9, so n falls back to 1.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

SQLRETURN CopyOut(const std::string& text, SQLCHAR* buffer, SQLLEN bufferLength, SQLSMALLINT* length16,
                  SQLINTEGER* length32, SQLLEN* lengthLen)
{
    if (length16)
        *length16 = static_cast<SQLSMALLINT>(std::min<size_t>(text.size(), 32767));
    if (length32)
        *length32 = static_cast<SQLINTEGER>(text.size());
    if (lengthLen)
        *lengthLen = static_cast<SQLLEN>(text.size());
    if (!buffer)
        return SQL_SUCCESS; // only the length was asked for
    // A zero or negative buffer length leaves no room even for the NUL, so nothing is written; a
    // non-empty text then counts as cut.
    if (bufferLength <= 0)
        return text.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    // One byte is kept for the NUL, so a buffer of 4 bytes holds at most 3 bytes of text.
    const size_t n = Utf8Fit(text, static_cast<size_t>(bufferLength) - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN CopyOutWide(const std::string& text, SQLWCHAR* buffer, SQLLEN bufferLength, bool inBytes,
                      SQLSMALLINT* length16, SQLINTEGER* length32)
{
    const std::u16string wide = WideFromUtf8(text);
    const size_t unit = inBytes ? sizeof(SQLWCHAR) : 1;
    const size_t full = wide.size() * unit;
    if (length16)
        *length16 = static_cast<SQLSMALLINT>(std::min<size_t>(full, 32767));
    if (length32)
        *length32 = static_cast<SQLINTEGER>(full);
    // In bytes mode the buffer length is turned into whole units, so an odd byte count loses its
    // last byte.
    const SQLLEN chars = inBytes ? bufferLength / static_cast<SQLLEN>(sizeof(SQLWCHAR)) : bufferLength;
    if (!buffer)
        return SQL_SUCCESS;
    if (chars <= 0)
        return wide.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
    size_t n = std::min(wide.size(), static_cast<size_t>(chars) - 1);
    // Drops a high surrogate whose low half would not fit; with 3 units of room and "a" plus a
    // pair, n is 2, wide[1] is high, so only "a" is copied.
    if (n < wide.size() && n > 0 && IsHighSurrogate(wide[n - 1]))
        --n;
    for (size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<SQLWCHAR>(wide[i]);
    buffer[n] = 0;
    return n < wide.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

} // namespace tallywick::platform::odbc
