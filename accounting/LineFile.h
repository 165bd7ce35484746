// The hand-editable text files of the price list and the account rules: one entry per line as
// "key = field | field | ...", blank lines and lines starting with '#' or ';' ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallywick::accounting
{

struct FileLine {
    int number = 0;                  // 1-based
    std::string key;                 // lower-cased
    std::vector<std::string> fields; // trimmed of blanks
};

class LineFile
{
public:
    // The entry lines of a text. False with "line N: reason" for a line that has no '='.
    static bool Parse(std::string_view text, std::vector<FileLine>* lines, std::string* error);
    // Reads a file; a missing file gives an empty text and true (missing is set when given). Only a regular
    // file of at most FileSystem::kLargestDataFile is read: anything else is an error, never waited on.
    static bool Read(const std::string& path, std::string* text, std::string* error, bool* missing = nullptr);
    // Writes a file whole or not at all (a temporary file beside it and a rename). An existing file keeps its
    // permissions; a new one gets what the user's file creation mask allows. A symbolic link stays and the
    // file it names is written, as editors do: the administrator may keep the file elsewhere.
    static bool Write(const std::string& path, const std::string& text, std::string* error);

    // The file name in the Settings folder of an installation folder.
    static std::string SettingsPath(const std::string& installationFolder, const std::string& fileName);

    static std::string_view Trim(std::string_view text);
    // Whether a value can be written in a field: no '|', no line break, no blanks at either end.
    static bool Writable(std::string_view value);
    // "line N: reason".
    static std::string At(int line, const std::string& reason);
};

} // namespace tallywick::accounting
