// Arbitrary bytes through the JSON writer of the job log export and the command line: every string, number
// and row it writes is valid JSON by a reader of its own, a string reads back as the text (each byte that is
// not part of a UTF-8 character as U+FFFD), and a number is written exactly when JSON's grammar has it.
#include "JsonCheck.h"

#include "store/JobLogExport.h"
#include "store/JsonText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using tallywick::store::JobLogExport;
using tallywick::store::JsonText;
using tallywick::test::JsonCheck;

namespace
{

// The text with each byte outside a well-formed character replaced, worked out with the test's own decoder.
std::string Replaced(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t length = 1;
        while (length <= 4 && i + length <= text.size() && !JsonCheck::IsUtf8(text.substr(i, length)))
            ++length;
        if (length <= 4 && i + length <= text.size()) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string out;
    JsonText::AppendString(out, text);
    std::vector<std::string> strings;
    JsonCheck::Type type = JsonCheck::Type::None;
    if (!JsonCheck::Valid(out, &type, &strings) || type != JsonCheck::Type::String || strings.size() != 1 ||
        strings[0] != Replaced(text))
        std::abort();
    if (JsonCheck::IsUtf8(text) && strings[0] != text)
        std::abort();

    out.clear();
    JsonText::AppendNumber(out, text);
    const bool number = JsonCheck::Valid(text, &type) && type == JsonCheck::Type::Number &&
                        text.find_first_of(" \t\r\n") == std::string::npos;
    if (JsonText::IsNumber(text) != number || out != (number ? text : std::string("null")))
        std::abort();

    // A row of headings and cells cut from the input at every byte 0x1F.
    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        const size_t cut = text.find('\x1F', start);
        parts.push_back(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    std::vector<std::string> headings(parts.begin(), parts.begin() + static_cast<long>((parts.size() + 1) / 2));
    std::vector<std::string_view> cells(parts.begin() + static_cast<long>(headings.size()), parts.end());
    out.clear();
    JobLogExport::AppendJsonRow(out, headings, cells);
    strings.clear();
    if (!JsonCheck::Valid(out, &type, &strings) || type != JsonCheck::Type::Object ||
        strings.size() != 2 * std::min(headings.size(), cells.size()))
        std::abort();
    return 0;
}
