// Start-up and shutdown of the application object without windows: the command line, the start-up switch,
// the single instance and its wake-up, the log's start and end lines, the launch mode, the required files,
// and message boxes asked for on another thread. Each test has its own installation copy, runtime folder,
// temporary folder and hives.
#include "app/CProfile.h"
#include "app/CTallywickApp.h"
#include "app/CTallywickCLI.h"
#include "app/Installation.h"
#include "app/MessageBoxes.h"
#include "platform/messages/MessageQueue.h"
#include "platform/messages/MessageTarget.h"
#include "store/DatabaseErrors.h"

#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

using tallywick::app::CProfile;
using tallywick::app::CTallywickApp;
using tallywick::app::CTallywickCLI;
using tallywick::app::Installation;
using tallywick::app::MessageBoxes;
using tallywick::test::ScopedEnv;
using tallywick::test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;

namespace fs = std::filesystem;
namespace platform = tallywick::platform;

namespace
{

struct CliCase {
    std::vector<std::string> arguments;
    int startupSwitch;
    const char* fileName;
};

TEST(TallywickCLI, StartupSwitchAndFileName)
{
    const CliCase cases[] = {
        {{}, 0, ""},
        {{"/s"}, 1, ""},
        {{"/S"}, 1, ""},
        {{"-s"}, 1, ""},
        {{"-S"}, 1, ""},
        {{"s"}, 0, "s"},
        {{"/sx"}, 0, ""},
        {{"--s"}, 0, ""},
        {{"/"}, 0, ""},
        {{""}, 0, ""},
        {{"report.txt", "/s"}, 1, "report.txt"},
        {{"/x", "one", "two"}, 0, "one"},
    };
    for (const CliCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        CTallywickCLI cli;
        cli.ParseCommandLine(c.arguments);
        EXPECT_EQ(cli.GetStartupSwitch(), c.startupSwitch);
        EXPECT_EQ(cli.GetFileName(), c.fileName);
    }
}

// The application object with the window steps recorded.
class RecordingApp : public CTallywickApp
{
public:
    std::vector<std::string> steps;
    bool windowFails = false;
    std::function<void(const std::string&)> onStep;

protected:
    bool CreateMainWindow() override
    {
        Step("create window");
        return !windowFails;
    }
    void DestroyMainWindow() override { Step("destroy window"); }
    void ReleaseFonts() override { Step("release fonts"); }

private:
    void Step(const std::string& name)
    {
        steps.push_back(name);
        if (onStep)
            onStep(name);
    }
};

struct ShownMessage {
    int number;
    std::string title;
    std::string text;
    MessageBoxes::MessageStyle style;
    std::thread::id thread;
};

class Startup : public testing::Test
{
protected:
    Startup()
    {
        fs::create_directories(dir.path() / "run");
        fs::create_directories(dir.path() / "tmp");
        tallywick::test::copyInstallation(install);
        Installation::SetInstallFolder(install.string());
        // The log is on in this installation.
        const fs::path setting = install / "Settings" / "Setting.ini";
        std::string text = tallywick::test::readFile(setting);
        text.replace(text.find("OUTPUTLOG=0"), 11, "OUTPUTLOG=1");
        tallywick::test::writeFile(setting, text);
    }

    std::unique_ptr<RecordingApp> MakeApp()
    {
        auto app = std::make_unique<RecordingApp>();
        app->Messages().SetMessageHandler([this](int number, const std::string& title,
                                                 const std::string& text, MessageBoxes::MessageStyle style,
                                                 void*) {
            shown.push_back({number, title, text, style, std::this_thread::get_id()});
            return 1;
        });
        return app;
    }

    // The lines of this month's log (each without its CR LF); none when there is no log file.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        if (!fs::is_directory(dir.path() / "state" / "Tallywick"))
            return lines;
        for (const auto& file : fs::directory_iterator(dir.path() / "state" / "Tallywick")) {
            const std::string text = tallywick::test::readFile(file.path());
            size_t start = 0;
            for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
                lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    void WriteLaunchFile(const std::string& text)
    {
        tallywick::test::writeFile(install / "Settings" / "Setting_Launch.ini", text);
    }

    TempDir dir;
    fs::path install = dir.path() / "Tallywick";
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.file("run")};
    ScopedEnv temp{"TMPDIR", dir.file("tmp")};
    ScopedEnv state{"XDG_STATE_HOME", dir.file("state")}; // the diagnostic log's home
    ScopedEnv user{"TALLYWICK_HKCU", dir.file("hkcu.ini")};
    ScopedEnv machine{"TALLYWICK_HKLM", dir.file("hklm.ini")};
    ScopedEnv odbc{"ODBCSYSINI", std::nullopt};
    std::vector<ShownMessage> shown;
};

// A normal run: two start lines, the drivers of the installation, the window made, and at the end the
// window, the ignored states and the fonts released in that order before the end line.
TEST_F(Startup, NormalRunLogsStartAndEndInOrder)
{
    auto app = MakeApp();
    std::vector<std::string> linesAtStep;
    app->onStep = [&](const std::string& step) {
        if (step == "release fonts") {
            EXPECT_TRUE(app->GetIgnoredStates().empty());
        }
        linesAtStep.push_back(std::to_string(LogLines().size()));
    };
    ASSERT_TRUE(app->InitInstance({}));
    EXPECT_THAT(app->steps, ElementsAre("create window"));
    EXPECT_EQ(app->GetLaunchMode(), 0);
    EXPECT_THAT(app->GetIgnoredStates(), ElementsAre("23000"));
    ASSERT_NE(std::getenv("ODBCSYSINI"), nullptr);
    EXPECT_EQ(std::string(std::getenv("ODBCSYSINI")), (install / "odbc").string());
    EXPECT_TRUE(shown.empty());

    const auto started = LogLines();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0], "");
    EXPECT_THAT(started[1], HasSubstr(",Tallywick,122"));
    EXPECT_THAT(started[1], HasSubstr("Tallywick Start."));

    app->SetExitCode(3);
    EXPECT_EQ(app->ExitInstance(), 3);
    EXPECT_THAT(app->steps, ElementsAre("create window", "destroy window", "release fonts"));
    // The end line comes after both release steps.
    EXPECT_THAT(linesAtStep, ElementsAre("2", "2", "2"));
    const auto ended = LogLines();
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_THAT(ended[2], HasSubstr(",Tallywick,207"));
    EXPECT_THAT(ended[2], HasSubstr("Tallywick END."));
}

// An ODBCSYSINI already set is left alone.
TEST_F(Startup, KeepsAnOdbcFolderThatIsSet)
{
    ScopedEnv preset{"ODBCSYSINI", dir.file("mine")};
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({}));
    EXPECT_EQ(std::string(std::getenv("ODBCSYSINI")), dir.file("mine"));
}

TEST_F(Startup, LaunchModeFromTheLaunchFile)
{
    const std::pair<const char*, int> cases[] = {{"Ope=P\n", 1}, {"Ope=U\r\n", 2}, {"Ope=PU\n", 0},
                                                 {"Ope=p\n", 0}, {"Ope=\n", 0},    {nullptr, 0}};
    for (const auto& [text, mode] : cases) {
        SCOPED_TRACE(text ? text : "(no file)");
        if (text)
            WriteLaunchFile(text);
        else
            fs::remove(install / "Settings" / "Setting_Launch.ini");
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance({}));
        EXPECT_EQ(app->GetLaunchMode(), mode);
    }
}

// The start-up switch ends start-up unseen unless the machine settings enable starting at log-on.
TEST_F(Startup, StartupSwitchNeedsSetupAndStartUp)
{
    struct Case {
        const char* flag;
        int setup;
        int startUp;
        bool runs;
    } cases[] = {{"/s", 0, 0, false}, {"/S", 1, 0, false}, {"-s", 0, 1, false},
                 {"/s", 1, 1, true},  {"/S", 1, 1, true},  {"/x", 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flag) + " " + std::to_string(c.setup) + std::to_string(c.startUp));
        {
            CProfile settings(CProfile::Root::LocalMachine, CProfile::kProgramKey);
            ASSERT_EQ(settings.WriteInt("Setting", "Setup", c.setup), 0);
            ASSERT_EQ(settings.WriteInt("Setting", "StartUp", c.startUp), 0);
        }
        EXPECT_EQ(CTallywickApp::IsAutoStartEnabled(), c.setup && c.startUp);
        const size_t before = LogLines().size();
        auto app = MakeApp();
        EXPECT_EQ(app->InitInstance({c.flag}), c.runs);
        EXPECT_EQ(LogLines().size(), before + (c.runs ? 2 : 0));
        EXPECT_TRUE(shown.empty());
    }
}

// A missing catalogue font file ends start-up with the fixed English message after the two start lines.
TEST_F(Startup, MissingRequiredFileShowsTheFixedMessage)
{
    fs::remove(install / "Settings" / "L_Font.ini");
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance({}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].number, -1);
    EXPECT_EQ(shown[0].title, "Tallywick");
    EXPECT_EQ(shown[0].text, "The necessary file cannot be found. Install the program again.");
    EXPECT_EQ(shown[0].style, MessageBoxes::MessageStyle::OkError);
    EXPECT_TRUE(app->steps.empty());
    EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(Startup, WindowThatCannotBeCreated)
{
    auto app = MakeApp();
    app->windowFails = true;
    EXPECT_FALSE(app->InitInstance({}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "err - Create");
}

// A second start writes nothing, wakes the first (its main window gets 0x441) and ends; the first runs on.
TEST_F(Startup, SecondStartWakesTheFirst)
{
    struct Window : platform::MessageTarget {
        platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam, platform::LParam) override
        {
            received.push_back(id);
            return 0;
        }
        std::vector<std::uint32_t> received;
    } window;
    auto first = MakeApp();
    ASSERT_TRUE(first->InitInstance({}));
    first->SetMainWindowTarget(window.Id());
    const size_t lines = LogLines().size();

    auto second = MakeApp();
    EXPECT_FALSE(second->InitInstance({}));
    EXPECT_EQ(LogLines().size(), lines);
    EXPECT_TRUE(second->steps.empty());

    const auto queue = platform::MessageQueue::ForCurrentThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window.received.empty() && std::chrono::steady_clock::now() < deadline) {
        queue->WaitForMessage(std::chrono::milliseconds(20));
        queue->DispatchPending();
    }
    EXPECT_THAT(window.received, ElementsAre(0x441u));

    // Once the first has ended, a new start runs.
    first->ExitInstance();
    first.reset();
    second.reset();
    auto third = MakeApp();
    EXPECT_TRUE(third->InitInstance({}));
}

// The database error report asked for on a worker thread is shown on the thread that started the
// program, and the worker waits until it is closed.
TEST_F(Startup, DatabaseReportFromAWorkerIsShownOnTheUserInterfaceThread)
{
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance({}));
    tallywick::store::DatabaseErrors::Reset();
    tallywick::store::DatabaseErrors::Add();
    tallywick::store::DatabaseErrors::Add();

    std::atomic<int> reported{-1};
    std::thread worker([&] { reported = tallywick::store::DatabaseErrors::ReportDatabaseErrors(nullptr); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(reported.load(), -1); // waiting for the box
    EXPECT_TRUE(shown.empty());

    const auto queue = platform::MessageQueue::ForCurrentThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reported.load() == -1 && std::chrono::steady_clock::now() < deadline) {
        queue->WaitForMessage(std::chrono::milliseconds(20));
        queue->DispatchPending();
    }
    worker.join();
    EXPECT_EQ(reported.load(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].number, 90013);
    EXPECT_EQ(shown[0].thread, std::this_thread::get_id());
    EXPECT_EQ(tallywick::store::DatabaseErrors::Count(), 0);
}

} // namespace
