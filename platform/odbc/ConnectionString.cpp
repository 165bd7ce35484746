// Connection string parsing.
#include "platform/odbc/ConnectionString.h"

#include <cstring>
#include <strings.h>

namespace tallywick::platform::odbc {

namespace {

// Strips only spaces and tabs, not other whitespace. A string of blanks alone becomes empty.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

} // namespace

// A key that trims to nothing, as in "=x;", is dropped. Repeated keys are all kept in order, and
// Get answers with the first.
void ConnectionString::AddPiece(const std::string& key, const std::string& value)
{
    std::string k = Trim(key);
    if (!k.empty())
        m_pairs.emplace_back(k, value);
}

ConnectionString ConnectionString::Parse(const std::string& text)
{
    ConnectionString result;
    size_t i = 0;
    const size_t n = text.size();
    // Each pass reads one piece and leaves i just past that piece's ";", or at the end of the
    // text.
    while (i < n) {
        const size_t eq = text.find('=', i);
        const size_t semi = text.find(';', i);
        // An "=" that appears only after the next ";" belongs to a later piece, so the text up to
        // that ";" has no "=" and is skipped.
        if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) {
            // A piece without "=": skip it.
            if (semi == std::string::npos)
                break;
            i = semi + 1;
            continue;
        }
        // The key is taken untrimmed here; AddPiece trims it.
        const std::string key = text.substr(i, eq - i);
        size_t j = eq + 1;
        // Blanks before the value are skipped so that "PWD= {x}" is still read as braced.
        while (j < n && (text[j] == ' ' || text[j] == '\t'))
            ++j;
        std::string value;
        // Inside braces ";" is plain text and "}}" is one "}": "PWD={a;b}}c};" gives "a;b}c". A
        // brace never closed takes the rest of the text.
        if (j < n && text[j] == '{') {
            ++j;
            while (j < n) {
                if (text[j] == '}') {
                    if (j + 1 < n && text[j + 1] == '}') {
                        value += '}';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                value += text[j++];
            }
            // Whatever follows the closing brace up to the next ";" is not part of the value.
            const size_t next = text.find(';', j);
            i = next == std::string::npos ? n : next + 1;
        } else {
            const size_t end = semi == std::string::npos ? n : semi;
            // An unbraced value ends at the next ";" or at the end of the text, and loses
            // surrounding blanks.
            value = Trim(text.substr(j, end - j));
            i = end == n ? n : end + 1;
        }
        result.AddPiece(key, value);
    }
    return result;
}

ConnectionString ConnectionString::ParseAttributeList(const char* list)
{
    ConnectionString result;
    if (!list)
        return result;
    // Each entry ends at its NUL, and the next begins right after it. The loop stops at the empty
    // entry whose first byte is NUL, and entries without "=" are passed over.
    for (const char* p = list; *p; p += std::strlen(p) + 1) {
        const char* eq = std::strchr(p, '=');
        if (!eq)
            continue;
        result.AddPiece(std::string(p, static_cast<size_t>(eq - p)), Trim(eq + 1));
    }
    return result;
}

std::string ConnectionString::Get(const std::string& key, bool* found) const
{
    for (const auto& [k, v] : m_pairs) {
        // The match ignores ASCII case, so "dbq" finds "DBQ". The first pair that matches wins.
        if (strcasecmp(k.c_str(), key.c_str()) == 0) {
            if (found)
                *found = true;
            return v;
        }
    }
    if (found)
        *found = false;
    return {};
}

} // namespace tallywick::platform::odbc
