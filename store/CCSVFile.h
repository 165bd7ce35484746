// The CSV line builder of the job log export: one object per line, one call per field. Fields that hold a
// comma, a double quote or a line break are quoted; a line has no length limit, so no field is ever lost.
// A text that a spreadsheet would run as a formula (a document name is whatever the job's sender chose) is
// written with an apostrophe in front, as spreadsheets themselves mark a text, unless the caller asks for the
// texts as they stand.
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

    // What happens to a field that LooksLikeFormula.
    enum class Formulas {
        Neutralise, // an apostrophe in front, so that a spreadsheet shows the text and runs nothing
        Raw,        // written as it stands, for scripts that read the file as data
    };

    explicit CCSVFile(Formulas formulas = Formulas::Neutralise) : m_formulas(formulas) {}

    // Appends the field to line (the first field replaces what line held), followed by "," while fewer than
    // columns - 1 fields were placed before it, else by the line end CR LF. Always true: a line grows as long
    // as its fields need.
    bool AddField(std::string& line, std::string_view text, int columns);
    // The field as written: cut to kMaxFieldBytes; with Neutralise an apostrophe in front of a text that
    // NeedsApostrophe; every double quote doubled, enclosed in double quotes when it holds a comma, a double
    // quote, a carriage return or a line feed.
    static void AppendField(std::string& out, std::string_view text, Formulas formulas = Formulas::Neutralise);

    // Whether a spreadsheet would take text for a formula: it begins with '=', '+', '-', '@', a tab or a
    // carriage return, and it is not a plain number (an optional '-', digits, optionally '.' and digits), so
    // that a negative amount still reads as a number.
    static bool LooksLikeFormula(std::string_view text);
    // Whether Neutralise puts an apostrophe in front: the text after any apostrophes it begins with looks like
    // a formula. Counting the apostrophes already there keeps the mark reversible (see WithoutApostrophe).
    static bool NeedsApostrophe(std::string_view text);
    // A field read back from a file this class wrote: the apostrophe that Neutralise added taken off again.
    static std::string_view WithoutApostrophe(std::string_view field);

private:
    Formulas m_formulas;
    int m_fields = 0;
};

} // namespace tallywick::store
