// CSV records with their line numbers.
#include "accounting/CsvRecords.h"

#include "platform/system/FileSystem.h"

#include <cerrno>
#include <cstring>

namespace tallywick::accounting
{

bool CsvRecords::Parse(std::string_view text, std::vector<CsvRecord>* records, std::string* error)
{
    records->clear();
    // Skipping the three mark bytes keeps the first field of the first record from starting with
    // them.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") // a byte order mark, as spreadsheets write
        text.remove_prefix(3);
    // The count goes up for every newline consumed, those inside quoted fields too. A record's
    // line is then where it starts, and later records stay in step.
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        std::string field;
        bool endOfRecord = false;
        while (!endOfRecord) {
            field.clear();
            if (i < text.size() && text[i] == '"') {
                const int opened = line;
                ++i;
                for (;;) {
                    if (i >= text.size()) {
                        *error = "line " + std::to_string(opened) + ": a quoted field is not closed";
                        return false;
                    }
                    const char c = text[i++];
                    if (c == '"') {
                        // A doubled quote inside quotes stands for one quote character. So "b""c"
                        // gives b"c.
                        if (i < text.size() && text[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++line;
                    field += c;
                }
                // A CR right after the closing quote is taken as part of a CRLF line end.
                if (i < text.size() && text[i] == '\r')
                    ++i;
                if (i < text.size() && text[i] != ',' && text[i] != '\n') {
                    *error = "line " + std::to_string(line) + ": text after a closing quote";
                    return false;
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\n')
                    field += text[i++];
                // Only a trailing CR is dropped, which handles CRLF files. A CR elsewhere in an
                // unquoted field is kept.
                if (!field.empty() && field.back() == '\r')
                    field.pop_back();
            }
            record.fields.push_back(field);
            if (i >= text.size() || text[i] == '\n') {
                endOfRecord = true;
                if (i < text.size())
                    ++line;
            }
            // Steps over the comma or newline that ended the field. At the end of the text it just
            // moves i past the size, which ends the outer loop. Example: "a," gives fields "a" and
            // "".
            ++i;
        }
        // An empty line gives a single empty field and is dropped, while "," gives two empty
        // fields and is kept.
        const bool blank = record.fields.size() == 1 && record.fields[0].empty();
        if (!blank)
            records->push_back(std::move(record));
    }
    return true;
}

bool CsvRecords::ReadFile(const std::string& path, std::string* text, std::string* error)
{
    using platform::FileSystem;
    const auto result = FileSystem::ReadRegularFile(path, FileSystem::kLargestDataFile, text);
    if (result == FileSystem::ReadResult::Read)
        return true;
    // errno is read at once, before building the message can change it.
    const int why = errno;
    *error = path + ": " +
             (result == FileSystem::ReadResult::Missing ? std::strerror(ENOENT)
                                                         : FileSystem::RefusalText(result, FileSystem::kLargestDataFile, why));
    return false;
}

} // namespace tallywick::accounting
