// Tests of the diagnostic log on real files in a temporary folder.
#include "app/CLog.h"
#include "app/Installation.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <thread>

using tallywick::app::CLog;
using tallywick::test::readFile;
using tallywick::test::TempDir;
using tallywick::test::writeFile;

namespace {

// 2026-12-16 09:05:07 local time.
std::time_t FixedTime()
{
    // tm_year counts from 1900 and tm_mon from zero, so 126 and 11 come out as the 202612 in the
    // expected log file names below.
    std::tm t {};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    // A tm_isdst of -1 makes mktime work out daylight saving itself, so the fields are read as
    // plain local time in any zone.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Two private folders per test: one holds the Setting.ini that Init reads, the other is handed to
// Init as the log folder.
struct LogFolders {
    TempDir settings;
    TempDir temp;
    // The trailing "/" matters because Init cuts the folder at its last separator, as the
    // file-name test shows.
    std::string tempFolder() const { return temp.path().string() + "/"; }
    void setOutputLog(const std::string& value) const
    {
        // The value goes in exactly as given, with CR LF breaks and a key before the [LOG]
        // section, so only the section lookup can find OUTPUTLOG.
        writeFile(settings.path() / "Setting.ini", "PRINTER_NUM=0\r\n[LOG]\r\nOUTPUTLOG=" + value + "\r\n");
    }
};

TEST(CLog, SwitchedOnOnlyByOutputLogOne)
{
    // The cases show the value is read as a number rather than matched as text: " 1 " and "01"
    // switch logging on, while "2", "abc" and an empty value do not.
    const struct {
        const char* value;
        int enabled;
    } cases[] = {{"1", 1}, {"0", 0}, {"2", 0}, {"abc", 0}, {"", 0}, {" 1 ", 1}, {"01", 1}};
    for (const auto& c : cases) {
        LogFolders folders;
        folders.setOutputLog(c.value);
        CLog log;
        log.Init(folders.settings.path().string(), folders.tempFolder());
        EXPECT_EQ(log.IsEnabled(), c.enabled) << c.value;
        // Write is called even when logging is off, so the existence check proves a disabled log
        // never creates its file.
        log.Write("Tallywick", 122, "Tallywick Start.", true);
        EXPECT_EQ(std::filesystem::exists(log.GetFilePath()), c.enabled == 1) << c.value;
    }
}

TEST(CLog, MissingSettingFileLeavesLoggingOff)
{
    // Nothing is written to the settings folder, so Init finds no Setting.ini.
    LogFolders folders;
    CLog log;
    log.Init(folders.settings.path().string(), folders.tempFolder());
    EXPECT_EQ(log.IsEnabled(), 0);
    log.Write("Tallywick", 122, "x", true);
    EXPECT_TRUE(std::filesystem::is_empty(folders.temp.path()));
}

TEST(CLog, FileNamedAfterTheMonthInTheTemporaryFolder)
{
    LogFolders folders;
    folders.setOutputLog("1");
    CLog log;
    // The clock is set before Init because the file name's month is taken when Init runs.
    log.SetClock(FixedTime);
    log.Init(folders.settings.path().string(), folders.tempFolder());
    EXPECT_EQ(log.GetFilePath(), folders.temp.file("Tallywick_202612.log"));

    // The folder is cut at its last separator: without the trailing "/" the last part is dropped.
    log.Init(folders.settings.path().string(), folders.temp.path().string());
    // Without the trailing separator the temporary folder's own name is dropped, so the file lands
    // in its parent.
    EXPECT_EQ(log.GetFilePath(), folders.temp.path().parent_path().string() + "/Tallywick_202612.log");
    // With no separator at all there is no path and no logging.
    log.Init(folders.settings.path().string(), "relative");
    EXPECT_EQ(log.GetFilePath(), "");
    EXPECT_EQ(log.IsEnabled(), 0);
}

TEST(CLog, LineFormats)
{
    LogFolders folders;
    folders.setOutputLog("1");
    CLog log;
    log.SetClock(FixedTime);
    log.Init(folders.settings.path().string(), folders.tempFolder());
    // With false only the text and CR LF are written, so empty text gives the bare line break the
    // expected file starts with.
    log.Write("Tallywick", 121, "", false);
    log.Write("Tallywick", 122, "Tallywick Start.", true);
    log.SetContext("AB12");
    // The context set above shows in brackets on each line until it is set to empty again.
    log.Write("MDBFileAccess", 274, "[ODBC] constraint failed", true);
    // The unit is cut after its last separator, whether backslash or slash, so both prefixed names
    // come out as the bare unit; the text bytes go through unchanged.
    log.Write(".\\MainMDBFileAccess", 216, "\xE3\x83\x95\xE3\x82\xA1", true);
    log.Write("/src/store/MDBFileAccess", 128, "OpenEx ERROR", true);
    log.SetContext("");
    log.Write("Tallywick", 207, "Tallywick END.", true);
    EXPECT_EQ(readFile(log.GetFilePath()),
              "\r\n"
              "2026/12/16 09:05:07,Tallywick,122(line),[],Tallywick Start.\r\n"
              "2026/12/16 09:05:07,MDBFileAccess,274(line),[AB12],[ODBC] constraint failed\r\n"
              "2026/12/16 09:05:07,MainMDBFileAccess,216(line),[AB12],\xE3\x83\x95\xE3\x82\xA1\r\n"
              "2026/12/16 09:05:07,MDBFileAccess,128(line),[AB12],OpenEx ERROR\r\n"
              "2026/12/16 09:05:07,Tallywick,207(line),[],Tallywick END.\r\n");
}

TEST(CLog, NewFileIsTheUsersAloneAndLaterRunsAppend)
{
    LogFolders folders;
    folders.setOutputLog("1");
    {
        CLog first;
        first.Init(folders.settings.path().string(), folders.tempFolder());
        first.Write("Tallywick", 122, "run 1", false);
    }
    CLog second;
    second.Init(folders.settings.path().string(), folders.tempFolder());
    ASSERT_TRUE(std::filesystem::exists(second.GetFilePath()));
    struct stat st {};
    ASSERT_EQ(stat(second.GetFilePath().c_str(), &st), 0);
    // A file the log creates gets read and write rights for its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file that already exists keeps the rights it has.
    ASSERT_EQ(chmod(second.GetFilePath().c_str(), 0640), 0);
    second.Write("Tallywick", 122, "run 2", false);
    ASSERT_EQ(stat(second.GetFilePath().c_str(), &st), 0);
    // After the mode was widened by hand, appending leaves it as it is.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The second run appends under the first run's line instead of replacing the file.
    EXPECT_EQ(readFile(second.GetFilePath()), "run 1\r\nrun 2\r\n");
}

TEST(CLog, AMonthEndDuringTheRunKeepsTheFirstFile)
{
    LogFolders folders;
    folders.setOutputLog("1");
    CLog log;
    std::time_t now = FixedTime();
    log.SetClock([&now] { return now; });
    log.Init(folders.settings.path().string(), folders.tempFolder());
    // Thirty-one days later the month has changed, yet the path chosen at Init stays; only the
    // line's time stamp follows the clock.
    now += 31 * 24 * 3600;
    log.Write("Tallywick", 207, "Tallywick END.", true);
    EXPECT_EQ(log.GetFilePath(), folders.temp.file("Tallywick_202612.log"));
    EXPECT_NE(readFile(log.GetFilePath()).find("2027/01/16"), std::string::npos);
}

TEST(CLog, NeverWritesThroughALinkOrIntoAFolder)
{
    LogFolders folders;
    folders.setOutputLog("1");
    CLog log;
    log.SetClock(FixedTime);
    log.Init(folders.settings.path().string(), folders.tempFolder());
    const std::string victim = folders.settings.file("victim.txt");
    writeFile(victim, "keep");
    // A link placed under the log's name points at another file, which must keep its contents
    // after the write.
    std::filesystem::create_symlink(victim, log.GetFilePath());
    log.Write("Tallywick", 122, "line", false);
    EXPECT_EQ(readFile(victim), "keep");

    std::filesystem::remove(log.GetFilePath());
    // With a folder under the log's name the write has nowhere to go, and the folder must stay
    // empty.
    std::filesystem::create_directory(log.GetFilePath());
    log.Write("Tallywick", 122, "line", false);  // dropped without a report
    EXPECT_TRUE(std::filesystem::is_empty(log.GetFilePath()));
}

TEST(CLog, LinesFromTwoThreadsArriveWhole)
{
    LogFolders folders;
    folders.setOutputLog("1");
    CLog log;
    log.Init(folders.settings.path().string(), folders.tempFolder());
    // Lines of 3000 characters from both threads at once make any interleaving inside a line
    // visible.
    const std::string longText(3000, 'x');
    auto writer = [&](const std::string& unit, const std::string& context) {
        for (int i = 0; i < 200; ++i) {
            log.SetContext(context);
            log.Write(unit, i, longText, true);
        }
    };
    std::thread a(writer, "MDBFileAccess", "AAAA");
    std::thread b(writer, "MainMDBFileAccess", "BBBB");
    a.join();
    b.join();

    // Each line must match whole, with its own thread's unit and context, so a line mixed from two
    // writers fails.
    const std::regex line(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d,(Main)?MDBFileAccess,\d+\(line\),\[(AAAA|BBBB)\],x{3000})");
    std::istringstream in(readFile(log.GetFilePath()));
    std::string text;
    int lines = 0;
    while (std::getline(in, text)) {
        ASSERT_FALSE(text.empty());
        // getline drops the LF but leaves the CR, so each line must still end in it before the
        // pattern is checked.
        ASSERT_EQ(text.back(), '\r');
        text.pop_back();
        ASSERT_TRUE(std::regex_match(text, line)) << text.substr(0, 80);
        ++lines;
    }
    // Two threads of 200 writes each give 400 lines.
    EXPECT_EQ(lines, 400);
}

// Each thread writes its own context: a thread that set none writes "[]" while another has one set, and
// clearing one thread's context leaves the other's.
TEST(CLog, EachThreadWritesItsOwnContext)
{
    LogFolders folders;
    folders.setOutputLog("1");
    CLog log;
    log.SetClock(FixedTime);
    log.Init(folders.settings.path().string(), folders.tempFolder());
    log.SetContext("MAIN");
    std::thread other([&] {
        // A new thread starts with an empty context although the main thread has set one.
        EXPECT_EQ(log.GetContext(), "");
        log.Write("Tallywick", 1, "other before", true);
        log.SetContext("AB12");
        log.Write("Tallywick", 2, "other", true);
    });
    other.join();
    log.Write("Tallywick", 3, "main", true);
    // The other thread's SetContext leaves the main thread's context as it was.
    EXPECT_EQ(log.GetContext(), "MAIN");
    log.SetContext("");
    log.Write("Tallywick", 4, "main cleared", true);
    EXPECT_EQ(readFile(log.GetFilePath()), "2026/12/16 09:05:07,Tallywick,1(line),[],other before\r\n"
                                           "2026/12/16 09:05:07,Tallywick,2(line),[AB12],other\r\n"
                                           "2026/12/16 09:05:07,Tallywick,3(line),[MAIN],main\r\n"
                                           "2026/12/16 09:05:07,Tallywick,4(line),[],main cleared\r\n");
}

// The log lies in the user's own state folder, made private, never in the shared temporary folder where
// another user could make the file first.
TEST(CLog, InitReadsTheInstallationAndWritesInTheUsersStateFolder)
{
    TempDir install;
    TempDir temp;
    TempDir state;
    // Init with no arguments reads the Setting.ini inside the Settings folder of the installation
    // folder set here.
    writeFile(install.path() / "Settings/Setting.ini", "[LOG]\nOUTPUTLOG=1\n");
    tallywick::app::Installation::SetInstallFolder(install.path().string());
    // TMPDIR points at the folder standing for the shared one, so Init could find it there if it
    // looked.
    tallywick::test::ScopedEnv tmpdir("TMPDIR", temp.path().string());
    tallywick::test::ScopedEnv stateHome("XDG_STATE_HOME", state.path().string());
    // What another user could have put in the shared folder under the log's name.
    writeFile(temp.path() / "Tallywick_202612.log", "planted\r\n");
    CLog log;
    log.SetClock(FixedTime);
    log.Init();
    EXPECT_EQ(log.IsEnabled(), 1);
    // The log goes under XDG_STATE_HOME in its own Tallywick folder, not in TMPDIR.
    EXPECT_EQ(log.GetFilePath(), state.file("Tallywick/Tallywick_202612.log"));
    log.Write("Tallywick", 122, "Tallywick Start.", true);
    // The file already under the log's name in the temporary folder is left untouched.
    EXPECT_EQ(readFile(temp.path() / "Tallywick_202612.log"), "planted\r\n");
    struct stat st {};
    ASSERT_EQ(stat(state.file("Tallywick").c_str(), &st), 0);
    // The state folder is made readable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(log.GetFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Without a home for the state folder there is no log rather than one in a shared place.
    tallywick::test::ScopedEnv noState("XDG_STATE_HOME", std::nullopt);
    tallywick::test::ScopedEnv noHome("HOME", std::nullopt);
    CLog homeless;
    homeless.Init();
    // OUTPUTLOG is still 1, yet with neither variable set logging stays off.
    EXPECT_EQ(homeless.IsEnabled(), 0);
}

} // namespace
