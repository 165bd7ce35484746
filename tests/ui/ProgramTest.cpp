// The real program (build/Tallywick/Tallywick) started as a child process from a private copy of the
// installation, with its own settings, printer table, data source file, runtime folder and logs, as the demo
// sets it up, and the printer simulator on loopback: how it ends at the end of the desktop session and on the
// termination signals (in order, the job log intact, its locks given back), also while the job log viewer
// loads a large log, that a checkpoint of the session does not end it, and a second start waking the first,
// seen on a display of the test's own (Xvfb) with xdotool as a person would see it.
#include "ChildProgram.h"
#include "SessionManager.h"
#include "SimProcess.h"
#include "TempDir.h"
#include "TestFiles.h"
#include "XvfbDisplay.h"

#include "app/CollectorLock.h"
#include "app/CProfile.h"
#include "app/TextCatalogue.h"
#include "platform/system/SystemInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using tallywick::app::CProfile;
using tallywick::test::ChildProgram;
using tallywick::test::SessionManager;
using tallywick::test::SimProcess;
using tallywick::test::TempDir;
using tallywick::test::XvfbDisplay;
using testing::HasSubstr;

namespace
{

using Clock = std::chrono::steady_clock;

// Polls done() every 20 ms until it holds or timeoutMs passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 30000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct JobLog {
    bool readable = false;
    std::string integrity;
    std::vector<int> jobs; // in the order stored
};

// Reads a job log as another program would, while the program may be writing it.
JobLog ReadJobLog(const std::string& path)
{
    JobLog log;
    sqlite3* db = nullptr;
    if (fs::is_regular_file(path) &&
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW)
            log.integrity = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        sqlite3_finalize(query);
        query = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT * FROM JobLog ORDER BY rowid", -1, &query, nullptr) == SQLITE_OK) {
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(query)) == SQLITE_ROW)
                log.jobs.push_back(sqlite3_column_int(query, 0));
            log.readable = step == SQLITE_DONE;
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return log;
}

// xdotool takes a regular expression: the title stands for itself.
std::string ExactTitle(const std::string& title)
{
    return "^" + std::regex_replace(title, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "$";
}

// A private copy of the installation with everything the program keeps beside it, and the program started
// from it.
class Site
{
public:
    explicit Site(const XvfbDisplay& display) : m_display(display)
    {
        tallywick::test::copyInstallation(m_install);
        fs::create_directories(m_dir.path() / "run");
        fs::permissions(m_dir.path() / "run", fs::perms::owner_all);
        // The diagnostic log is on in this installation.
        const fs::path setting = m_install / "Settings" / "Setting.ini";
        std::string text = tallywick::test::readFile(setting);
        const size_t at = text.find("OUTPUTLOG=0");
        if (at != std::string::npos)
            text.replace(at, 11, "OUTPUTLOG=1");
        tallywick::test::writeFile(setting, text);
        tallywick::platform::SystemInfo::SetInstallFolder(m_install.string());
    }
    ~Site() { tallywick::platform::SystemInfo::SetInstallFolder(""); }

    std::string Folder() const { return m_install.string(); }

    // The program's environment: everything it keeps lies in the test's folder.
    ChildProgram::Environment Environment() const
    {
        ChildProgram::Environment environment = {
            {"TALLYWICK_PRINTERS", m_dir.file("printers.ini")},
            {"TALLYWICK_HKCU", m_dir.file("hkcu.ini")},
            {"TALLYWICK_HKLM", m_dir.file("hklm.ini")},
            {"TALLYWICK_INSTALL_DIR", std::nullopt},
            {"ODBCINI", m_dir.file("odbc.ini")},
            {"ODBCSYSINI", std::nullopt}, // the program's own drivers of its installation
            {"XDG_STATE_HOME", m_dir.file("state")},
            {"XDG_CONFIG_HOME", m_dir.file("config")},
            {"XDG_CONFIG_DIRS", m_dir.file("xdg")},
            {"XDG_RUNTIME_DIR", m_dir.file("run")},
            {"TMPDIR", m_dir.path().string()},
            {"CUPS_SERVER", std::nullopt},
            {"SESSION_MANAGER", std::nullopt},
            // Every exchange with a printer goes to the program's output, so the test sees where it stands.
            {"TALLYWICK_LUMO_TRACE", "2"},
        };
        if (m_display.Running()) {
            environment["DISPLAY"] = m_display.Name();
            environment["QT_QPA_PLATFORM"] = "xcb";
        } else {
            environment["DISPLAY"] = std::nullopt;
            environment["QT_QPA_PLATFORM"] = "offscreen";
        }
        return environment;
    }

    std::unique_ptr<ChildProgram> Start(const std::string& outputName = "program.out",
                                        const ChildProgram::Environment& extra = {}) const
    {
        ChildProgram::Environment environment = Environment();
        for (const auto& [name, value] : extra)
            environment[name] = value;
        return std::make_unique<ChildProgram>(std::vector<std::string>{(m_install / "Tallywick").string()},
                                              environment, m_dir.file(outputName));
    }

    std::string File(const std::string& name) const { return m_dir.file(name); }

    // The settings done and the printer table written: queues of (name, driver, device), and the watched
    // ones.
    void SetUpPrinters(const std::vector<std::array<std::string, 3>>& queues,
                       const std::vector<std::string>& watched, int setup = 1) const
    {
        const std::string driver = (tallywick::test::binaryDir() / "driver").string();
        std::string table;
        for (const auto& [name, model, device] : queues)
            table += "[" + name + "]\nDriver=" + model + "\nDriverPath=" + driver +
                     "/orvan-lf.drv\nDataFile=" + driver + "/orvan-lf.ini\nDevice=" + device + "\n\n";
        tallywick::test::writeFile(m_dir.file("printers.ini"), table);
        // The machine-wide settings live in the installation (Settings/RegSetting.ini).
        CProfile settings(CProfile::Root::LocalMachine, CProfile::kProgramKey);
        settings.WriteInt("Setting", "Setup", setup);
        for (const std::string& name : watched)
            settings.WriteInt(name, "WatchSetting", 1);
    }

    // The lines of the diagnostic log (each without its CR LF).
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        const fs::path folder = m_dir.path() / "state" / "Tallywick";
        if (!fs::is_directory(folder))
            return lines;
        for (const auto& file : fs::directory_iterator(folder)) {
            const std::string text = tallywick::test::readFile(file.path());
            size_t start = 0;
            for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
                lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    // The job log the program made (the one file in Joblog/ besides the template), or "".
    std::string JobLogPath() const
    {
        for (const auto& file : fs::directory_iterator(m_install / "Joblog"))
            if (file.path().extension() == ".mdb" && file.path().filename() != "BASE.mdb")
                return file.path().string();
        return "";
    }

private:
    const XvfbDisplay& m_display;
    TempDir m_dir;
    fs::path m_install = m_dir.path() / "Tallywick";
};

int Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

class Program : public testing::Test
{
public:
    static void SetUpTestSuite() { s_display = std::make_unique<XvfbDisplay>("130 131 132 133 134"); }
    static void TearDownTestSuite() { s_display.reset(); }

protected:
    static inline std::unique_ptr<XvfbDisplay> s_display;
};

// The end of the desktop session (the session manager asks the program to save, with shutdown set, then to
// die) and the signals SIGTERM, SIGINT and SIGHUP each end the program while it collects: it ends promptly
// with code 0 after logging its end, what it collected is stored and readable, its locks are free (a new
// start runs and collects), and that start finds every job once.
TEST_F(Program, TheSessionsEndAndTerminationSignalsEndItInOrderAndKeepTheJobLog)
{
    const std::pair<int, const char*> endings[] = {
        {0, "the end of the session"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& [signal, name] : endings) {
        SCOPED_TRACE(name);
        const Site site(*s_display);
        // The toolkit speaks to a session manager only on a real display.
        std::optional<SessionManager> manager;
        ChildProgram::Environment session;
        if (!signal) {
            if (!s_display->Running()) {
                std::cout << name << ": not tried, it needs a display (" << s_display->WhyNot() << ")\n";
                continue;
            }
            manager.emplace();
            ASSERT_TRUE(manager->Running()) << manager->WhyNot();
            session = {{"SESSION_MANAGER", manager->Address()}, {"ICEAUTHORITY", site.File("iceauthority")}};
        }
        // Ten jobs, each answer 200 ms late: a collection takes seconds, so the signal comes in the middle.
        SimProcess printer({"--family", "Morvi", "--model", "Morvi 44", "--serial", "MV0440821", "--random",
                            "10", "--seed", "7", "--delay", "200", "--tcp", "127.0.0.1:0"});
        ASSERT_TRUE(printer.Ready()) << printer.Output();
        site.SetUpPrinters(
            {{"Morvi 44", "ORVAN Morvi 44", "socket://127.0.0.1:" + std::to_string(printer.First().tcpPort)}},
            {"Morvi 44"});

        auto program = site.Start("program.out", session);
        ASSERT_TRUE(program->Started());
        if (manager) {
            ASSERT_TRUE(WaitUntil([&] {
                return manager->RegisteredClients() == 1 && manager->SavesDone() == 1;
            })) << "the program did not join the session\n"
                << program->Output();
        }
        // The request for the third record went out (6A 69 01 00 n asks for record n): two have arrived.
        ASSERT_TRUE(WaitUntil([&] {
            return program->Output().find("send 5 bytes: 6A 69 01 00 02") != std::string::npos;
        })) << program->Output();
        ASSERT_TRUE(tallywick::app::CollectorLock::IsCollectorRunning(site.Folder()));
        if (manager) {
            manager->EndSession();
        } else {
            ASSERT_TRUE(program->Signal(signal));
        }
        const auto signalled = Clock::now();
        const std::optional<int> code = program->WaitExit(30000);
        ASSERT_TRUE(code.has_value()) << "still running 30 s after " << name;
        EXPECT_EQ(*code, 0) << program->Output();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
        std::cout << name << ": ended " << took.count() << " ms after it was asked to\n";
        // It did not finish the collection first: the last request it sent was not for the last record.
        EXPECT_EQ(program->Output().find("send 5 bytes: 6A 69 01 00 09"), std::string::npos);

        // The log: the start, then the end as its last line.
        const std::vector<std::string> lines = site.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Count(lines, "Tallywick Start."), 1);
        EXPECT_EQ(Count(lines, "Tallywick END."), 1);
        EXPECT_THAT(lines.back(), HasSubstr(",Tallywick,207"));
        EXPECT_THAT(lines.back(), HasSubstr("Tallywick END."));

        // What arrived before the stop is stored, and the log is sound.
        EXPECT_FALSE(tallywick::app::CollectorLock::IsCollectorRunning(site.Folder()));
        const std::string path = site.JobLogPath();
        ASSERT_FALSE(path.empty());
        const JobLog stopped = ReadJobLog(path);
        EXPECT_TRUE(stopped.readable);
        EXPECT_EQ(stopped.integrity, "ok");
        EXPECT_GE(stopped.jobs.size(), 2u);
        EXPECT_LT(stopped.jobs.size(), 10u);

        // A new start runs (the single-instance lock was given back), collects the rest, and loses nothing.
        auto again = site.Start("again.out");
        ASSERT_TRUE(WaitUntil([&] { return ReadJobLog(path).jobs.size() >= 10; }))
            << again->Output() << "\nrows: " << ReadJobLog(path).jobs.size();
        ASSERT_TRUE(again->Running());
        const JobLog complete = ReadJobLog(path);
        EXPECT_EQ(complete.integrity, "ok");
        const std::set<int> all(complete.jobs.begin(), complete.jobs.end());
        EXPECT_EQ(all.size(), complete.jobs.size()) << "a job stored twice";
        EXPECT_EQ(all.size(), 10u);
        for (int job : stopped.jobs)
            EXPECT_TRUE(all.count(job)) << "job " << job << " lost";
        ASSERT_TRUE(again->Signal(SIGTERM));
        EXPECT_EQ(again->WaitExit(30000), std::optional<int>(0));
        EXPECT_EQ(Count(site.LogLines(), "Tallywick END."), 2);
    }
}

// With one Tallywick running, a second start ends at once and the first shows its printer list again: on a
// desktop without a tray the printer list is what the user has of the program.
TEST_F(Program, ASecondStartShowsTheFirstOnesPrinterList)
{
    if (!s_display->Running())
        GTEST_SKIP() << s_display->WhyNot();
    const Site site(*s_display);
    // A supported queue that nobody serves, watched by nobody: the program runs without collecting.
    site.SetUpPrinters({{"Morvi_hall", "ORVAN Morvi 44", "socket://127.0.0.1:9"}}, {});
    const std::string title = ExactTitle(tallywick::app::TextCatalogue::GetText(10000));
    ASSERT_NE(title, "^$");

    auto first = site.Start();
    // Its start-up shows the printer list.
    ASSERT_TRUE(WaitUntil([&] { return s_display->VisibleWindows(title).size() == 1; })) << first->Output();
    const std::string list = s_display->VisibleWindows(title)[0];

    // The user closes it (Escape in the list): the program runs on, with no window to show.
    ASSERT_EQ(s_display->XDoTool({"windowfocus", "--sync", list}), 0);
    ASSERT_EQ(s_display->XDoTool({"key", "Escape"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return s_display->VisibleWindows(title).empty(); })) << first->Output();
    ASSERT_TRUE(first->Running());
    const size_t lines = site.LogLines().size();

    auto second = site.Start("second.out");
    EXPECT_EQ(second->WaitExit(30000), std::optional<int>(0)) << second->Output();
    EXPECT_TRUE(WaitUntil([&] { return s_display->VisibleWindows(title).size() == 1; }))
        << "the printer list did not come back\n"
        << first->Output();
    EXPECT_TRUE(first->Running());
    // The second start wrote nothing to the log.
    EXPECT_EQ(site.LogLines().size(), lines);

    // A third start while the list is up: still one printer list (a second one would be up within this
    // half second, as the first one came back within it).
    auto third = site.Start("third.out");
    EXPECT_EQ(third->WaitExit(30000), std::optional<int>(0)) << third->Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(s_display->VisibleWindows(title).size(), 1u);

    ASSERT_TRUE(first->Signal(SIGTERM));
    EXPECT_EQ(first->WaitExit(30000), std::optional<int>(0)) << first->Output();
    EXPECT_TRUE(WaitUntil([&] { return s_display->VisibleWindows(title).empty(); }));
}

// A checkpoint of the desktop session (the session manager asks the program to save its data while the
// session goes on) leaves it running and collecting.
TEST_F(Program, ASessionCheckpointLeavesItRunning)
{
    if (!s_display->Running())
        GTEST_SKIP() << s_display->WhyNot();
    const Site site(*s_display);
    SimProcess printer({"--family", "Morvi", "--model", "Morvi 44", "--serial", "MV0440821", "--random", "10",
                        "--seed", "7", "--delay", "100", "--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(printer.Ready()) << printer.Output();
    site.SetUpPrinters(
        {{"Morvi 44", "ORVAN Morvi 44", "socket://127.0.0.1:" + std::to_string(printer.First().tcpPort)}},
        {"Morvi 44"});
    SessionManager manager;
    ASSERT_TRUE(manager.Running()) << manager.WhyNot();
    auto program = site.Start(
        "program.out", {{"SESSION_MANAGER", manager.Address()}, {"ICEAUTHORITY", site.File("iceauthority")}});
    ASSERT_TRUE(WaitUntil([&] { return manager.RegisteredClients() == 1 && manager.SavesDone() == 1; }))
        << program->Output();

    manager.Checkpoint();
    ASSERT_TRUE(WaitUntil([&] { return manager.SavesDone() == 2; })) << program->Output();
    // An end would follow the save at once (it takes a third of a second after a signal).
    EXPECT_EQ(program->WaitExit(2000), std::nullopt);
    EXPECT_EQ(Count(site.LogLines(), "Tallywick END."), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadJobLog(site.JobLogPath()).jobs.size() == 10; }));

    manager.EndSession();
    EXPECT_EQ(program->WaitExit(30000), std::optional<int>(0)) << program->Output();
    EXPECT_EQ(Count(site.LogLines(), "Tallywick END."), 1);
}

// A signal while start-up waits for the user (the first start's watch settings, the box that says a
// watched printer is gone) ends the program as well: promptly, with code 0 and its end logged.
TEST_F(Program, ASignalDuringStartUpsDialogsEndsItInOrder)
{
    if (!s_display->Running())
        GTEST_SKIP() << s_display->WhyNot();
    struct Case {
        const char* what;
        int setup;
        std::vector<std::string> watched;
        int title; // catalogue number of the window's title
    };
    const Case cases[] = {{"first start's watch settings", 0, {}, 20000},
                          {"a watched printer is gone (90009)", 1, {"Gone"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Site site(*s_display);
        site.SetUpPrinters({{"Morvi_hall", "ORVAN Morvi 44", "socket://127.0.0.1:9"}}, c.watched, c.setup);
        const std::string title = ExactTitle(tallywick::app::TextCatalogue::GetText(c.title));
        auto program = site.Start();
        ASSERT_TRUE(WaitUntil([&] { return s_display->VisibleWindows(title).size() == 1; }))
            << program->Output();
        ASSERT_TRUE(program->Signal(SIGTERM));
        EXPECT_EQ(program->WaitExit(30000), std::optional<int>(0)) << program->Output();
        const std::vector<std::string> lines = site.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back(), HasSubstr("Tallywick END."));
        EXPECT_TRUE(s_display->VisibleWindows(title).empty());
    }
}

// SIGTERM while the job log viewer, opened from the printer list with Enter as a person would, loads a log of
// 60,000 rows: the program ends promptly with code 0 and its end logged, and the job log stays sound.
TEST_F(Program, SigtermWhileTheViewerLoadsALargeLogEndsItInOrder)
{
    if (!s_display->Running())
        GTEST_SKIP() << s_display->WhyNot();
    const Site site(*s_display);
    SimProcess printer({"--family", "Morvi", "--model", "Morvi 44", "--serial", "MV0440821", "--random", "10",
                        "--seed", "7", "--delay", "20", "--tcp", "127.0.0.1:0"});
    ASSERT_TRUE(printer.Ready()) << printer.Output();
    site.SetUpPrinters(
        {{"Morvi 44", "ORVAN Morvi 44", "socket://127.0.0.1:" + std::to_string(printer.First().tcpPort)}},
        {"Morvi 44"});
    // A first run makes the printer's job log as it collects; it ends once the ten jobs are stored.
    {
        auto first = site.Start("first.out");
        ASSERT_TRUE(WaitUntil([&] { return ReadJobLog(site.JobLogPath()).jobs.size() == 10; }))
            << first->Output();
        ASSERT_TRUE(first->Signal(SIGTERM));
        ASSERT_EQ(first->WaitExit(30000), std::optional<int>(0)) << first->Output();
    }
    // Then the log grows by 60,000 rows, put in straight through SQLite (the job number alone).
    const std::string path = site.JobLogPath();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* info = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA table_info(JobLog)", -1, &info, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(info), SQLITE_ROW);
        const std::string column = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        sqlite3_finalize(info);
        const std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                                "INSERT INTO JobLog([" + column + "]) SELECT 100000 + i FROM n";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    ASSERT_EQ(ReadJobLog(path).jobs.size(), 60010u);

    const std::string list = ExactTitle(tallywick::app::TextCatalogue::GetText(10000));
    std::string viewer = ExactTitle(tallywick::app::TextCatalogue::GetText(30000) + " - Morvi 44");
    viewer.pop_back(); // the title goes on with the serial number and the dates
    auto program = site.Start();
    ASSERT_TRUE(WaitUntil([&] { return s_display->VisibleWindows(list).size() == 1; })) << program->Output();
    ASSERT_EQ(s_display->XDoTool({"windowfocus", "--sync", s_display->VisibleWindows(list)[0]}), 0);
    ASSERT_EQ(s_display->XDoTool({"key", "Return"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return s_display->VisibleWindows(viewer).size() == 1; })) << program->Output();
    // At once: the viewer shows its window and starts reading the rows on a message it posts as it shows,
    // so the signal comes just before or during the load; from outside the test cannot tell which.
    ASSERT_TRUE(program->Signal(SIGTERM));
    EXPECT_EQ(program->WaitExit(30000), std::optional<int>(0)) << program->Output();
    const std::vector<std::string> lines = site.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.back(), HasSubstr("Tallywick END."));
    EXPECT_EQ(Count(lines, "Tallywick END."), 2); // the first run's and this one's
    const JobLog log = ReadJobLog(path);
    EXPECT_EQ(log.integrity, "ok");
    EXPECT_EQ(log.jobs.size(), 60010u);
    EXPECT_FALSE(tallywick::app::CollectorLock::IsCollectorRunning(site.Folder()));
}

} // namespace
