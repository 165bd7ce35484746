// Key reading for the plug-in's data files (catalogue, media, paper sizes).
#include "plugin/KeyReader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

namespace tallywick::plugin {

namespace {

constexpr int kPieceSize = 1024;

// Calls visit with each piece of the file (a line, or a part of a longer line) without its line end.
// False when the folder is empty or the file cannot be opened.
bool ForEachPiece(const std::string& folder, const std::string& fileName,
                  const std::function<bool(const char* piece, std::size_t length)>& visit)
{
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + fileName;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char piece[kPieceSize];
    while (std::fgets(piece, sizeof piece, file)) {
        std::size_t length = std::strlen(piece);
        // CR LF and LF both end a line.
        if (length > 0 && piece[length - 1] == '\n') {
            piece[--length] = '\0';
            if (length > 0 && piece[length - 1] == '\r')
                piece[--length] = '\0';
        }
        if (!visit(piece, length))
            break;
    }
    std::fclose(file);
    return true;
}

} // namespace

std::string KeyReader::ReadKey(const std::string& folder, const std::string& fileName, const std::string& key)
{
    const std::string prefix = key + "=";
    std::string value;
    ForEachPiece(folder, fileName, [&](const char* piece, std::size_t length) {
        if (length >= prefix.size() && std::memcmp(piece, prefix.data(), prefix.size()) == 0) {
            value.assign(piece + prefix.size(), length - prefix.size());
            return false;
        }
        return true;
    });
    return value;
}

std::map<int, std::string> KeyReader::ReadNumberedKeys(const std::string& folder, const std::string& fileName,
                                                       const std::string& prefix)
{
    std::map<int, std::string> values;
    ForEachPiece(folder, fileName, [&](const char* piece, std::size_t length) {
        if (length <= prefix.size() || std::memcmp(piece, prefix.data(), prefix.size()) != 0)
            return true;
        std::size_t at = prefix.size();
        // Only the form "%d" writes for a positive number can equal a key that ReadKey is asked for.
        if (piece[at] < '1' || piece[at] > '9')
            return true;
        long long number = 0;
        while (at < length && piece[at] >= '0' && piece[at] <= '9') {
            number = number * 10 + (piece[at] - '0');
            if (number > INT_MAX)
                return true;
            ++at;
        }
        if (at < length && piece[at] == '=')
            values.emplace(static_cast<int>(number), std::string(piece + at + 1, length - at - 1));
        return true;
    });
    return values;
}

} // namespace tallywick::plugin
