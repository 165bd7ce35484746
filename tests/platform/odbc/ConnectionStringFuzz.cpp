// Arbitrary bytes as connection strings and attribute lists must never crash the parser, and any value sent in
// braces (with "}" doubled, as the store sends awkward paths) must come back exactly.
#include "platform/odbc/ConnectionString.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using tallywick::platform::odbc::ConnectionString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ConnectionString parsed = ConnectionString::Parse(text);
    for (const auto& [key, value] : parsed.Pairs()) {
        if (key.empty())
            std::abort();
        bool found = false;
        (void)parsed.Get(key, &found);
        if (!found)
            std::abort();
    }
    std::string list = text;
    list.append(2, '\0');
    (void)ConnectionString::ParseAttributeList(list.c_str());

    // The input, without NUL bytes, as a braced DBQ value between two other keys.
    std::string value;
    for (char c : text)
        if (c != '\0')
            value += c;
    std::string braced = "{";
    for (char c : value) {
        braced += c;
        if (c == '}')
            braced += '}';
    }
    braced += '}';
    const ConnectionString round = ConnectionString::Parse("DSN=x;DBQ=" + braced + ";PWD=y");
    if (round.Get("DBQ") != value || round.Get("PWD") != "y")
        std::abort();
    return 0;
}
