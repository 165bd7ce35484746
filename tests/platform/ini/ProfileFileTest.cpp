// Tests of the profile-string reader and writer on real files in a temporary folder.
#include "platform/ini/IniDocument.h"
#include "platform/ini/ProfileFile.h"

#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <fstream>
#include <filesystem>

using tallywick::platform::IniDocument;
using tallywick::platform::ProfileFile;
using tallywick::test::readFile;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace {

// One row of the read table: the file's whole text, the section and key looked up, and the value
// GetString must return. A null expected value means the lookup finds nothing, so the default
// passed in comes back.
struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: the default "<default>" comes back
};

// Some rows need tracing. In "first section only", the second [A] is ignored as a whole, so its
// k=2 is never found even though a section A exists. In "key before any section", an entry above
// the first header belongs to no section. In "comment line", a line starting with ';' is no entry,
// so looking up ";k" gives the default.
const ReadCase kReadCases[] = {
    {"plain", "[A]\nk=v\n", "A", "k", "v"},
    {"crlf", "[A]\r\nk=v\r\n", "A", "k", "v"},
    {"no final line end", "[A]\nk=v", "A", "k", "v"},
    {"byte order mark", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
    {"section case", "[Setting]\nk=v\n", "SETTING", "k", "v"},
    {"key case", "[A]\nWatchSetting=1\n", "A", "watchsetting", "1"},
    {"blanks around names and value", "  [ A ]  \n  k  =  v w  \n", "A", "k", "v w"},
    {"section with trailing blanks", "[Printer A   ]\nk=v\n", "Printer A", "k", "v"},
    {"key with blanks inside", "[A]\nSelect Start Date=20260101\n", "A", "Select Start Date", "20260101"},
    {"double quotes removed", "[A]\nk=\" v \"\n", "A", "k", " v "},
    {"single quotes removed", "[A]\nk='v'\n", "A", "k", "v"},
    {"unmatched quotes kept", "[A]\nk=\"v'\n", "A", "k", "\"v'"},
    {"lone quote kept", "[A]\nk=\"\n", "A", "k", "\""},
    {"empty value", "[A]\nk=\n", "A", "k", ""},
    {"first key wins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
    {"first section wins", "[A]\nk=1\n[a]\nk=2\n", "A", "k", "1"},
    {"first section only", "[A]\nx=1\n[A]\nk=2\n", "A", "k", nullptr},
    {"equals in value", "[A]\nk=a=b\n", "A", "k", "a=b"},
    {"key in other section", "[A]\nk=1\n[B]\n", "B", "k", nullptr},
    {"key before any section", "k=1\n[A]\n", "A", "k", nullptr},
    {"comment line", "[A]\n;k=1\n", "A", ";k", nullptr},
    {"header without bracket is no section", "[A\nk=1\n", "A", "k", nullptr},
    {"brackets inside a section name", "[Plotter [2]]\nk=1\n", "Plotter [2]", "k", "1"},
    {"text after the last bracket ignored", "[A] x\nk=1\n", "A", "k", "1"},
    {"line without equals", "[A]\nk\n", "A", "k", nullptr},
    {"utf-8 value", "[A]\nk=\xE6\x97\xA5\xE6\x9C\xAC\n", "A", "k", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"missing section", "[A]\nk=1\n", "Z", "k", nullptr},
    {"empty file", "", "A", "k", nullptr},
};

// The fixture holds no state; each ReadCase row runs as its own test.
class ProfileFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileFileRead, GivesValueOrDefault)
{
    const ReadCase& c = GetParam();
    // Each case writes its own file in a fresh temporary folder, so no case reads another's text.
    TempDir dir;
    const std::string path = dir.file("t.ini");
    writeFile(path, c.file);
    // "<default>" appears as no expected value in the table, the empty one of "empty value"
    // included, so a default can never pass for a found value.
    EXPECT_EQ(ProfileFile::GetString(path, c.section, c.key, "<default>"), c.expected ? c.expected : "<default>");
}

// gtest accepts only letters, digits and underscores in test names, so every other byte of a case
// name becomes '_'. For example, "utf-8 value" becomes "utf_8_value".
INSTANTIATE_TEST_SUITE_P(Cases, ProfileFileRead, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(ProfileFile, MissingFileGivesDefaults)
{
    TempDir dir;
    const std::string path = dir.file("none.ini");
    // A missing file is no error: each getter gives its default, or an empty list.
    EXPECT_EQ(ProfileFile::GetString(path, "A", "k", "d"), "d");
    EXPECT_EQ(ProfileFile::GetInt(path, "A", "k", 7), 7);
    EXPECT_TRUE(ProfileFile::GetSectionNames(path).empty());
    EXPECT_TRUE(ProfileFile::GetSection(path, "A").empty());
    // A folder where the file should be reads as missing too.
    EXPECT_EQ(ProfileFile::GetString(dir.path().string(), "A", "k", "d"), "d");
}

TEST(ProfileFile, IntegersReadAsTheWindowsCallReadsThem)
{
    TempDir dir;
    const std::string path = dir.file("n.ini");
    // Each line probes one conversion rule. Traced against the cases below: "12abc" reads its
    // leading digits as 12, "abc" gives 0 rather than the default, an empty value gives the
    // default 9, out-of-range numbers clamp to INT_MAX or INT_MIN, and the quotes around "8" are
    // removed before converting.
    writeFile(path, "[N]\nplain=42\nneg=-5\nplus=+3\ntrail=12abc\nword=abc\nempty=\nhuge=99999999999\n"
                    "tiny=-99999999999\nquoted=\"8\"\n");
    const struct {
        const char* key;
        int expected;
    } cases[] = {{"plain", 42}, {"neg", -5},           {"plus", 3},           {"trail", 12},
                 {"word", 0},   {"empty", 9},          {"missing", 9},        {"huge", INT_MAX},
                 {"tiny", INT_MIN}, {"quoted", 8}};
    for (const auto& c : cases)
        EXPECT_EQ(ProfileFile::GetInt(path, "N", c.key, 9), c.expected) << c.key;
}

TEST(ProfileFile, SectionNamesInFileOrderOnce)
{
    TempDir dir;
    const std::string path = dir.file("s.ini");
    // "[Printer A ]" is listed without its trailing blank. "[setting]" repeats "Setting" in
    // another case, so it is neither listed again nor merged: GetSection finds only Setup=1, not
    // x=1.
    writeFile(path, "[Setting]\nSetup=1\n[Printer B]\n[Printer A ]\n[setting]\nx=1\n");
    EXPECT_EQ(ProfileFile::GetSectionNames(path), (std::vector<std::string>{"Setting", "Printer B", "Printer A"}));
    const auto entries = ProfileFile::GetSection(path, "SETTING");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"Setup", "1"}));
}

// All sections in one pass agree with the lookups: file order, a repeated name (in any case) keeps only its
// first section, and in an exact-case document the names differ.
TEST(IniDocument, SectionsInOnePassAgreeWithTheLookups)
{
    // The text holds an entry before any header, a comment line, a quoted value with blanks around
    // '=', a lower-case repeat of Setting and an empty name "[]". Compared case-insensitively, the
    // repeat is dropped and three sections remain, the empty one included; compared exactly, all
    // four are kept.
    const std::string text = "k=outside\n[Setting]\nSetup=1\n; note\n[Printer B]\nDriver = \"ORVAN X\"\n"
                             "[setting]\nx=1\n[]\ny=2\n";
    IniDocument insensitive(IniDocument::NameCase::Insensitive);
    insensitive.Parse(text);
    const auto sections = insensitive.Sections();
    ASSERT_EQ(sections.size(), 3u);
    std::vector<std::string> names;
    for (const auto& section : sections) {
        names.push_back(section.name);
        EXPECT_EQ(section.entries, insensitive.Entries(section.name)) << section.name;
    }
    EXPECT_EQ(names, insensitive.SectionNames());
    // The blanks around '=' are trimmed and the double quotes removed, leaving "ORVAN X".
    EXPECT_EQ(sections[1].entries, (std::vector<std::pair<std::string, std::string>>{{"Driver", "ORVAN X"}}));

    IniDocument exact(IniDocument::NameCase::Exact);
    exact.Parse(text);
    ASSERT_EQ(exact.Sections().size(), 4u);
    EXPECT_EQ(exact.Sections()[2].entries, (std::vector<std::pair<std::string, std::string>>{{"x", "1"}}));
}

TEST(ProfileFile, WriteCreatesFileAndSection)
{
    TempDir dir;
    const std::string path = dir.file("RegSetting.ini");
    ASSERT_TRUE(ProfileFile::WriteString(path, "Setting", "Setup", "1"));
    EXPECT_EQ(readFile(path), "[Setting]\nSetup=1\n");
    ASSERT_TRUE(ProfileFile::WriteString(path, "Printer A", "WatchSetting", "1"));
    ASSERT_TRUE(ProfileFile::WriteString(path, "Setting", "StartUp", "0"));
    // A key for an existing section goes after that section's last entry. A new section is
    // appended after one blank line.
    EXPECT_EQ(readFile(path), "[Setting]\nSetup=1\nStartUp=0\n\n[Printer A]\nWatchSetting=1\n");
}

// A new settings file is the user's alone, whatever the umask; a caller that writes a file meant for every
// user of the installation says so.
TEST(ProfileFile, NewFilesAreNotReadableByOthers)
{
    TempDir dir;
    // The umask is 0 so that the modes seen come from the writer alone. It is restored before any
    // ASSERT, because a failing ASSERT returns at once and would leave the process umask changed
    // for later tests.
    const mode_t oldMask = umask(0);
    const bool ownWritten = ProfileFile::WriteString(dir.file("own.ini"), "A", "k", "1");
    // The last argument asks for a mode other than the default 0600.
    const bool sharedWritten = ProfileFile::WriteString(dir.file("machine.ini"), "A", "k", "1", 0644);
    umask(oldMask);
    ASSERT_TRUE(ownWritten);
    ASSERT_TRUE(sharedWritten);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("own.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("machine.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// What is not a regular file, or is larger than any settings file, is read as unreadable (never waited on,
// never held in memory whole), and the reason is told once for each file.
TEST(IniDocument, RefusesWhatIsNotARegularFileOrTooLarge)
{
    TempDir dir;
    std::vector<std::string> told;
    IniDocument::SetRefusalReporter([&told](const std::string& why) { told.push_back(why); });
    const std::string fifo = dir.file("fifo.ini");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.file("huge.ini");
    {
        std::ofstream out(huge, std::ios::binary);
        out << "[A]\nk=1\n";
        // Seeking to kLargestFile and writing one byte makes the file one byte over the limit; the
        // gap reads as zero bytes.
        out.seekp(IniDocument::kLargestFile);
        out << "x";
    }
    // Each path comes twice, so the reporter gets two messages, not four: one per file.
    for (const std::string& path : {fifo, huge, fifo, huge}) {
        SCOPED_TRACE(path);
        IniDocument document;
        // Load reports a refused file as -1 and leaves the document empty.
        EXPECT_EQ(document.Load(path), -1);
        EXPECT_TRUE(document.SectionNames().empty());
        EXPECT_EQ(ProfileFile::GetString(path, "A", "k", "default"), "default");
        EXPECT_FALSE(ProfileFile::WriteString(path, "A", "k", "2")) << "an unread file is never replaced";
    }
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], fifo + ": not a regular file, not read");
    EXPECT_EQ(told[1], huge + ": larger than " + std::to_string(IniDocument::kLargestFile) + " bytes, not read");
    IniDocument::SetRefusalReporter({});

    // A file just under the limit still reads.
    std::filesystem::resize_file(huge, static_cast<std::uintmax_t>(IniDocument::kLargestFile));
    // At exactly kLargestFile bytes the file is accepted, so the limit is inclusive; the zero
    // bytes after "k=1" do not hide the entry.
    EXPECT_EQ(ProfileFile::GetString(huge, "A", "k", "default"), "1");
}

TEST(ProfileFile, WriteKeepsEverythingElse)
{
    TempDir dir;
    const std::string path = dir.file("k.ini");
    // The file has CRLF line ends, a comment, a lower-case section name, a key with blanks around
    // it, a blank line and no final line end.
    writeFile(path, "; kept\r\n[setting]\r\nSETUP = 0 \r\nother=x\r\n\r\n[B]\r\ny=2");
    ASSERT_TRUE(ProfileFile::WriteString(path, "Setting", "Setup", "1"));
    ASSERT_TRUE(ProfileFile::WriteString(path, "B", "z", "3"));
    // Only the changed line is rewritten: "SETUP" keeps its case but loses its blanks. The new z=3
    // takes the file's CRLF, and "y=2" gains the line end it lacked.
    EXPECT_EQ(readFile(path), "; kept\r\n[setting]\r\nSETUP=1\r\nother=x\r\n\r\n[B]\r\ny=2\r\nz=3\r\n");
}

TEST(ProfileFile, DeleteRemovesOneKey)
{
    TempDir dir;
    const std::string path = dir.file("d.ini");
    writeFile(path, "[A]\nk=1\nk=2\nj=3\n");
    // A null value deletes. Section and key match in any case, and only the first "k" goes, so k=2
    // becomes the one that reads back.
    ASSERT_TRUE(ProfileFile::WriteString(path, "a", "K", std::nullopt));
    EXPECT_EQ(readFile(path), "[A]\nk=2\nj=3\n");
    EXPECT_TRUE(ProfileFile::WriteString(path, "A", "absent", std::nullopt));
    // Deleting from a file that does not exist succeeds without creating it.
    EXPECT_TRUE(ProfileFile::WriteString(dir.file("none.ini"), "A", "k", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.ini")));
}

TEST(ProfileFile, ValuesComeBackAsWritten)
{
    TempDir dir;
    const std::string path = dir.file("v.ini");
    // These values look like file syntax: blanks at either end, quotes, '=', brackets, ';', a
    // literal backslash-r backslash-n, and a 100000-byte value. A read strips matching quotes and
    // trims blanks, so "\"quoted\"" or " lead" written bare would not come back as written.
    const std::string values[] = {"", " lead", "trail ", "\"quoted\"", "'single'", "a=b", "[x]", ";semi",
                                  "\\r\\n", "\xE6\x97\xA5", std::string(100000, 'x')};
    for (const std::string& v : values) {
        ASSERT_TRUE(ProfileFile::WriteString(path, "V", "key", v));
        EXPECT_EQ(ProfileFile::GetString(path, "V", "key", "<none>"), v);
    }
}

TEST(ProfileFile, SectionNamesWithBrackets)
{
    TempDir dir;
    const std::string path = dir.file("b.ini");
    // A header name runs to the last ']' on its line, so both "Plotter [Floor 2]" and "x]" come
    // back whole.
    ASSERT_TRUE(ProfileFile::WriteString(path, "Plotter [Floor 2]", "WatchSetting", "1"));
    ASSERT_TRUE(ProfileFile::WriteString(path, "x]", "k", "2"));
    EXPECT_EQ(ProfileFile::GetString(path, "Plotter [Floor 2]", "WatchSetting"), "1");
    EXPECT_EQ(ProfileFile::GetString(path, "x]", "k"), "2");
    EXPECT_EQ(ProfileFile::GetSectionNames(path), (std::vector<std::string>{"Plotter [Floor 2]", "x]"}));
}

TEST(ProfileFile, RefusesTextsThatWouldBreakTheFile)
{
    TempDir dir;
    const std::string path = dir.file("r.ini");
    writeFile(path, "[A]\nk=1\n");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } bad[] = {{"A", "k", "line\nbreak"}, {"A", "k", "cr\rhere"}, {"A", "a=b", "1"},
               {"", "k", "1"},           {"A", " ", "1"},         {"A", "[k", "1"},  {"A", ";k", "1"},
               {"A\nB", "k", "1"}};
    for (const auto& b : bad)
        EXPECT_FALSE(ProfileFile::WriteString(path, b.section, b.key, std::string(b.value))) << b.key;
    // The file is unchanged after every refusal.
    EXPECT_EQ(readFile(path), "[A]\nk=1\n");
}

TEST(ProfileFile, WriteFailsWithoutLosingTheFile)
{
    TempDir dir;
    // A missing folder is not created.
    EXPECT_FALSE(ProfileFile::WriteString(dir.file("no/such/folder.ini"), "A", "k", "1"));
    // Something that cannot be read as a file is never replaced.
    std::filesystem::create_directory(dir.file("folder.ini"));
    writeFile(dir.file("folder.ini/inside"), "x");
    EXPECT_FALSE(ProfileFile::WriteString(dir.file("folder.ini"), "A", "k", "1"));
    EXPECT_EQ(readFile(dir.file("folder.ini/inside")), "x");

    // Mode 0 does not stop root from reading or writing, so the rest of this test could not fail
    // for root.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    const std::string path = dir.file("locked.ini");
    writeFile(path, "[A]\nk=1\n");
    // With mode 0 the file cannot be read, so the write is refused. The mode is restored only so
    // the test can check the text kept.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_FALSE(ProfileFile::WriteString(path, "A", "k", "2"));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(readFile(path), "[A]\nk=1\n");
}

TEST(ProfileFile, WriteKeepsPermissionsAndLinks)
{
    TempDir dir;
    const std::string target = dir.file("real.ini");
    writeFile(target, "[A]\nk=1\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = dir.file("link.ini");
    std::filesystem::create_symlink(target, link);
    // A write through a link changes the target's text but keeps the link a link and the target's
    // mode 0600.
    ASSERT_TRUE(ProfileFile::WriteString(link, "A", "k", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFile(target), "[A]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind: only the file and the link.
    int entries = 0;
    // Exactly two entries, the target and the link, means no temporary file was left in the
    // folder.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 2);
}

TEST(ProfileFile, WritersOnTwoThreadsLoseNothing)
{
    TempDir dir;
    const std::string path = dir.file("t.ini");
    // Each thread writes 50 distinct keys to its own section of one file. Since every write keeps
    // the rest of the file, a write built from a stale read would drop the other thread's keys;
    // both sections must end with all 50.
    auto writer = [&](const std::string& section) {
        for (int i = 0; i < 50; ++i)
            ProfileFile::WriteString(path, section, "Key" + std::to_string(i), std::to_string(i));
    };
    std::thread a(writer, "A");
    std::thread b(writer, "B");
    a.join();
    b.join();
    EXPECT_EQ(ProfileFile::GetSection(path, "A").size(), 50u);
    EXPECT_EQ(ProfileFile::GetSection(path, "B").size(), 50u);
}

TEST(IniDocument, ExactNamesForHives)
{
    // In Exact mode, section and key names compare byte for byte, so a difference in case in
    // either one misses.
    IniDocument document(IniDocument::NameCase::Exact);
    document.Parse("[SoftWare\\ORVAN]\nInstallPath=x\n");
    EXPECT_TRUE(document.Get("SoftWare\\ORVAN", "InstallPath").has_value());
    EXPECT_FALSE(document.Get("Software\\ORVAN", "InstallPath").has_value());
    EXPECT_FALSE(document.Get("SoftWare\\ORVAN", "installpath").has_value());
}

TEST(IniDocument, OverLongLinesAreReadWhole)
{
    IniDocument document;
    const std::string longValue(1 << 20, 'v');
    // The 64 KiB of leading blanks are trimmed from the key, and the 1 MiB value must come back
    // whole.
    document.Parse("[A]\n" + std::string(1 << 16, ' ') + "k=" + longValue + "\n");
    EXPECT_EQ(document.Get("A", "k").value_or(""), longValue);
}

} // namespace

// A file in a folder shared with a group: another member may plant a link to a file of someone else's at its
// name. The writer neither reads nor writes through it (whatever text a printer sends would otherwise land in
// the linked file, and that file's text in the shared one), and says so once.
TEST(ProfileFile, SharedWritesNeverGoThroughALink)
{
    TempDir dir;
    std::vector<std::string> told;
    IniDocument::SetRefusalReporter([&told](const std::string& why) { told.push_back(why); });
    const std::string victim = dir.file("victim.ini");
    writeFile(victim, "[Private]\nsecret=1\n");
    const std::string shared = dir.file("collector-status.ini");
    // The shared name is a link to another file. Both a set and a delete must refuse it, and the
    // refusal is reported once over the two calls.
    std::filesystem::create_symlink(victim, shared);

    EXPECT_FALSE(ProfileFile::WriteSharedString(shared, "Printer", "Serial", "EVIL"));
    EXPECT_FALSE(ProfileFile::WriteSharedString(shared, "Printer", "Status", std::nullopt));
    IniDocument::SetRefusalReporter({});
    EXPECT_EQ(readFile(victim), "[Private]\nsecret=1\n");
    EXPECT_TRUE(std::filesystem::is_symlink(shared));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], shared + ": a symbolic link in a shared folder, neither read nor written through");

    // A link that turns up between the look and the write is replaced, never followed.
    IniDocument document;
    document.Set("Printer", "Serial", "EVIL");
    std::filesystem::remove(shared);
    // The first save, on a free name, succeeds; so the later failure comes from the link alone.
    ASSERT_TRUE(document.SaveShared(shared, 0660));
    std::filesystem::remove(shared);
    std::filesystem::create_symlink(victim, shared);
    // With a link now at the name, the save fails and the linked file keeps its text.
    EXPECT_FALSE(document.SaveShared(shared, 0660));
    EXPECT_EQ(readFile(victim), "[Private]\nsecret=1\n");
}

// The shared file is read and written by the group whatever the writer's umask, and a file an older version
// left for its owner alone is opened to the group at the next write.
TEST(ProfileFile, SharedFilesAreTheGroupsWhateverTheUmask)
{
    TempDir dir;
    const std::string fresh = dir.file("fresh.ini");
    const std::string old = dir.file("old.ini");
    writeFile(old, "[A]\nk=1\n");
    ASSERT_EQ(chmod(old.c_str(), 0600), 0);
    // A umask of 077 would clear every group bit of a file created with the default mode.
    const mode_t oldMask = umask(077);
    const bool freshWritten = ProfileFile::WriteSharedString(fresh, "A", "k", "1");
    const bool oldWritten = ProfileFile::WriteSharedString(old, "A", "k", "2");
    umask(oldMask);
    ASSERT_TRUE(freshWritten);
    ASSERT_TRUE(oldWritten);
    for (const std::string& path : {fresh, old}) {
        SCOPED_TRACE(path);
        struct stat st {};
        // lstat, not stat, so a link left at either name would fail the S_ISREG check.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The 07777 mask also takes in the setuid, setgid and sticky bits, so the mode must be
        // exactly 0660. The old file's 0600 is widened to match.
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
    EXPECT_EQ(readFile(old), "[A]\nk=2\n");
    EXPECT_EQ(ProfileFile::GetString(fresh, "A", "k"), "1");
}
