// Line pieces read the way a text-mode stream with a 1024-byte buffer reads them on the original platform.
#include "app/CIniReader.h"

#include "platform/system/FileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace tallywick::app {

namespace
{

constexpr time_t kSettledSeconds = 2;

struct KeptFile {
    platform::FileVersion state;
    std::shared_ptr<const std::string> bytes;
};

std::mutex& KeptMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, KeptFile>& Kept()
{
    static std::map<std::string, KeptFile> files;
    return files;
}

// The file's bytes, from memory when it has not changed since it was read; null when it is not a regular
// file small enough to keep, or cannot be read (the caller then opens it as it always did).
std::shared_ptr<const std::string> KeptBytes(const std::string& path)
{
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        static_cast<size_t>(st.st_size) > CIniReader::kLargestKept)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(KeptMutex());
        const auto found = Kept().find(path);
        if (found != Kept().end() && found->second.state == platform::FileVersion::Of(st))
            return found->second.bytes;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    // The state that goes with the bytes is the open file's, taken before and checked after reading.
    struct stat before {
    };
    std::string bytes;
    bool whole = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) &&
                 static_cast<size_t>(before.st_size) <= CIniReader::kLargestKept;
    if (whole) {
        char buffer[8192];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 || bytes.size() + static_cast<size_t>(n) > CIniReader::kLargestKept) {
                whole = false;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    struct stat after {
    };
    whole = whole && ::fstat(fd, &after) == 0 &&
            platform::FileVersion::Of(after) == platform::FileVersion::Of(before) && !bytes.empty() &&
            bytes.size() == static_cast<size_t>(after.st_size);
    ::close(fd);
    if (!whole)
        return nullptr;
    auto kept = std::make_shared<const std::string>(std::move(bytes));
    // A file changed within the last seconds is not kept: the file system's clock is coarse, and a second
    // change within the same tick, of the same size, would leave its state as it was.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec - after.st_mtim.tv_sec <= kSettledSeconds)
        return kept;
    std::lock_guard<std::mutex> lock(KeptMutex());
    Kept()[path] = {platform::FileVersion::Of(after), kept};
    return kept;
}

} // namespace

CIniReader::CIniReader() = default;

CIniReader::~CIniReader() { Close(); }

bool CIniReader::Open(const std::string& path)
{
    Close();
    if (std::shared_ptr<const std::string> kept = KeptBytes(path)) {
        m_file = ::fmemopen(const_cast<char*>(kept->data()), kept->size(), "r");
        if (m_file) {
            m_kept = std::move(kept);
            return true;
        }
    }
    m_file = std::fopen(path.c_str(), "rb");
    return m_file != nullptr;
}

void CIniReader::Close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_kept.reset();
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
