// Loading and matching of paper size rows.
#include "plugin/PaperSizeTable.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "plugin/KeyReader.h"

namespace tallywick::plugin {

namespace {

int ClampToInt(long value)
{
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

} // namespace

bool PaperSizeTable::ParseRow(const std::string& text, int values[5])
{
    const char* at = text.c_str();
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            if (*at != ',')
                return false;
            ++at;
        }
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(at, &end, 10);
        if (end == at)
            return false;
        values[i] = ClampToInt(value);
        at = end;
    }
    return true;
}

int PaperSizeTable::ParseCount(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return ClampToInt(value);
}

void PaperSizeTable::Load(int kind, const std::string& folder, const std::string& fileName,
                          const std::function<std::string(int)>& lookupText)
{
    const std::string countText = KeyReader::ReadKey(folder, fileName, "PaperSizeCount");
    if (countText.empty())
        return;
    const int count = ParseCount(countText);
    if (count < 1)
        return;
    // One pass finds every row key present; walking them in number order gives the rows that reading
    // PaperSize1 ... PaperSize<count> one by one would give, without a pass per row (the count may be huge).
    for (const auto& [number, value] : KeyReader::ReadNumberedKeys(folder, fileName, "PaperSize")) {
        if (number > count)
            break;
        int v[5];
        if (!ParseRow(value, v))
            continue;
        m_rows.push_back(Row{kind, v[0], v[1], v[2], v[3], lookupText(v[4])});
    }
}

std::string PaperSizeTable::Find(int kind, int width, int length) const
{
    for (const Row& row : m_rows) {
        if (row.kind != kind || width < row.minWidth || width >= row.maxWidth)
            continue;
        if ((row.minLength == -1 && row.maxLength == -1) ||
            (row.minLength <= length && length < row.maxLength))
            return row.name;
    }
    return {};
}

} // namespace tallywick::plugin
