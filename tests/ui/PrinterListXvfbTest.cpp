// The printer list on a real X server (Xvfb): a real mouse click (xdotool) on the drawn check box ticks the
// printer and asks the main window for its viewer. With TALLYWICK_SCREENSHOT_DIR set, it also saves
// screenshots of the printer list and the watch settings there (in the installation's language).
//
// The X server is started on the first free display of TALLYWICK_TEST_DISPLAYS (default "93 96") with
// -terminate, so it ends with this test program. Without Xvfb or xdotool the tests are skipped.
#include "ui/CPrinterListDlg.h"
#include "ui/CPrinterSelectDlg.h"
#include "ui/CQuickList.h"
#include "ui/WindowMessages.h"

#include "PrinterWindowsFixture.h"

#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using tallywick::test::processEventsUntil;
using tallywick::ui::CPrinterListDlg;
using tallywick::ui::CPrinterSelectDlg;
using tallywick::ui::CQuickList;
namespace Messages = tallywick::ui::WindowMessages;

bool OnPath(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Starts Xvfb on display and waits until it listens; false when it could not (the display is taken).
bool StartXvfb(const std::string& display)
{
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    const std::string fd = std::to_string(ready[1]);
    const char* argv[] = {"Xvfb", display.c_str(), "-displayfd", fd.c_str(),    "-terminate", "-nolisten",
                          "tcp",  "-screen",       "0",          "1280x800x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, ready[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    std::string answer;
    if (spawned == 0) {
        char buffer[32];
        pollfd wait{ready[0], POLLIN, 0};
        // The server writes its display number once it listens; end of file means it gave up.
        while (answer.find('\n') == std::string::npos && poll(&wait, 1, 20000) > 0) {
            const ssize_t got = read(ready[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<size_t>(got));
        }
    }
    close(ready[0]);
    if (answer.find('\n') == std::string::npos) {
        if (pid > 0)
            waitpid(pid, nullptr, WNOHANG);
        return false;
    }
    return true;
}

class PrinterListOnX : public tallywick::test::PrinterWindowsTest
{
public:
    // Runs before the fixture makes the test program's QApplication, which then connects to the server.
    static void SetUpTestSuite()
    {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) {
            s_skip = "Xvfb or xdotool is not installed";
            return;
        }
        const char* listed = std::getenv("TALLYWICK_TEST_DISPLAYS");
        std::istringstream displays(listed && *listed ? listed : "93 96");
        std::string number;
        while (displays >> number) {
            if (StartXvfb(":" + number)) {
                setenv("DISPLAY", (":" + number).c_str(), 1);
                setenv("QT_QPA_PLATFORM", "xcb", 1);
                return;
            }
        }
        s_skip = "no free display for Xvfb";
    }

protected:
    void SetUp() override
    {
        if (!s_skip.empty())
            GTEST_SKIP() << s_skip;
        PrinterWindowsTest::SetUp();
        WritePrinters({{"Printer A", "ORVAN Morvi 44"},
                       {"Printer AB", "ORVAN Lusen 24"},
                       {"Plotter", "ORVAN Pirra 36"},
                       {"Proof 1100", "ORVAN Kavra 1100"}});
        for (const char* name : {"Printer A", "Printer AB", "Plotter"})
            ASSERT_TRUE(main->AddEntry(name));
    }

    static bool Exposed(QWidget& window)
    {
        return processEventsUntil(
            [&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    }

    static int Run(const std::string& command) { return std::system(command.c_str()); }

    static inline std::string s_skip;
};

TEST_F(PrinterListOnX, ARealClickOnTheDrawnBoxOpensTheViewer)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    CPrinterListDlg dialog;
    main->printerList = dialog.Id();
    dialog.move(100, 80);
    dialog.show();
    ASSERT_TRUE(Exposed(dialog));
    CQuickList* list = dialog.GetList();
    const QModelIndex cell = list->model()->index(2, 0);
    const QPoint box = list->CheckBoxRect(list->visualRect(cell), list->RequestItem(2, 0, false)).center();

    // Beside the box, on the printer's name: nothing is asked of the main window.
    const QPoint name = list->viewport()->mapToGlobal(list->visualRect(list->model()->index(2, 1)).center());
    ASSERT_EQ(
        Run("xdotool mousemove " + std::to_string(name.x()) + " " + std::to_string(name.y()) + " click 1"),
        0);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(main->TakePosted().empty());

    const QPoint at = list->viewport()->mapToGlobal(box);
    ASSERT_EQ(Run("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1"),
              0);
    std::vector<tallywick::test::StandInMainWindow::Posted> posted;
    ASSERT_TRUE(processEventsUntil([&] {
        for (auto& message : main->TakePosted())
            posted.push_back(message);
        return !posted.empty();
    }));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, Messages::kOpenViewer);
    EXPECT_EQ(posted[0].name, "Plotter");
    EXPECT_EQ(dialog.GetOpenFlag(2), 1);
    EXPECT_TRUE(processEventsUntil([&] { return !dialog.IsClickPending(); }));

    // F10 opens the menu.
    ASSERT_EQ(Run("xdotool key F10"), 0);
    EXPECT_TRUE(processEventsUntil([&] { return dialog.GetFileMenu()->isVisible(); }));
    ASSERT_EQ(Run("xdotool key Escape"), 0);
    EXPECT_TRUE(processEventsUntil([&] { return !dialog.GetFileMenu()->isVisible(); }));
    dialog.reject();
}

// Screenshots on request only: the suite starts a server only when they are asked for, because a server that
// no client ever joins would not end by itself.
class PrinterWindowScreenshots : public PrinterListOnX
{
public:
    static void SetUpTestSuite()
    {
        const char* folder = std::getenv("TALLYWICK_SCREENSHOT_DIR");
        if (!folder || !*folder || !OnPath("import")) {
            s_skip = "set TALLYWICK_SCREENSHOT_DIR (and install imagemagick) for screenshots";
            return;
        }
        PrinterListOnX::SetUpTestSuite();
    }
};

TEST_F(PrinterWindowScreenshots, BothWindows)
{
    const char* folder = std::getenv("TALLYWICK_SCREENSHOT_DIR");
    std::filesystem::create_directories(folder);
    const auto shoot = [&](QWidget& window, const std::string& file) {
        processEventsUntil([] { return false; }, std::chrono::milliseconds(500));
        const std::string path = (std::filesystem::path(folder) / file).string();
        EXPECT_EQ(Run("import -window " + std::to_string(window.winId()) + " " + path), 0);
    };

    main->openViewers = {"Printer AB"};
    CPrinterListDlg list;
    main->printerList = list.Id();
    list.show();
    ASSERT_TRUE(Exposed(list));
    list.GetList()->selectRow(1);
    shoot(list, "printer-list.png");
    list.reject();

    RegisterStatusMonitorDriver("ORVAN Morvi 44");
    RegisterStatusMonitorDriver("ORVAN Pirra 36");
    CPrinterSelectDlg select;
    select.GetList()->item(0)->setCheckState(Qt::Checked);
    select.GetList()->item(2)->setCheckState(Qt::Checked);
    select.show();
    ASSERT_TRUE(Exposed(select));
    shoot(select, "printer-select.png");
    select.done(0);
}

} // namespace
