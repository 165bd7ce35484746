// The key=value;... connection string of SQLDriverConnect and the attribute lists of ConfigDSN.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tallywick::platform::odbc {

class ConnectionString {
public:
    // Parses "KEY=value;KEY={value; with ;}}braces};". Keys keep their spelling but are looked up
    // case-insensitively; blanks around keys and unbraced values are dropped; "}}" inside braces is one "}".
    // A piece without "=" is ignored. Never fails: what cannot be read is left out.
    static ConnectionString Parse(const std::string& text);
    // The same from a list of NUL-separated "KEY=value" entries that ends with an empty entry.
    static ConnectionString ParseAttributeList(const char* list);

    // The first value of key; empty when absent. found tells the two apart when given.
    std::string Get(const std::string& key, bool* found = nullptr) const;
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return m_pairs; }

private:
    void AddPiece(const std::string& key, const std::string& value);
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

} // namespace tallywick::platform::odbc
