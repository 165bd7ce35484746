// An INI file held as its lines, so that a change rewrites one line and keeps everything else (comments, order,
// line ends) as it was. Used by the profile-string functions and by the registry hive files.
#pragma once

#include "platform/system/FileSystem.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallywick::platform {

class IniDocument {
public:
    // How section and key names compare: ASCII case-insensitive (profile strings) or exact (registry hives).
    enum class NameCase { Insensitive, Exact };

    explicit IniDocument(NameCase nameCase = NameCase::Insensitive);

    // The largest file Load reads: settings, catalogues and tables are far smaller.
    static constexpr long kLargestFile = static_cast<long>(FileSystem::kLargestDataFile);
    // Told, once for each file and reason, why Load refused a file (not a regular file, too large); the
    // application writes it to the diagnostic log. None by default.
    using RefusalReporter = std::function<void(const std::string& why)>;
    static void SetRefusalReporter(RefusalReporter reporter);

    // Whether a symbolic link at a file's name is followed (the user's own settings, which may live
    // elsewhere) or refused (a file in a folder shared with other users, who could have planted the link).
    enum class Links { Follow, Refuse };

    // Reads a whole file. Result: 1 when read, 0 when the file does not exist (the document is then empty),
    // -1 when it exists but cannot be read, is not a regular file or is larger than kLargestFile (the document
    // is empty too), or, with Links::Refuse, is a symbolic link (told to the refusal reporter).
    int Load(const std::string& path, Links links = Links::Follow);
    // Replaces the document with text: LF or CR LF lines, a leading UTF-8 byte-order mark is skipped.
    void Parse(std::string_view text);
    // The file text: unchanged lines exactly as read, new lines with the document's line end.
    std::string Serialise() const;
    // Writes the document to path through a temporary file in the same folder and a rename, so a reader sees
    // either the old or the new file. A symbolic link is followed and its target replaced; the old file's
    // permissions are kept; a new file gets newFileMode (by default for the user alone). The folder is not
    // created. Returns false on any failure (path left as it was).
    bool Save(const std::string& path, unsigned newFileMode = 0600) const;
    // Writes the document to path, in a folder shared with a group, through a temporary file in the same
    // folder and a rename: never through a link (a link at path gives false, told to the refusal reporter;
    // one planted meanwhile is replaced, not followed). The file gets exactly mode, whoever wrote it before.
    bool SaveShared(const std::string& path, unsigned mode) const;

    // Section names in file order; a name repeated later in the file is listed once.
    std::vector<std::string> SectionNames() const;
    bool HasSection(const std::string& section) const;
    // The first matching key of the first matching section, with blanks trimmed and one pair of matching quotes
    // removed; nullopt when absent.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Every key=value line of the first matching section, in file order, decoded as Get decodes them.
    std::vector<std::pair<std::string, std::string>> Entries(const std::string& section) const;
    // Every section in file order with the entries Entries gives it, in one pass over the document: a name
    // repeated later in the file keeps only its first section, as every lookup does.
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    std::vector<Section> Sections() const;

    // Sets a value, adding the key at the end of its section and the section at the end of the file when
    // missing. The value is written so that Get returns it unchanged: it is put in double quotes when it has
    // blanks at either end or is itself wrapped in matching quotes. Returns false, changing nothing, when a name
    // is empty or any text could not be read back as written (line breaks; "=" in a key; a key starting with
    // "[" or ";"). A section name may hold brackets: a header's name ends at the line's last "]".
    bool Set(const std::string& section, const std::string& key, const std::string& value);
    // Removes the first matching key of the first matching section; true also when there was none.
    bool Remove(const std::string& section, const std::string& key);

    static bool NamesEqual(std::string_view a, std::string_view b, NameCase nameCase);
    static std::string_view Trim(std::string_view text);

private:
    struct Line {
        enum class Kind { Other, Section, Entry };
        Kind kind = Kind::Other;
        std::string text;   // the line as read, without its line end
        std::string name;   // section name or key, trimmed
        std::string value;  // decoded value (entries only)
    };

    static Line ParseLine(std::string text);
    // Index of the first section header with that name, or -1.
    long FindSection(const std::string& section) const;
    // Index one past the last line of the section starting at header index.
    size_t SectionEnd(size_t header) const;
    long FindEntry(size_t header, const std::string& key) const;
    static std::string EncodeValue(const std::string& value);

    NameCase m_nameCase;
    std::vector<Line> m_lines;
    std::string m_lineEnd = "\n";
    bool m_finalLineEnd = true;
};

} // namespace tallywick::platform
