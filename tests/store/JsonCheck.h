// A strict JSON reader for tests (RFC 8259): whether a text is exactly one JSON value, with the strings
// decoded, written apart from the writer under test so that the two check each other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallywick::test
{

class JsonCheck
{
public:
    enum class Type { None, Null, Boolean, Number, String, Array, Object };

    // Whether text is one JSON value with nothing but blanks around it. Strings must be well-formed UTF-8
    // with no raw control characters. strings receives every string decoded (keys included), in order.
    static bool Valid(std::string_view text, Type* type = nullptr, std::vector<std::string>* strings = nullptr)
    {
        // Each call builds a fresh reader, so the cursor m_at starts at zero and nothing carries
        // over between calls.
        JsonCheck check(text, strings);
        check.Blanks();
        Type found = Type::None;
        if (!check.Value(&found, 0))
            return false;
        check.Blanks();
        // The kind is written whenever the first value parsed, even if trailing text then makes
        // the call return false.
        if (type)
            *type = found;
        // Anything left after the value and its trailing blanks fails the check; for example "1 2"
        // stops with the cursor at the '2'.
        return check.m_at == text.size();
    }

    // Whether text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), judged
    // code point by code point.
    static bool IsUtf8(std::string_view text)
    {
        size_t i = 0;
        // Decode moves i past one whole sequence per step and leaves it alone on failure, which
        // ends the loop; empty text is valid.
        while (i < text.size()) {
            uint32_t cp = 0;
            if (!Decode(text, &i, &cp))
                return false;
        }
        return true;
    }

private:
    JsonCheck(std::string_view text, std::vector<std::string>* strings) : m_text(text), m_strings(strings) {}

    // Reads the sequence that starts at *at into *cp and moves *at past it, but only when every
    // byte checks out. The caller must ensure *at is inside text.
    static bool Decode(std::string_view text, size_t* at, uint32_t* cp)
    {
        const auto b = static_cast<unsigned char>(text[*at]);
        // The lead byte's high bits give the number of continuation bytes, 0 to 3, and its low
        // bits start the code point.
        int extra = 0;
        if (b < 0x80) {
            *cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            *cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            *cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            *cp = b & 0x07;
            extra = 3;
        } else {
            // Stray continuation bytes (0x80–0xBF) and lead bytes from 0xF8 up are rejected here.
            return false;
        }
        // The lead byte and its extra bytes must all lie in text; a two-byte lead as the last byte
        // fails here.
        if (*at + static_cast<size_t>(extra) >= text.size() && extra > 0)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[*at + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            *cp = (*cp << 6) | (c & 0x3F);
        }
        // Each entry is the smallest code point that needs that many extra bytes; anything below
        // it is an overlong form.
        static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // For example, C0 80 decodes to 0, which is below 0x80 and is rejected, while C3 A9 gives
        // (0x03 << 6) | 0x29 = 0xE9 and passes.
        if (*cp < kLeast[extra] || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF))
            return false;
        *at += static_cast<size_t>(extra) + 1;
        return true;
    }

    void Blanks()
    {
        // Only the four whitespace characters JSON allows are skipped.
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    bool Literal(std::string_view word)
    {
        // substr clips at the end of the text, so a short tail just compares unequal; the cursor
        // moves only on a match.
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    bool Digits()
    {
        const size_t first = m_at;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
            ++m_at;
        // True only if at least one digit was consumed.
        return m_at > first;
    }
    bool Number()
    {
        if (m_at < m_text.size() && m_text[m_at] == '-')
            ++m_at;
        // A leading 0 stands alone, so in "01" only the 0 is taken and the '1' is left over, which
        // makes the caller fail.
        if (m_at < m_text.size() && m_text[m_at] == '0')
            ++m_at;
        else if (m_at >= m_text.size() || m_text[m_at] < '1' || m_text[m_at] > '9' || !Digits())
            return false;
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            // A fraction needs a digit after the dot, so "1." fails.
            if (!Digits())
                return false;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            // The exponent needs digits after the optional sign, so "1e" and "1e+" fail.
            if (!Digits())
                return false;
        }
        return true;
    }
    static void Append(std::string& out, uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Reads exactly four hex digits of either case, so "00e9" gives 0xE9. On a bad digit the
    // cursor is left partly advanced, but the whole parse then fails anyway.
    bool Hex4(uint32_t* value)
    {
        if (m_at + 4 > m_text.size())
            return false;
        *value = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = m_text[m_at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            *value = *value * 16 + static_cast<uint32_t>(digit);
        }
        return true;
    }
    bool String()
    {
        if (!Literal("\""))
            return false;
        std::string decoded;
        for (;;) {
            if (m_at >= m_text.size())
                return false;
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                break;
            }
            // Raw bytes below 0x20 must be escaped inside a string.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                ++m_at;
                if (m_at >= m_text.size())
                    return false;
                const char e = m_text[m_at++];
                switch (e) {
                case '"': decoded += '"'; break;
                case '\\': decoded += '\\'; break;
                case '/': decoded += '/'; break;
                case 'b': decoded += '\b'; break;
                case 'f': decoded += '\f'; break;
                case 'n': decoded += '\n'; break;
                case 'r': decoded += '\r'; break;
                case 't': decoded += '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!Hex4(&cp))
                        return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low = 0;
                        if (!Literal("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                            return false; // a lone surrogate decodes to no character
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    Append(decoded, cp);
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            // Raw text is checked with Decode, and then its bytes are copied unchanged.
            const size_t from = m_at;
            uint32_t cp = 0;
            if (!Decode(m_text, &m_at, &cp))
                return false;
            decoded.append(m_text.substr(from, m_at - from));
        }
        // Strings are pushed as they close. Since strings don't nest, the list follows document
        // order, with each key placed before its value's strings.
        if (m_strings)
            m_strings->push_back(std::move(decoded));
        return true;
    }
    bool Value(Type* type, int depth)
    {
        // Calls deeper than 64 fail, which bounds the recursion. Empty input fails too.
        if (depth > 64 || m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '"') {
            *type = Type::String;
            return String();
        }
        if (c == '{' || c == '[') {
            const bool object = c == '{';
            *type = object ? Type::Object : Type::Array;
            ++m_at;
            Blanks();
            // An empty container, "{}" or "[]" with blanks allowed inside, ends here.
            if (Literal(object ? "}" : "]"))
                return true;
            for (;;) {
                Blanks();
                if (object) {
                    // Object members must begin with a string key, and that key is also recorded
                    // in strings.
                    if (!String())
                        return false;
                    Blanks();
                    if (!Literal(":"))
                        return false;
                    Blanks();
                }
                Type inner = Type::None;
                if (!Value(&inner, depth + 1))
                    return false;
                Blanks();
                // After a comma another value is required, so "[1,]" fails when the ']' is tried
                // as a number.
                if (Literal(","))
                    continue;
                return Literal(object ? "}" : "]");
            }
        }
        if (Literal("null")) {
            *type = Type::Null;
            return true;
        }
        if (Literal("true") || Literal("false")) {
            *type = Type::Boolean;
            return true;
        }
        *type = Type::Number;
        return Number();
    }

    // The reader only views the text; the caller's buffer must outlive the reader.
    std::string_view m_text;
    // May be null, in which case decoded strings are dropped.
    std::vector<std::string>* m_strings;
    // Cursor into m_text. It never goes past m_text.size(), which keeps the substr call in Literal
    // in range.
    size_t m_at = 0;
};

} // namespace tallywick::test
