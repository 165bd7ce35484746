// The paper size rows read from the three paper size files at load; names are looked up once per row.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tallywick::plugin {

class PaperSizeTable
{
public:
    struct Row {
        int kind;      // 1 roll, 2 upright sheet, 3 sideways sheet
        int minWidth;  // inclusive
        int maxWidth;  // exclusive
        int minLength; // inclusive; -1 with maxLength -1 matches any length
        int maxLength; // exclusive
        std::string name;
    };

    // Appends the rows of folder/fileName with this kind: "PaperSizeCount" rows named "PaperSize1" ... each
    // "minWidth,maxWidth,minLength,maxLength,name number". A missing or empty count skips the file; a row
    // without five integers is skipped. The name is lookupText of the fifth number.
    void Load(int kind, const std::string& folder, const std::string& fileName,
              const std::function<std::string(int)>& lookupText);
    // Name of the first matching row, or empty.
    std::string Find(int kind, int width, int length) const;
    void Clear() { m_rows.clear(); }
    const std::vector<Row>& Rows() const { return m_rows; }

    // Reads "%d,%d,%d,%d,%d" from the start of text (blanks before each number allowed, text after the fifth
    // ignored). False unless all five are read; numbers beyond the int range are clamped.
    static bool ParseRow(const std::string& text, int values[5]);
    // The count as its leading decimal digits (after blanks and a sign); 0 without digits.
    static int ParseCount(const std::string& text);

private:
    std::vector<Row> m_rows;
};

} // namespace tallywick::plugin
