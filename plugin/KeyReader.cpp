// Key reading for the plug-in's data files (catalogue, media, paper sizes).
#include "plugin/KeyReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace tallywick::plugin {

namespace {

// The reader works in pieces as a line reader with a 1024-byte buffer does: at most 1023 characters, ending
// early after a line feed.
constexpr std::size_t kPieceSize = 1023;
// Catalogue files run to tens of kilobytes and are read from the start at every lookup: few, large reads.
constexpr std::size_t kReadSize = 64 * 1024;

// Calls visit with each piece of the file (a line, or a part of a longer line) without its line end, until
// visit returns false. A piece ends at its first NUL, as a C string would. False when the folder is empty or
// the file cannot be opened.
bool ForEachPiece(const std::string& folder, const std::string& fileName,
                  const std::function<bool(const char* piece, std::size_t length)>& visit)
{
    if (folder.empty())
        return false;
    const std::string path = folder + "/" + fileName;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::unique_ptr<char[]> buffer(new char[kReadSize]);
    std::size_t begin = 0;
    std::size_t end = 0;
    bool atEnd = false;
    for (;;) {
        // Keep at least one whole piece (and its line feed) in the buffer while the file has more.
        while (!atEnd && end - begin <= kPieceSize) {
            std::memmove(buffer.get(), buffer.get() + begin, end - begin);
            end -= begin;
            begin = 0;
            const ssize_t got = ::read(fd, buffer.get() + end, kReadSize - end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                atEnd = true;
            else
                end += static_cast<std::size_t>(got);
        }
        if (begin == end)
            break;
        const char* piece = buffer.get() + begin;
        const std::size_t available = std::min(end - begin, kPieceSize);
        const char* lineFeed = static_cast<const char*>(std::memchr(piece, '\n', available));
        const std::size_t taken = lineFeed ? static_cast<std::size_t>(lineFeed - piece) + 1 : available;
        begin += taken;
        std::size_t length = strnlen(piece, taken);
        // CR LF and LF both end a line.
        if (length == taken && length > 0 && piece[length - 1] == '\n') {
            --length;
            if (length > 0 && piece[length - 1] == '\r')
                --length;
        }
        if (!visit(piece, length))
            break;
    }
    ::close(fd);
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

std::unordered_map<std::string, std::string> KeyReader::ReadAllKeys(const std::string& folder,
                                                                    const std::string& fileName)
{
    std::unordered_map<std::string, std::string> values;
    ForEachPiece(folder, fileName, [&](const char* piece, std::size_t length) {
        const char* equals = static_cast<const char*>(std::memchr(piece, '=', length));
        if (equals)
            values.emplace(std::string(piece, static_cast<std::size_t>(equals - piece)),
                           std::string(equals + 1, length - static_cast<std::size_t>(equals - piece) - 1));
        return true;
    });
    return values;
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
