// JSON values written from the texts a job log list holds. The output is always valid JSON (RFC 8259):
// a text is written as a string in UTF-8, each byte that is not part of a well-formed UTF-8 character (a
// document name in another code page, a cut character) as U+FFFD, control characters escaped; a number is
// written only when the text is a number by JSON's own grammar, otherwise as null, so that a field keeps one
// type whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace tallywick::store
{

class JsonText
{
public:
    // text as a JSON string, quotes included.
    static void AppendString(std::string& out, std::string_view text);
    // text as a JSON number when IsNumber, else null.
    static void AppendNumber(std::string& out, std::string_view text);
    // Whether text is a number as JSON writes one: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    static bool IsNumber(std::string_view text);
    // The length of the well-formed UTF-8 character at the start of text, 0 when there is none.
    static size_t CharacterLength(std::string_view text);
};

} // namespace tallywick::store
