// CSV fields and lines of the job log export.
#include "store/CCSVFile.h"

#include "store/StoreLog.h"

namespace tallywick::store
{

namespace
{

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// -?[0-9]+(\.[0-9]+)?
bool IsPlainNumber(std::string_view text)
{
    // A '-' is allowed only in front. Examples: "-12.50" and "7" are plain; "-", "1.", ".5" and
    // "+5" are not.
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t first = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    if (i == first)
        return false;
    if (i == text.size())
        return true;
    if (text[i] != '.')
        return false;
    const size_t point = ++i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i > point && i == text.size();
}

} // namespace

bool CCSVFile::LooksLikeFormula(std::string_view text)
{
    if (text.empty())
        return false;
    // "-12" is a number and stays as it is, while "-A1" and "=SUM(A1)" count as formulas.
    switch (text[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return !IsPlainNumber(text);
    default:
        return false;
    }
}

bool CCSVFile::NeedsApostrophe(std::string_view text)
{
    // Leading apostrophes are skipped: "'=1" gets one more and is written "''=1", which
    // WithoutApostrophe turns back into "'=1"; a text of apostrophes only gets none.
    const size_t rest = text.find_first_not_of('\'');
    return rest != std::string_view::npos && LooksLikeFormula(text.substr(rest));
}

std::string_view CCSVFile::WithoutApostrophe(std::string_view field)
{
    if (!field.empty() && field[0] == '\'' && NeedsApostrophe(field))
        field.remove_prefix(1);
    return field;
}

void CCSVFile::AppendField(std::string& out, std::string_view text, Formulas formulas)
{
    std::string cut;
    // The cut comes before the mark and the quoting, so the apostrophe, the enclosing quotes and
    // doubled quotes can make the written field longer than kMaxFieldBytes.
    if (text.size() > kMaxFieldBytes) {
        cut = StoreLog::Cut(std::string(text), kMaxFieldBytes);
        text = cut;
    }
    const bool mark = formulas == Formulas::Neutralise && NeedsApostrophe(text);
    bool plain = true;
    for (char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            plain = false;
            break;
        }
    if (plain) {
        if (mark)
            out += '\'';
        out.append(text);
        return;
    }
    out += '"';
    // The apostrophe goes inside the quotes, as the first character of the field's value.
    if (mark)
        out += '\'';
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}

bool CCSVFile::AddField(std::string& line, std::string_view text, int columns)
{
    // m_fields never goes back to 0, so an object builds one line; with columns 3 the three fields
    // end in ",", "," and CR LF.
    if (m_fields == 0)
        line.clear();
    AppendField(line, text, m_formulas);
    line += m_fields < columns - 1 ? "," : "\r\n";
    ++m_fields;
    return true;
}

} // namespace tallywick::store
