// CSV fields and lines of the job log export.
#include "store/CCSVFile.h"

#include "store/StoreLog.h"

namespace tallywick::store
{

void CCSVFile::AppendField(std::string& out, std::string_view text)
{
    std::string cut;
    if (text.size() > kMaxFieldBytes) {
        cut = StoreLog::Cut(std::string(text), kMaxFieldBytes);
        text = cut;
    }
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
