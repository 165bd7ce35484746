// The program's own line reader for the installation's data files: exact, case-sensitive keys, no trimming,
// no comments, lines read in pieces of at most 1023 characters.
#pragma once

#include <cstdio>
#include <string>

namespace tallywick::app {

class CIniReader {
public:
    static constexpr size_t kPieceLength = 1023;

    CIniReader();
    virtual ~CIniReader();
    CIniReader(const CIniReader&) = delete;
    CIniReader& operator=(const CIniReader&) = delete;

    // Opens path for reading, closing any file open before. Returns true on success.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // The rest of the first line in the whole file that starts with key followed by "=". Section lines play
    // no part. Returns 0 when found; -1 when not found or no file is open, value then unchanged.
    int GetValue(const std::string& key, std::string& value);
    // The same, counting only lines inside the section whose header line is exactly "[" section "]". Any line
    // that begins with "[" ends the current section.
    int GetSectionValue(const std::string& section, const std::string& key, std::string& value);

private:
    // Reads the next piece: up to kPieceLength characters, a CR LF pair counting as one line break, ending
    // after a line break. The line break is removed. False at the end of the file.
    bool ReadPiece(std::string& piece);
    static bool MatchKey(const std::string& line, const std::string& key, std::string& value);

    std::FILE* m_file = nullptr;
};

} // namespace tallywick::app
