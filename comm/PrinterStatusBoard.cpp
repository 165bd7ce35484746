// The status records, their changes and their state file.
#include "comm/PrinterStatusBoard.h"

#include "platform/system/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tallywick::comm
{

namespace
{

// This is the first line of every file Save writes; Parse skips it like any line starting with
// '#', so the number in it is not checked on reading.
constexpr const char* kHeader = "# Tallywick printer status 1";

// Fields are separated by tabs: a printer name's tab, line break or "%" is written as %XX.
std::string Escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char code[4];
            // Each escaped byte becomes '%' and two upper-case hex digits, so a tab becomes %09
            // and a percent sign %25; Unescape turns these back.
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Unescape reverses Escape. A '%' that is not followed by two hex digits, such as '%zz' or a '%'
// in the last two characters, is kept as it stands.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string hex = text.substr(i + 1, 2);
            char* end = nullptr;
            const long value = std::strtol(hex.c_str(), &end, 16);
            if (end == hex.c_str() + 2) {
                out += static_cast<char>(value);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Every tab splits and empty fields are kept: 'a\t\tb' gives three fields and an empty line gives
// one empty field, so Parse's count of fields matches the columns.
std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// The reading is strict: empty text, trailing characters as in '12x', or a value beyond long long
// range each give 0 rather than an error.
std::int64_t Number(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && errno == 0 ? value : 0;
}

} // namespace

PrinterStatusBoard::PrinterStatusBoard()
    : m_clock([] {
          return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
      })
{
}

void PrinterStatusBoard::SetClock(WallClock clock)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = std::move(clock);
}

void PrinterStatusBoard::SetListener(Listener listener)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_listener = std::move(listener);
}

// The clock is called under the board's lock here and in every other use, so a clock given to
// SetClock must not call back into the board.
std::int64_t PrinterStatusBoard::Now() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clock();
}

// The list is rebuilt in the order of names, and a repeated name keeps only its first place. A
// known printer keeps its counts and last collection but starts again as Unknown with status code
// -1.
void PrinterStatusBoard::SetPrinters(const std::vector<std::string>& names)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<PrinterStatus> statuses;
    std::map<std::string, size_t> index;
    for (const std::string& name : names) {
        if (index.count(name))
            continue;
        PrinterStatus status;
        if (const auto known = m_index.find(name); known != m_index.end()) {
            const PrinterStatus& old = m_statuses[known->second];
            status.lastCollection = old.lastCollection;
            status.day = old.day;
            status.jobsToday = old.jobsToday;
            status.missedToday = old.missedToday;
        }
        status.printer = name;
        index[name] = statuses.size();
        statuses.push_back(std::move(status));
    }
    m_statuses = std::move(statuses);
    m_index = std::move(index);
    ++m_version;
}

// The caller must hold m_lock. The pointer is valid only until SetPrinters or Follow replace
// m_statuses.
PrinterStatus* PrinterStatusBoard::Find(const std::string& name)
{
    const auto found = m_index.find(name);
    return found == m_index.end() ? nullptr : &m_statuses[found->second];
}

// This compares local dates, not elapsed time: collections at 23:59 and 00:01 fall on two days,
// and the second starts its counts from 0.
void PrinterStatusBoard::Roll(PrinterStatus& status, std::int64_t now) const
{
    const std::string today = LocalDay(now);
    if (status.day != today) {
        status.day = today;
        status.jobsToday = 0;
        status.missedToday = 0;
    }
}

// The listener is copied under the lock and called outside it, so a listener may call the board's
// methods without deadlocking on m_lock.
void PrinterStatusBoard::Changed(const PrinterStatus& status, Change change)
{
    Listener listener;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        listener = m_listener;
    }
    if (listener)
        listener(status, change);
}

// Every answer moves the version and tells the listener, even when the code has not changed. Any
// answer ends a NotAnswering spell by clearing its start time.
void PrinterStatusBoard::Answered(const std::string& name, int statusCode)
{
    PrinterStatus copy;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        PrinterStatus* status = Find(name);
        if (!status)
            return;
        status->statusCode = statusCode;
        status->state = StateOfCode(statusCode);
        status->notAnsweringSince = 0;
        ++m_version;
        copy = *status;
    }
    Changed(copy, Change::Answer);
}

void PrinterStatusBoard::NotAnswering(const std::string& name)
{
    PrinterStatus copy;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        PrinterStatus* status = Find(name);
        if (!status)
            return;
        // Only the first silence records its start and moves the version, so notAnsweringSince
        // stays the moment the printer first went quiet; later calls still tell the listener.
        if (status->state != PrinterStatus::State::NotAnswering) {
            status->state = PrinterStatus::State::NotAnswering;
            status->notAnsweringSince = m_clock();
            ++m_version;
        }
        copy = *status;
    }
    Changed(copy, Change::NoAnswer);
}

void PrinterStatusBoard::Collected(const std::string& name, int stored, int missed)
{
    PrinterStatus copy;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        PrinterStatus* status = Find(name);
        if (!status)
            return;
        const std::int64_t now = m_clock();
        // The day is rolled before adding, so the first collection of a new day counts from 0 plus
        // its own numbers. Negative counts add nothing.
        Roll(*status, now);
        status->lastCollection = now;
        status->jobsToday += std::max(stored, 0);
        status->missedToday += std::max(missed, 0);
        ++m_version;
        copy = *status;
        // The alerts hear of the jobs a collection found missing, not of the day's sum.
        copy.missedToday = std::max(missed, 0);
    }
    Changed(copy, Change::Collection);
}

// Records of another day read 0 without being rolled, so the stored counts, and a saved file, keep
// the old day's numbers until the next collection.
std::vector<PrinterStatus> PrinterStatusBoard::Snapshot() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<PrinterStatus> statuses = m_statuses;
    const std::string today = LocalDay(m_clock());
    for (PrinterStatus& status : statuses)
        if (status.day != today) {
            status.jobsToday = 0;
            status.missedToday = 0;
        }
    return statuses;
}

std::optional<PrinterStatus> PrinterStatusBoard::Get(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_index.find(name);
    if (found == m_index.end())
        return std::nullopt;
    PrinterStatus status = m_statuses[found->second];
    if (status.day != LocalDay(m_clock())) {
        status.jobsToday = 0;
        status.missedToday = 0;
    }
    return status;
}

std::uint64_t PrinterStatusBoard::Version() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_version;
}

void PrinterStatusBoard::SetFile(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_file = path;
}

// The file is read outside the lock, and only the counts, day and last collection are copied, onto
// printers already named by SetPrinters. Printers found only in the file are dropped.
void PrinterStatusBoard::LoadFile()
{
    std::string path;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        path = m_file;
    }
    std::vector<PrinterStatus> loaded;
    std::string why;
    if (path.empty() || !ReadFile(path, &loaded, &why))
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const PrinterStatus& old : loaded) {
        PrinterStatus* status = Find(old.printer);
        if (!status)
            continue;
        status->lastCollection = old.lastCollection;
        status->day = old.day;
        status->jobsToday = old.jobsToday;
        status->missedToday = old.missedToday;
    }
    ++m_version;
}

bool PrinterStatusBoard::Follow(const std::string& path)
{
    // The file's identity, size and time are compared with what was seen last, and equal means no
    // read at all. Because a missing file is nullopt, a file that stays missing is not read again.
    const std::optional<platform::FileVersion> seen = platform::FileVersion::At(path);
    std::vector<PrinterStatus> loaded;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (seen == m_followed)
            return false;
    }
    std::string why;
    // A file that vanished or cannot be read empties the board rather than keeping stale records,
    // and the version still moves so that windows redraw.
    if (seen && !ReadFile(path, &loaded, &why))
        loaded.clear();
    std::lock_guard<std::mutex> guard(m_lock);
    m_followed = seen;
    m_statuses = std::move(loaded);
    m_index.clear();
    for (size_t i = 0; i < m_statuses.size(); ++i)
        m_index[m_statuses[i].printer] = i;
    ++m_version;
    return true;
}

void PrinterStatusBoard::Tick()
{
    std::vector<PrinterStatus> silent;
    bool save = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_listener)
            for (const PrinterStatus& status : m_statuses)
                if (status.state == PrinterStatus::State::NotAnswering)
                    silent.push_back(status);
        const std::int64_t now = m_clock();
        // With a seconds clock, now != m_lastSave allows at most one write per second. A failed
        // Save also sets m_lastSave, so its retry waits for the next second.
        save = !m_file.empty() && m_version != m_savedVersion && now != m_lastSave;
    }
    for (const PrinterStatus& status : silent)
        Changed(status, Change::Tick);
    if (save)
        Save();
}

bool PrinterStatusBoard::Save()
{
    // One writer at a time; the records are copied under the lock and written outside it.
    std::lock_guard<std::mutex> saving(m_saveLock);
    // m_saveLock keeps two writers from racing on the file, and m_lock is let go before the slow
    // write so that visits are not held up by the disk.
    std::string path;
    std::uint64_t version = 0;
    std::vector<PrinterStatus> statuses;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_file.empty())
            return false;
        path = m_file;
        version = m_version;
        statuses = m_statuses;
        m_lastSave = m_clock();
    }
    const bool written = platform::FileSystem::WriteFileAtomically(path, Serialise(statuses), kFileMode);
    if (written) {
        std::lock_guard<std::mutex> guard(m_lock);
        // The version copied before the write is the one marked saved, so a change made during the
        // write leaves the versions apart and the next Tick writes again.
        m_savedVersion = version;
    }
    return written;
}

// Each record becomes one line in which the state is stored as its enum number 0 to 4. Only the
// name and day are escaped, since the other fields are numbers.
std::string PrinterStatusBoard::Serialise(const std::vector<PrinterStatus>& statuses)
{
    std::string text =
        std::string(kHeader) +
        "\n# printer\tstate\tstatus code\tnot answering since\tlast collection\tday\tjobs today"
        "\tmissed today\n";
    for (const PrinterStatus& s : statuses) {
        text += Escape(s.printer) + '\t' + std::to_string(static_cast<int>(s.state)) + '\t' +
                std::to_string(s.statusCode) + '\t' + std::to_string(s.notAnsweringSince) + '\t' +
                std::to_string(s.lastCollection) + '\t' + Escape(s.day) + '\t' + std::to_string(s.jobsToday) +
                '\t' + std::to_string(s.missedToday) + '\n';
    }
    return text;
}

// Lines that are empty, start with '#', or have fewer than 8 fields are skipped, and extra fields
// are ignored. A last line without a newline is still read, and any bad number reads as 0.
std::vector<PrinterStatus> PrinterStatusBoard::Parse(const std::string& text)
{
    std::vector<PrinterStatus> statuses;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() < 8)
            continue;
        PrinterStatus status;
        status.printer = Unescape(fields[0]);
        const std::int64_t state = Number(fields[1]);
        // A state outside 0 to 4 falls back to Unknown instead of making an enum value with no
        // name.
        status.state = state >= 0 && state <= 4 ? static_cast<PrinterStatus::State>(state)
                                                : PrinterStatus::State::Unknown;
        status.statusCode = static_cast<int>(Number(fields[2]));
        status.notAnsweringSince = Number(fields[3]);
        status.lastCollection = Number(fields[4]);
        status.day = Unescape(fields[5]);
        status.jobsToday = static_cast<int>(Number(fields[6]));
        status.missedToday = static_cast<int>(Number(fields[7]));
        statuses.push_back(std::move(status));
    }
    return statuses;
}

bool PrinterStatusBoard::ReadFile(const std::string& path, std::vector<PrinterStatus>* statuses,
                                  std::string* why)
{
    std::string text;
    using FS = platform::FileSystem;
    const FS::ReadResult result =
        FS::ReadRegularFile(path, FS::kLargestDataFile, &text, FS::LinkRule::NoLinks);
    // No symbolic link is followed and the size is capped by kLargestDataFile. A missing file
    // returns true with statuses left untouched, which callers pass in empty.
    if (result == FS::ReadResult::Missing)
        return true;
    if (result != FS::ReadResult::Read) {
        if (why)
            *why = result == FS::ReadResult::Link ? "a symbolic link, not followed"
                                                  : FS::RefusalText(result, FS::kLargestDataFile, errno);
        return false;
    }
    *statuses = Parse(text);
    return true;
}

} // namespace tallywick::comm
