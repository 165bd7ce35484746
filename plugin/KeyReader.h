// The plug-in's own reader of "key=value" files: no sections, the first matching line wins, names match with
// case.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

namespace tallywick::plugin {

class KeyReader
{
public:
    // Value of key in folder/fileName: the rest of the first line that begins with key followed by "=", taken
    // whole (inner and trailing blanks kept). Lines are read in pieces of at most 1023 characters and each
    // piece is tested like a line. Empty when folder is empty, the file cannot be opened or no line matches.
    static std::string ReadKey(const std::string& folder, const std::string& fileName,
                               const std::string& key);

    // Every key of the form prefix + a positive decimal number (written as "%d" writes it) in one pass over
    // the file, by number, each with the value that ReadKey would give for it. Empty on the same failures as
    // ReadKey.
    // Every key of the file with the value that ReadKey would give for it (the first line wins), in one pass:
    // for looking up many keys of one file. The key of a line is the text before its first "=". Empty on the
    // same failures as ReadKey.
    static std::unordered_map<std::string, std::string> ReadAllKeys(const std::string& folder,
                                                                    const std::string& fileName);

    static std::map<int, std::string> ReadNumberedKeys(const std::string& folder, const std::string& fileName,
                                                       const std::string& prefix);
};

} // namespace tallywick::plugin
