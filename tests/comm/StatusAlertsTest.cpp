// The printers' status records and their state file, the alert rules with their rate limit on a clock the
// test sets, and the alert command run with an argument list (a script that records its arguments).
#include "RecordingAlertSink.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include "comm/AlertCommand.h"
#include "comm/AlertEngine.h"
#include "comm/AlertSettings.h"
#include "comm/PrinterStatusBoard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace tallywick::test
{

namespace
{

using comm::Alert;
using comm::PrinterStatus;
using comm::PrinterStatusBoard;
using Change = PrinterStatusBoard::Change;
using State = PrinterStatus::State;

// 2026-03-02 12:00 UTC: far from midnight in any zone the tests run in.
constexpr std::int64_t kNoon = 1772452800;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A board and the alert rules listening to it, on one clock the test moves.
class AlertsTest : public testing::Test
{
protected:
    AlertsTest()
    {
        board.SetClock([this] { return now; });
        engine.SetClock([this] { return now; });
        comm::AlertSettings settings;
        settings.notAnsweringSeconds = 600;
        settings.intervalSeconds = 3600;
        engine.SetSettings(settings);
        engine.AddSink(sink);
        board.SetListener(
            [this](const PrinterStatus& status, Change change) { engine.Observe(status, change); });
        board.SetPrinters({"P1", "P2"});
    }

    std::int64_t now = kNoon;
    PrinterStatusBoard board;
    comm::AlertEngine engine;
    std::shared_ptr<RecordingAlertSink> sink = std::make_shared<RecordingAlertSink>();
};

} // namespace

// The state follows the status code: 0 idle, 1 printing, the rest errors; not answering keeps since when.
TEST_F(AlertsTest, TheRecordFollowsTheStatusCodesAndTheSilence)
{
    const struct {
        int code;
        State state;
    } cases[] = {{0, State::Idle}, {1, State::Printing}, {2, State::Error}, {200, State::Error}};
    for (const auto& c : cases) {
        board.Answered("P1", c.code);
        EXPECT_EQ(board.Get("P1")->state, c.state) << c.code;
        EXPECT_EQ(board.Get("P1")->statusCode, c.code);
    }
    board.NotAnswering("P1");
    now += 30;
    board.NotAnswering("P1");
    EXPECT_EQ(board.Get("P1")->state, State::NotAnswering);
    EXPECT_EQ(board.Get("P1")->notAnsweringSince, kNoon);
    board.Answered("P1", 0);
    EXPECT_EQ(board.Get("P1")->notAnsweringSince, 0);
    EXPECT_EQ(comm::StateText(*board.Get("P1")), "Idle");
    EXPECT_EQ(comm::ErrorText(2), "Error (code 2)"); // no catalogue in this test: the fallback
    EXPECT_FALSE(board.Get("P3").has_value());
}

// Jobs and missed jobs add up over the day's collections and start again the next day.
TEST_F(AlertsTest, TheDaysCountsStartAgainOnTheNextDay)
{
    board.Collected("P1", 4, 0);
    board.Collected("P1", 3, 2);
    EXPECT_EQ(board.Get("P1")->jobsToday, 7);
    EXPECT_EQ(board.Get("P1")->missedToday, 2);
    EXPECT_EQ(board.Get("P1")->lastCollection, kNoon);
    now += 24 * 3600;
    EXPECT_EQ(board.Get("P1")->jobsToday, 0); // shown as 0 before any collection of the new day
    board.Collected("P1", 1, 0);
    EXPECT_EQ(board.Get("P1")->jobsToday, 1);
    EXPECT_EQ(board.Get("P1")->missedToday, 0);
}

// An error is told once, not again while it lasts, and its end once; a new error within the interval is
// held back and told when the interval has passed, if it still holds.
TEST_F(AlertsTest, AnErrorIsToldOncePerIntervalAndItsEndOnce)
{
    board.Answered("P1", 3);
    EXPECT_THAT(sink->Take(), ElementsAre("error P1"));
    for (int i = 0; i < 5; ++i) {
        now += 300;
        board.Answered("P1", 3);
    }
    EXPECT_THAT(sink->Take(), ElementsAre());
    board.Answered("P1", 0);
    board.Answered("P1", 0);
    EXPECT_THAT(sink->Take(), ElementsAre("error-ended P1"));
    now += 60; // 1,560 s after the first alert
    board.Answered("P1", 4);
    board.Answered("P1", 0);
    board.Answered("P1", 4);
    EXPECT_THAT(sink->Take(), ElementsAre()) << "within the interval";
    now = kNoon + 3600;
    board.Answered("P1", 4);
    EXPECT_THAT(sink->Take(), ElementsAre("error P1"));
    // The other printer has its own limit.
    board.Answered("P2", 5);
    EXPECT_THAT(sink->Take(), ElementsAre("error P2"));
}

// Not answering is told once the set time has passed (a Tick sees the time pass without a new failure), and
// the answer that ends it once.
TEST_F(AlertsTest, NotAnsweringIsToldAfterTheSetTimeAndTheAnswerOnce)
{
    board.NotAnswering("P1");
    now += 599;
    board.Tick();
    EXPECT_THAT(sink->Take(), ElementsAre());
    now += 1;
    board.Tick();
    board.Tick();
    EXPECT_THAT(sink->Take(), ElementsAre("not-answering P1"));
    board.Answered("P1", 0);
    board.Answered("P1", 1);
    EXPECT_THAT(sink->Take(), ElementsAre("not-answering-ended P1"));
    // A short silence that ends before the set time tells nothing.
    board.NotAnswering("P1");
    now += 60;
    board.Tick();
    board.Answered("P1", 0);
    EXPECT_THAT(sink->Take(), ElementsAre());
}

// Jobs lost are told at the collection that found them, and the next collection without loss ends it.
TEST_F(AlertsTest, JobsLostAreToldWithTheirEnd)
{
    board.Collected("P1", 10, 3);
    board.Collected("P1", 10, 2);
    EXPECT_THAT(sink->Take(), ElementsAre("jobs-lost P1"));
    board.Collected("P1", 2, 0);
    EXPECT_THAT(sink->Take(), ElementsAre("jobs-lost-ended P1"));
}

// Each kind can be switched off; one switched off tells neither its start nor its end.
TEST_F(AlertsTest, AKindSwitchedOffTellsNothing)
{
    TempDir dir;
    std::ofstream(dir.file("Setting.ini")) << "[Alerts]\nAlertOnError=0\nNotAnsweringMinutes=1\n"
                                              "AlertIntervalMinutes=abc\nAlertCommand=/bin/true\n";
    const comm::AlertSettings settings = comm::AlertSettings::Read(dir.file("Setting.ini"));
    EXPECT_FALSE(settings.IsOn(Alert::Kind::Error));
    EXPECT_TRUE(settings.IsOn(Alert::Kind::NotAnswering));
    EXPECT_EQ(settings.notAnsweringSeconds, 60);
    EXPECT_EQ(settings.intervalSeconds, comm::AlertSettings::kDefaultIntervalMinutes * 60);
    EXPECT_EQ(settings.command, "/bin/true");
    engine.SetSettings(settings);
    board.Answered("P1", 7);
    board.Answered("P1", 0);
    board.NotAnswering("P1");
    now += 60;
    board.Tick();
    EXPECT_THAT(sink->Take(), ElementsAre("not-answering P1"));
}

// The state file holds every field, names with tabs, line breaks and "%" read back; it is written 0664
// whatever the creation mask, and a link planted at its name is replaced, never written through, and never
// read.
TEST_F(AlertsTest, TheStateFileReadsBackAndIsNeverWrittenThroughALink)
{
    TempDir dir;
    const std::string path = dir.file(PrinterStatusBoard::kFileName);
    board.SetPrinters({"Tab\there", "Line\nbreak 100%", "P1"});
    board.Answered("Tab\there", 5);
    board.NotAnswering("Line\nbreak 100%");
    board.Collected("P1", 6, 1);
    board.SetFile(path);
    const std::string target = dir.file("elsewhere");
    std::ofstream(target) << "keep";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    std::vector<PrinterStatus> read;
    std::string why;
    EXPECT_FALSE(PrinterStatusBoard::ReadFile(path, &read, &why));
    const mode_t old = ::umask(077);
    EXPECT_TRUE(board.Save());
    ::umask(old);
    EXPECT_EQ(ReadAll(target), "keep");
    struct stat st {
    };
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ASSERT_TRUE(PrinterStatusBoard::ReadFile(path, &read, &why)) << why;
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].printer, "Tab\there");
    EXPECT_EQ(read[0].state, State::Error);
    EXPECT_EQ(read[0].statusCode, 5);
    EXPECT_EQ(read[1].printer, "Line\nbreak 100%");
    EXPECT_EQ(read[1].notAnsweringSince, kNoon);
    EXPECT_EQ(read[2].jobsToday, 6);
    EXPECT_EQ(read[2].missedToday, 1);
    EXPECT_EQ(read[2].lastCollection, kNoon);

    // A later run takes the day's counts back; a missing file is no error.
    PrinterStatusBoard later;
    later.SetClock([this] { return now; });
    later.SetPrinters({"P1"});
    later.SetFile(path);
    later.LoadFile();
    EXPECT_EQ(later.Get("P1")->jobsToday, 6);
    EXPECT_EQ(later.Get("P1")->state, State::Unknown);
    EXPECT_TRUE(PrinterStatusBoard::ReadFile(dir.file("none"), &read, &why));
}

// A program that is not the collector shows the collector's state file: read when it changed and only then,
// emptied when it goes, never through a link.
TEST_F(AlertsTest, AFollowerShowsTheCollectorsStateFileAsItChanges)
{
    TempDir dir;
    const std::string path = dir.file(PrinterStatusBoard::kFileName);
    PrinterStatusBoard follower;
    follower.SetClock([this] { return now; });
    EXPECT_FALSE(follower.Follow(path)); // nothing there, nothing shown
    EXPECT_TRUE(follower.Snapshot().empty());

    board.SetFile(path);
    board.Answered("P1", 1);
    board.Collected("P1", 4, 1);
    ASSERT_TRUE(board.Save());
    EXPECT_TRUE(follower.Follow(path));
    const std::uint64_t version = follower.Version();
    ASSERT_EQ(follower.Snapshot().size(), 2u);
    EXPECT_EQ(follower.Get("P1")->state, State::Printing);
    EXPECT_EQ(follower.Get("P1")->jobsToday, 4);
    EXPECT_EQ(follower.Get("P2")->state, State::Unknown);
    EXPECT_FALSE(follower.Follow(path)); // unchanged: not read again
    EXPECT_EQ(follower.Version(), version);

    board.NotAnswering("P2");
    board.Collected("P1", 3, 0);
    ASSERT_TRUE(board.Save());
    EXPECT_TRUE(follower.Follow(path));
    EXPECT_GT(follower.Version(), version);
    EXPECT_EQ(follower.Get("P1")->jobsToday, 7);
    EXPECT_EQ(follower.Get("P2")->state, State::NotAnswering);

    // A link planted at its place is not followed, and shows nothing; nor does a file that went.
    const std::string other = dir.file("other");
    ASSERT_EQ(::rename(path.c_str(), other.c_str()), 0);
    ASSERT_EQ(::symlink(other.c_str(), path.c_str()), 0);
    EXPECT_TRUE(follower.Follow(path));
    EXPECT_TRUE(follower.Snapshot().empty());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    EXPECT_TRUE(follower.Follow(path));
    EXPECT_EQ(follower.Snapshot().size(), 2u);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_TRUE(follower.Follow(path));
    EXPECT_TRUE(follower.Snapshot().empty());
}

// Tick writes the file only when something changed.
TEST_F(AlertsTest, TickWritesTheFileOnlyAfterAChange)
{
    TempDir dir;
    const std::string path = dir.file(PrinterStatusBoard::kFileName);
    board.SetFile(path);
    board.Tick();
    EXPECT_THAT(ReadAll(path), HasSubstr("P1\t0"));
    std::remove(path.c_str());
    now += 5;
    board.Tick();
    EXPECT_FALSE(std::ifstream(path).good());
    board.Answered("P2", 1);
    now += 1;
    board.Tick();
    EXPECT_THAT(ReadAll(path), HasSubstr("P2\t2\t1\t"));
}

class AlertCommandTest : public testing::Test
{
protected:
    AlertCommandTest()
    {
        std::ofstream(script) << "#!/bin/sh\n"
                                 "printf '%s|' \"$#\" \"$1\" \"$2\" \"$3\" >> \"$ALERT_RECORD\"\n"
                                 "echo >> \"$ALERT_RECORD\"\n"
                                 "echo said on stdout\n"
                                 "exit \"${ALERT_EXIT:-0}\"\n";
        ::chmod(script.c_str(), 0755);
        std::ofstream(hanging) << "#!/bin/sh\necho started >> \"$ALERT_RECORD\"\nexec sleep 30\n";
        ::chmod(hanging.c_str(), 0755);
    }

    void Collect(comm::AlertCommand& command)
    {
        command.SetLogger([this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            lines += line + "\n";
        });
    }
    std::string Lines()
    {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }

    TempDir dir;
    std::string script = dir.file("record-alert");
    std::string hanging = dir.file("hang");
    std::string record = dir.file("record.txt");
    ScopedEnv recordEnv{"ALERT_RECORD", record};
    std::mutex lock;
    std::string lines;
};

// The arguments reach the program as they are, a text a shell would run included; its output and its end
// go to the log.
TEST_F(AlertCommandTest, RunsTheProgramWithThePrinterTheKindAndTheTextAsArguments)
{
    const std::string marker = dir.file("ran-in-a-shell");
    comm::AlertCommand command(script);
    Collect(command);
    command.Deliver(
        {"Plotter 'A' $(touch " + marker + ")", Alert::Kind::Error, false, "Plotter: error; `x`"});
    command.Deliver({"P2", Alert::Kind::NotAnswering, true, "P2: answering again"});
    ASSERT_TRUE(command.WaitIdle(20000));
    EXPECT_EQ(ReadAll(record), "3|Plotter 'A' $(touch " + marker +
                                   ")|error|Plotter: error; `x`|\n"
                                   "3|P2|not-answering-ended|P2: answering again|\n");
    EXPECT_FALSE(std::ifstream(marker).good());
    EXPECT_THAT(Lines(), HasSubstr(": said on stdout"));
    EXPECT_THAT(Lines(), HasSubstr("(error Plotter 'A'"));
    EXPECT_THAT(Lines(), HasSubstr("ended with exit status 0"));
    EXPECT_EQ(command.Finished(), 2);
}

// A failing command and one that cannot start are logged; neither stops the next alert.
TEST_F(AlertCommandTest, FailuresAreLogged)
{
    {
        ScopedEnv fail("ALERT_EXIT", "3");
        comm::AlertCommand command(script);
        Collect(command);
        command.Deliver({"P", Alert::Kind::JobsLost, false, "lost"});
        ASSERT_TRUE(command.WaitIdle(20000));
    }
    EXPECT_THAT(Lines(), HasSubstr("ended with exit status 3: failed"));
    comm::AlertCommand missing(dir.file("no-such-program"));
    Collect(missing);
    missing.Deliver({"P", Alert::Kind::JobsLost, false, "lost"});
    ASSERT_TRUE(missing.WaitIdle(20000));
    EXPECT_THAT(Lines(), HasSubstr("cannot be started"));
}

// A command that runs past its time is ended; one running while the collector stops is ended at once.
TEST_F(AlertCommandTest, ACommandThatHangsIsEnded)
{
    {
        comm::AlertCommand command(hanging, 200);
        Collect(command);
        command.Deliver({"P", Alert::Kind::Error, false, "e"});
        ASSERT_TRUE(command.WaitIdle(20000));
        EXPECT_THAT(Lines(), HasSubstr("ran longer than"));
    }
    std::remove(record.c_str());
    auto stopping = std::chrono::steady_clock::now();
    {
        comm::AlertCommand command(hanging);
        Collect(command);
        command.Deliver({"P", Alert::Kind::Error, false, "e"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadAll(record).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(ReadAll(record).empty()) << "the command started";
        stopping = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
    EXPECT_THAT(Lines(), HasSubstr("ended as the collector stops"));
}

} // namespace tallywick::test
