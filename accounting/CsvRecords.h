// Reading CSV files back: records of fields, with the line each record starts on, for the price list and
// account rules imports. Quoted fields may hold commas, doubled quotes and line breaks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallywick::accounting
{

struct CsvRecord {
    int line = 0; // 1-based line the record starts on
    std::vector<std::string> fields;
};

class CsvRecords
{
public:
    // Splits text into records; blank lines are skipped. False with "line N: reason" for an unclosed quote or
    // text after a closing quote.
    static bool Parse(std::string_view text, std::vector<CsvRecord>* records, std::string* error);
    // Reads a whole file; false with a reason when it cannot be read, or is not a regular file of at most
    // FileSystem::kLargestDataFile (a FIFO or device is refused, never waited on).
    static bool ReadFile(const std::string& path, std::string* text, std::string* error);
};

} // namespace tallywick::accounting
