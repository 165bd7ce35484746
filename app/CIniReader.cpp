// Line pieces read the way a text-mode stream with a 1024-byte buffer reads them on the original platform.
#include "app/CIniReader.h"

#include <stdio.h>

namespace tallywick::app {

CIniReader::CIniReader() = default;

CIniReader::~CIniReader() { Close(); }

bool CIniReader::Open(const std::string& path)
{
    Close();
    m_file = std::fopen(path.c_str(), "rb");
    return m_file != nullptr;
}

void CIniReader::Close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool CIniReader::ReadPiece(std::string& piece)
{
    piece.clear();
    size_t count = 0;  // characters as the text-mode stream counts them (CR LF is one)
    while (count < kPieceLength) {
        int c = getc_unlocked(m_file);  // the stream belongs to this reader alone
        if (c == EOF)
            return count > 0;
        if (c == '\r') {
            const int next = getc_unlocked(m_file);
            if (next == '\n')
                return true;  // the line break, removed
            if (next != EOF)
                std::ungetc(next, m_file);
        } else if (c == '\n') {
            return true;
        }
        piece += static_cast<char>(c);
        ++count;
    }
    return true;
}

bool CIniReader::MatchKey(const std::string& line, const std::string& key, std::string& value)
{
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
        return false;
    value = line.substr(key.size() + 1);
    return true;
}

int CIniReader::GetValue(const std::string& key, std::string& value)
{
    if (!m_file)
        return -1;
    std::rewind(m_file);
    std::string line;
    while (ReadPiece(line))
        if (MatchKey(line, key, value))
            return 0;
    return -1;
}

int CIniReader::GetSectionValue(const std::string& section, const std::string& key, std::string& value)
{
    if (!m_file)
        return -1;
    std::rewind(m_file);
    const std::string header = "[" + section + "]";
    bool inside = false;
    std::string line;
    while (ReadPiece(line)) {
        if (!line.empty() && line[0] == '[') {
            inside = line == header;
            continue;
        }
        if (inside && MatchKey(line, key, value))
            return 0;
    }
    return -1;
}

} // namespace tallywick::app
