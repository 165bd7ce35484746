// The CSV line builder of the job log export: one object per line, one call per field. Fields that hold a
// comma, a double quote or a line break are quoted; a line has no length limit, so no field is ever lost.
#pragma once

#include <string>
#include <string_view>

namespace tallywick::store
{

class CCSVFile
{
public:
    // The longest field text kept, in bytes (cut at a character boundary, before quoting).
    static constexpr size_t kMaxFieldBytes = 255;

    // Appends the field to line (the first field replaces what line held), followed by "," while fewer than
    // columns - 1 fields were placed before it, else by the line end CR LF. Always true: a line grows as long
    // as its fields need.
    bool AddField(std::string& line, std::string_view text, int columns);
    // The field as written: cut to kMaxFieldBytes, every double quote doubled, enclosed in double quotes when
    // it holds a comma, a double quote, a carriage return or a line feed.
    static void AppendField(std::string& out, std::string_view text);

private:
    int m_fields = 0;
};

} // namespace tallywick::store
