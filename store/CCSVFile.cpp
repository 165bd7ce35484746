// CSV fields and lines of the job log export.
#include "store/CCSVFile.h"

namespace tallywick::store
{

namespace
{

// At most maxBytes bytes of text, never ending inside a UTF-8 character.
std::string_view CutAtCharacter(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    // Back off continuation bytes (10xxxxxx) so that the cut falls before the character they belong to.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

void CCSVFile::AppendField(std::string& out, std::string_view text)
{
    text = CutAtCharacter(text, kMaxFieldBytes);
    bool plain = true;
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            plain = false;
            break;
        }
    if (plain) {
        out.append(text);
        return;
    }
    out += '"';
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}

bool CCSVFile::AddField(std::string& line, std::string_view text, int columns)
{
    if (m_fields == 0)
        line.clear();
    AppendField(line, text);
    line += m_fields < columns - 1 ? "," : "\r\n";
    ++m_fields;
    return true;
}

} // namespace tallywick::store
