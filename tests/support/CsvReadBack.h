// Reads a CSV file back with a standard reader, Python's csv module, so that tests check written files
// against what spreadsheets and scripts will make of them rather than against our own rules.
#pragma once

#include <string>
#include <vector>

namespace tallywick::test
{

// The rows of the file as csv.reader gives them (UTF-8); cells may hold line breaks. Fails the test when
// python3 cannot be run.
std::vector<std::vector<std::string>> ReadCsvWithPython(const std::string& path);

} // namespace tallywick::test
