// Line-preserving INI documents with the Windows profile-string rules for names, blanks and quotes.
#include "platform/ini/IniDocument.h"

#include "platform/system/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tallywick::platform {

namespace {

// Only A to Z are lowered, so any other byte, including each byte of a UTF-8 letter, must match
// exactly even when names compare case-insensitively.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Newline is not a blank: Parse has already split lines there, and Set refuses line breaks
// outright.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Both ends must hold the same quote character: '"x"' is wrapped, but '"x'' is not, and a lone
// quote is too short to count.
bool WrappedInQuotes(std::string_view v) { return v.size() >= 2 && IsQuote(v.front()) && v.front() == v.back(); }

} // namespace

IniDocument::IniDocument(NameCase nameCase) : m_nameCase(nameCase) {}

bool IniDocument::NamesEqual(std::string_view a, std::string_view b, NameCase nameCase)
{
    // Comparing sizes first is sound because ASCII lowering never changes a byte count.
    if (a.size() != b.size())
        return false;
    if (nameCase == NameCase::Exact)
        return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

std::string_view IniDocument::Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace {

std::mutex g_refusalLock;
IniDocument::RefusalReporter g_reporter;
std::set<std::string> g_reported; // "path: reason" already reported

// Tells the reporter why a file was refused, once for each file and reason: the worker reads the same files in
// every cycle.
void ReportRefusal(const std::string& path, const std::string& reason)
{
    // The reporter is copied under the lock and called after releasing it, so a reporter that
    // calls SetRefusalReporter does not block on this non-recursive mutex.
    IniDocument::RefusalReporter reporter;
    {
        std::lock_guard<std::mutex> guard(g_refusalLock);
        // With no reporter set, the short-circuit skips the insert, so a refusal met before a
        // reporter exists is still told once one is set.
        if (!g_reporter || !g_reported.insert(path + ": " + reason).second)
            return;
        reporter = g_reporter;
    }
    reporter(path + ": " + reason);
}

} // namespace

void IniDocument::SetRefusalReporter(RefusalReporter reporter)
{
    std::lock_guard<std::mutex> guard(g_refusalLock);
    g_reporter = std::move(reporter);
    // Clearing the record lets a newly set reporter hear refusals that were already told to the
    // previous one.
    g_reported.clear();
}

int IniDocument::Load(const std::string& path, Links links)
{
    // Cleared before reading, so every result other than 1 leaves the document with no lines.
    m_lines.clear();
    std::string text;
    const auto result = FileSystem::ReadRegularFile(
        path, static_cast<size_t>(kLargestFile), &text,
        links == Links::Refuse ? FileSystem::LinkRule::NoLinks : FileSystem::LinkRule::Follow);
    switch (result) {
    case FileSystem::ReadResult::Read:
        Parse(text);
        return 1;
    case FileSystem::ReadResult::Missing:
        return 0;
    // A link refusal is told without the ", not read" suffix that the other refusals carry.
    case FileSystem::ReadResult::Link:
        ReportRefusal(path, FileSystem::RefusalText(result, static_cast<size_t>(kLargestFile), 0));
        return -1;
    case FileSystem::ReadResult::NotRegular:
    case FileSystem::ReadResult::TooLarge:
        ReportRefusal(path, FileSystem::RefusalText(result, static_cast<size_t>(kLargestFile), 0) + ", not read");
        return -1;
    // A read failure is not reported but still gives -1, which WriteString treats as a reason not
    // to overwrite the file.
    case FileSystem::ReadResult::Failed:
        break;
    }
    return -1;
}

IniDocument::Line IniDocument::ParseLine(std::string text)
{
    Line line;
    const std::string_view t = Trim(text);
    // A "[" line without any "]" stays an Other line. Example: "[x] ; c]" gives the section name
    // "x] ; c".
    if (!t.empty() && t.front() == '[') {
        // The last "]" closes the name, as the profile functions read it, so names may hold brackets.
        const size_t close = t.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = Line::Kind::Section;
            line.name = std::string(Trim(t.substr(1, close - 1)));
        }
    } else if (!t.empty() && t.front() != ';') {
        // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c". A line without
        // "=" stays Other but is still written back.
        const size_t eq = t.find('=');
        if (eq != std::string_view::npos) {
            line.kind = Line::Kind::Entry;
            line.name = std::string(Trim(t.substr(0, eq)));
            std::string_view value = Trim(t.substr(eq + 1));
            if (WrappedInQuotes(value))
                value = value.substr(1, value.size() - 2);
            line.value = std::string(value);
        }
    }
    // The raw text is kept so that Serialise writes an untouched line byte for byte.
    line.text = std::move(text);
    return line;
}

void IniDocument::Parse(std::string_view text)
{
    m_lines.clear();
    // The byte-order mark is dropped here, and Serialise never writes one back.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Only the first terminated line sets the line end. Example: "a\r\nb\nc" gives "\r\n", while
    // "a\nb\r\n" gives "\n".
    bool endSeen = false;
    m_lineEnd = "\n";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = text.size();
        std::string_view raw = text.substr(start, end - start);
        if (!last && !raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);
            if (!endSeen)
                m_lineEnd = "\r\n";
        }
        if (!last)
            endSeen = true;
        m_lines.push_back(ParseLine(std::string(raw)));
        start = last ? text.size() : end + 1;
    }
    // Empty text counts as ending in a line end, so lines added to a new document are terminated.
    // For "a=1" with no final newline the flag is false, and Serialise adds nothing after the last
    // line.
    m_finalLineEnd = text.empty() || text.back() == '\n';
}

std::string IniDocument::Serialise() const
{
    std::string out;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i].text;
        // Each line is followed by m_lineEnd, so a file that mixes LF and CR LF is written with
        // the first line's ending throughout.
        if (i + 1 < m_lines.size() || m_finalLineEnd)
            out += m_lineEnd;
    }
    return out;
}

bool IniDocument::Save(const std::string& path, unsigned newFileMode) const
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = path;
    // Only a link at the path itself is resolved; weakly_canonical follows the whole chain, so the
    // rename replaces the final target file instead of the link.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        target = fs::weakly_canonical(target, ec);
        if (ec)
            return false;
    }
    struct stat old {};
    // The mask 07777 keeps the old file's permission and special bits. When stat fails or the file
    // is missing, newFileMode is used instead.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : static_cast<mode_t>(newFileMode);
    return FileSystem::WriteFileAtomically(target.string(), Serialise(), mode);
}

bool IniDocument::SaveShared(const std::string& path, unsigned mode) const
{
    struct stat st {};
    // lstat inspects the name itself rather than what it points to; when nothing exists at path,
    // the write goes ahead and creates the file.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ReportRefusal(path, "a symbolic link in a shared folder, neither read nor written through");
        return false;
    }
    // The rename replaces the name itself: a link put there after the look above is replaced, not followed.
    return FileSystem::WriteFileAtomically(path, Serialise(), mode);
}

long IniDocument::FindSection(const std::string& section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Kind::Section && NamesEqual(m_lines[i].name, Trim(section), m_nameCase))
            return static_cast<long>(i);
    return -1;
}

size_t IniDocument::SectionEnd(size_t header) const
{
    size_t i = header + 1;
    // A section runs to the next header or to the end of the document; lines before the first
    // header belong to no section.
    while (i < m_lines.size() && m_lines[i].kind != Line::Kind::Section)
        ++i;
    return i;
}

long IniDocument::FindEntry(size_t header, const std::string& key) const
{
    const size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Kind::Entry && NamesEqual(m_lines[i].name, Trim(key), m_nameCase))
            return static_cast<long>(i);
    return -1;
}

std::vector<std::string> IniDocument::SectionNames() const
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen; // names as they compare, so each lookup is one hash
    for (const Line& line : m_lines) {
        if (line.kind != Line::Kind::Section)
            continue;
        std::string key = line.name;
        // In Insensitive mode names are lowered before hashing, so "[A]" and "[a]" count as one
        // name, matching how NamesEqual compares them.
        if (m_nameCase == NameCase::Insensitive)
            for (char& c : key)
                c = LowerAscii(c);
        if (seen.insert(std::move(key)).second)
            names.push_back(line.name);
    }
    return names;
}

bool IniDocument::HasSection(const std::string& section) const { return FindSection(section) >= 0; }

std::optional<std::string> IniDocument::Get(const std::string& section, const std::string& key) const
{
    const long header = FindSection(section);
    if (header < 0)
        return std::nullopt;
    const long entry = FindEntry(static_cast<size_t>(header), key);
    if (entry < 0)
        return std::nullopt;
    return m_lines[static_cast<size_t>(entry)].value;
}

std::vector<std::pair<std::string, std::string>> IniDocument::Entries(const std::string& section) const
{
    std::vector<std::pair<std::string, std::string>> entries;
    const long header = FindSection(section);
    if (header < 0)
        return entries;
    const size_t end = SectionEnd(static_cast<size_t>(header));
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Kind::Entry)
            entries.emplace_back(m_lines[i].name, m_lines[i].value);
    return entries;
}

std::vector<IniDocument::Section> IniDocument::Sections() const
{
    std::vector<Section> sections;
    std::unordered_set<std::string> seen;  // names as they compare, so a large file stays linear
    bool collecting = false;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Kind::Section) {
            std::string key = line.name;
            if (m_nameCase == NameCase::Insensitive)
                for (char& c : key)
                    c = LowerAscii(c);
            // A repeated header turns collecting off, so its entries are skipped until the next
            // header whose name has not been seen.
            collecting = seen.insert(std::move(key)).second;
            if (collecting)
                sections.push_back(Section{line.name, {}});
        } else if (collecting && line.kind == Line::Kind::Entry) {
            sections.back().entries.emplace_back(line.name, line.value);
        }
    }
    return sections;
}

std::string IniDocument::EncodeValue(const std::string& value)
{
    // A size change after Trim reveals blanks at either end. Example: " a" is written as "\" a\""
    // and "'x'" as "\"'x'\"", and ParseLine strips exactly that one added pair.
    if (Trim(value).size() != value.size() || WrappedInQuotes(value))
        return "\"" + value + "\"";
    return value;
}

bool IniDocument::Set(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string_view s = Trim(section);
    const std::string_view k = Trim(key);
    const auto hasBreak = [](std::string_view t) { return t.find_first_of("\r\n") != std::string_view::npos; };
    // Breaks are searched in the untrimmed texts because Trim removes '\r'. k.front() is only
    // reached after k.empty() has been ruled out.
    if (s.empty() || k.empty() || hasBreak(section) || hasBreak(key) || hasBreak(value)
        || k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';')
        return false;

    // Built through ParseLine so that its name and value are exactly what reading the file back
    // would produce.
    Line entry = ParseLine(std::string(k) + "=" + EncodeValue(value));
    long header = FindSection(std::string(s));
    if (header < 0) {
        // A blank separator line goes before the new header, unless the document is empty or
        // already ends with a blank line.
        if (!m_lines.empty() && !Trim(m_lines.back().text).empty())
            m_lines.push_back(ParseLine(""));
        m_lines.push_back(ParseLine("[" + std::string(s) + "]"));
        m_lines.push_back(std::move(entry));
        // The added header and entry become the last lines, so the flag makes the file end with a
        // line end.
        m_finalLineEnd = true;
        return true;
    }
    const long found = FindEntry(static_cast<size_t>(header), std::string(k));
    if (found >= 0) {
        // Keep the key as the file spells it.
        Line& line = m_lines[static_cast<size_t>(found)];
        // The whole line is rebuilt from the trimmed stored name, so setting "colour" on a "Colour
        // = 1" line writes "Colour=..." and drops the blanks around "=".
        line = ParseLine(line.name + "=" + EncodeValue(value));
        return true;
    }
    // After the section's last non-blank line, so blank separator lines stay between sections.
    size_t at = SectionEnd(static_cast<size_t>(header));
    // Example: header at 0, an entry at 1, a blank line at 2 and the next header at 3 gives
    // SectionEnd 3; the loop moves to 2, so the entry goes before the blank. The loop stops at
    // header + 1.
    while (at > static_cast<size_t>(header) + 1 && Trim(m_lines[at - 1].text).empty())
        --at;
    // Inserting at the very end makes the new entry the last line, so the flag gives it a line
    // end.
    if (at == m_lines.size())
        m_finalLineEnd = true;
    m_lines.insert(m_lines.begin() + static_cast<long>(at), std::move(entry));
    return true;
}

bool IniDocument::Remove(const std::string& section, const std::string& key)
{
    // The result is always true, whether or not a key was removed.
    const long header = FindSection(std::string(Trim(section)));
    if (header < 0)
        return true;
    const long found = FindEntry(static_cast<size_t>(header), std::string(Trim(key)));
    if (found >= 0)
        m_lines.erase(m_lines.begin() + found);
    return true;
}

} // namespace tallywick::platform
