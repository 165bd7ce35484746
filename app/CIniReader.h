// The program's own line reader for the installation's data files: exact, case-sensitive keys, no trimming,
// no comments, lines read in pieces of at most 1023 characters.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace tallywick::app {

class CIniReader {
public:
    static constexpr size_t kPieceLength = 1023;

    CIniReader();
    virtual ~CIniReader();
    CIniReader(const CIniReader&) = delete;
    CIniReader& operator=(const CIniReader&) = delete;

    // Opens path for reading, closing any file open before. Returns true on success. A regular file of up
    // to kLargestKept bytes, not changed in the last two seconds, is read once and kept, and served from
    // memory for as long as it stays the same file with the same size and times: the catalogue is asked for a
    // text many times a second.
    bool Open(const std::string& path);
    static constexpr size_t kLargestKept = 1 << 20;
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
    std::shared_ptr<const std::string> m_kept; // the bytes m_file reads, when it reads a kept file
};

} // namespace tallywick::app
