// The main window headless: the first start, a watched printer gone, no supported printer, Setting while a
// viewer is open, Exit while the printer list runs, the tray menu's grayed entries, status notices, and a
// box of the worker given up by a stop. Printers are queues of the printer table on ports where nothing
// answers; the real plug-ins load from an installation copy.
#include "app/Installation.h"
#include "ui/CAbout.h"
#include "ui/CJobLogDlg.h"
#include "ui/CPriceListDlg.h"
#include "ui/CPrinterListDlg.h"
#include "ui/CPrinterSelectDlg.h"
#include "ui/CTallywickDlg.h"
#include "ui/CTotalsDlg.h"
#include "ui/CTrayIcon.h"
#include "ui/DialogControls.h"
#include "ui/MenuCommands.h"
#include "ui/MessageBox.h"

#include "app/CollectorLock.h"
#include "app/CProfile.h"
#include "comm/PrinterStatusBoard.h"
#include "comm/StatusNotice.h"
#include "platform/messages/MessageTarget.h"
#include "platform/registry/Registry.h"
#include "store/DatabaseErrors.h"

#include "TestFiles.h"
#include "UiTestFixture.h"

#include <gmock/gmock.h>

#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using tallywick::app::CProfile;
using tallywick::ui::CJobLogDlg;
using tallywick::ui::CPrinterListDlg;
using tallywick::ui::CPrinterSelectDlg;
using tallywick::ui::CTallywickDlg;
using tallywick::ui::CTrayIcon;
using tallywick::ui::DialogControls;
using tallywick::ui::MenuCommands;
using tallywick::ui::MessageBox;
using tallywick::test::WhenModal;
using testing::ElementsAre;

namespace
{

class MainWindow : public tallywick::test::UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        // The plug-ins and the template database too.
        tallywick::test::copyInstallation(Installation());
        CTrayIcon::SetTrayAvailableForTests(true);
        WritePrinters({{"Kavra", "ORVAN Kavra 640"}, {"Lusen", "ORVAN Lusen 24"}, {"Office", "Laser 9"}});
        // The status monitor knows the supported drivers, as the installation registers them.
        for (const char* driver : {"ORVAN Kavra 640", "ORVAN Lusen 24"})
            tallywick::platform::Registry::CreateKey(tallywick::platform::Registry::Hive::LocalMachine,
                                                     std::string("Software\\ORVAN\\Wenra\\Driver\\") + driver);
    }
    void TearDown() override
    {
        m_window.reset();
        CTrayIcon::SetTrayAvailableForTests(std::nullopt);
        UiTestFixture::TearDown();
    }

    void WritePrinters(const std::vector<std::pair<std::string, std::string>>& queues)
    {
        std::string table;
        for (const auto& [name, driver] : queues)
            table += "[" + name + "]\nDriver=" + driver + "\nDevice=socket://127.0.0.1:1\n\n";
        tallywick::test::writeFile(Dir().file("printers.ini"), table);
    }
    void SetUpDone(std::initializer_list<const char*> watched)
    {
        CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
        machine.WriteInt("Setting", "Setup", 1);
        for (const char* name : watched)
            machine.WriteInt(name, "WatchSetting", 1);
    }
    CTallywickDlg& Window()
    {
        if (!m_window) {
            m_window = std::make_unique<CTallywickDlg>();
            m_window->SetQuitAction([this] { ++m_quits; });
        }
        return *m_window;
    }
    // Create, then close the printer list that the start-up posts.
    void CreateAndDismissList()
    {
        ASSERT_TRUE(Window().Create());
        bool shown = false;
        WhenModal<CPrinterListDlg>([&](CPrinterListDlg& list) {
            shown = true;
            list.reject();
        });
        ASSERT_TRUE(tallywick::test::processEventsUntil([&] { return shown && !Window().GetPrinterList(); }));
        TakeMessageNumbers();
    }

    std::unique_ptr<CTallywickDlg> m_window;
    int m_quits = 0;
};

TEST_F(MainWindow, FirstStartExitEndsTheProgram)
{
    bool trayDuringSelection = true;
    WhenModal<CPrinterSelectDlg>([&](CPrinterSelectDlg& dialog) {
        trayDuringSelection = Window().GetTrayIcon()->IsShown();
        DialogControls::Find<QPushButton>(&dialog, CPrinterSelectDlg::kExit)->click();
    });
    EXPECT_FALSE(Window().Create());
    EXPECT_FALSE(trayDuringSelection);
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90010)); // quit without finishing the setup? OK
    EXPECT_TRUE(Window().IsExiting());
    EXPECT_EQ(m_quits, 1);
    EXPECT_FALSE(Window().GetTrayIcon()->IsShown());
    EXPECT_FALSE(Window().GetMonitor().IsRunning());
}

TEST_F(MainWindow, FirstStartOkStartsMonitoringAndShowsThePrinterList)
{
    std::vector<std::string> listed;
    WhenModal<CPrinterSelectDlg>([&](CPrinterSelectDlg& dialog) {
        auto* list = DialogControls::Find<QListWidget>(&dialog, CPrinterSelectDlg::kPrinterList);
        for (int i = 0; i < list->count(); ++i)
            listed.push_back(list->item(i)->text().toStdString());
        list->item(1)->setCheckState(Qt::Checked); // Lusen
        DialogControls::Find<QPushButton>(&dialog, CPrinterSelectDlg::kOk)->click();
    });
    ASSERT_TRUE(Window().Create());
    EXPECT_THAT(listed, ElementsAre("Kavra", "Lusen")); // the office printer is no supported model
    EXPECT_EQ(Window().GetSetupFlag(), 1);
    EXPECT_TRUE(Window().GetMonitor().IsRunning());
    EXPECT_EQ(Window().GetPrinterEntries().GetCount(), 1u);
    EXPECT_NE(Window().GetPrinterEntries().Find("Lusen"), nullptr);
    EXPECT_TRUE(Window().GetTrayIcon()->IsShown());
    EXPECT_EQ(
        CProfile(CProfile::Root::LocalMachine, CProfile::kProgramKey).ReadInt("Lusen", "WatchSetting", 0), 1);

    // The printer list comes up from the message posted at the end of the start-up.
    bool listShown = false;
    WhenModal<CPrinterListDlg>([&](CPrinterListDlg& list) {
        listShown = list.GetNames().size() == 1;
        list.reject();
    });
    EXPECT_TRUE(tallywick::test::processEventsUntil([&] { return listShown && !Window().GetPrinterList(); }));
    EXPECT_EQ(m_quits, 0);
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
    EXPECT_EQ(m_quits, 1);
    EXPECT_FALSE(Window().GetMonitor().IsRunning());
}

TEST_F(MainWindow, WatchedPrinterGoneAndNoSupportedPrinter)
{
    SetUpDone({"Lusen", "Gone"});
    bool selectionShown = false;
    WhenModal<CPrinterSelectDlg>([&](CPrinterSelectDlg& dialog) {
        selectionShown = true;
        dialog.reject(); // set up before: closes as OK without saving
    });
    ASSERT_TRUE(Window().Create());
    EXPECT_TRUE(selectionShown);
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90009));
    EXPECT_TRUE(Window().GetMonitor().IsRunning());
    m_window->ShutDown(CTallywickDlg::kShutDownFromMenu);
    m_window.reset();

    WritePrinters({{"Office", "Laser 9"}});
    m_quits = 0;
    EXPECT_FALSE(Window().Create());
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90002));
    EXPECT_EQ(m_quits, 1);
}

TEST_F(MainWindow, UnreadablePrinterTableEndsTheProgram)
{
    SetUpDone({"Lusen"});
    // A table that exists but cannot be read as one: 90000 at start-up.
    fs::remove(Dir().file("printers.ini"));
    fs::create_directories(Dir().file("printers.ini"));
    EXPECT_FALSE(Window().Create());
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90002));
}

TEST_F(MainWindow, SettingWhileAViewerIsOpenIsRefused)
{
    SetUpDone({"Lusen"});
    CreateAndDismissList();
    Window().OpenViewer("Lusen");
    ASSERT_EQ(Window().GetViewerCount(), 1);
    TakeMessageNumbers();
    Window().HandleMessage(0x430, 0, 0);
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90011));
    EXPECT_TRUE(Window().GetMonitor().IsRunning());
    EXPECT_EQ(Window().GetSelectionDialog(), nullptr);

    // The viewer's own close request closes it.
    Window().FindViewer("Lusen")->reject();
    EXPECT_TRUE(tallywick::test::processEventsUntil([&] { return Window().GetViewerCount() == 0; }));
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
}

TEST_F(MainWindow, ExitWhileThePrinterListRuns)
{
    SetUpDone({"Lusen"});
    CreateAndDismissList();
    std::vector<std::string> order;
    Window().SetMenuChooser([&](QMenu& menu) {
        EXPECT_TRUE(MenuCommands::Find(&menu, CTallywickDlg::kExitCommand)->isEnabled());
        EXPECT_EQ(MenuCommands::Find(&menu, CTallywickDlg::kExitCommand)->text(), "Exit");
        return CTallywickDlg::kExitCommand;
    });
    Window().SetQuitAction([&] { order.push_back(Window().GetPrinterList() ? "quit, list open" : "quit"); });
    WhenModal<CPrinterListDlg>([&](CPrinterListDlg&) {
        order.push_back("list");
        Window().HandleMessage(0x401, 0, 0x205); // right button on the tray icon
        order.push_back("menu done");
    });
    Window().ShowPrinterList(); // runs until the list closed
    EXPECT_THAT(order, ElementsAre("list", "menu done", "quit"));
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90004));
    EXPECT_FALSE(Window().GetMonitor().IsRunning());
    EXPECT_EQ(Window().GetPrinterEntries().GetCount(), 0u);
}

TEST_F(MainWindow, TrayMenuGraysAndRefuses)
{
    SetUpDone({"Lusen"});
    CreateAndDismissList();
    int menus = 0;
    bool settingEnabled = true;
    Window().SetMenuChooser([&](QMenu& menu) {
        ++menus;
        settingEnabled = MenuCommands::Find(&menu, CTallywickDlg::kSettingCommand)->isEnabled();
        return 0;
    });
    // The column settings dialog exists: Setting is gray.
    Window().HandleMessage(0x434, 0, 0);
    Window().ShowTrayMenu();
    EXPECT_EQ(menus, 1);
    EXPECT_FALSE(settingEnabled);
    Window().HandleMessage(0x402, 2, 0);
    EXPECT_EQ(Window().GetColumnSettings(), nullptr);

    // While the version window runs no menu opens.
    WhenModal<tallywick::ui::CAbout>([&](tallywick::ui::CAbout& about) {
        Window().ShowTrayMenu();
        about.accept();
    });
    Window().ShowVersion();
    EXPECT_EQ(menus, 1);
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
}

// The tray menu opens the totals and the price list windows, one of each; a second choice brings the open one
// back; closing deletes it.
TEST_F(MainWindow, TrayMenuOpensTheAccountingWindows)
{
    SetUpDone({"Lusen"});
    CreateAndDismissList();
    int command = CTallywickDlg::kTotalsCommand;
    QStringList texts;
    Window().SetMenuChooser([&](QMenu& menu) {
        for (int c : {CTallywickDlg::kTotalsCommand, CTallywickDlg::kPriceListCommand})
            texts << MenuCommands::Find(&menu, c)->text();
        return command;
    });
    Window().ShowTrayMenu();
    ASSERT_TRUE(tallywick::test::processEventsUntil([&] {
        return Window().GetTotals() && Window().GetTotals()->isVisible() && !Window().GetTotals()->IsComputing();
    }));
    EXPECT_EQ(texts, QStringList({"Totals and costs...", "Price list and accounts..."}));
    // The watched printer has no serial number yet, so no job log to add up: the window says so.
    EXPECT_TRUE(Window().GetTotals()->WarningText().contains("No job log to add up"));
    tallywick::ui::CTotalsDlg* totals = Window().GetTotals();

    command = CTallywickDlg::kPriceListCommand;
    Window().ShowTrayMenu();
    ASSERT_TRUE(tallywick::test::processEventsUntil([&] { return Window().GetPriceList() != nullptr; }));
    EXPECT_TRUE(Window().GetPriceList()->isVisible());

    command = CTallywickDlg::kTotalsCommand;
    Window().ShowTrayMenu();
    tallywick::test::processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(Window().GetTotals(), totals);
    // Closed, it is deleted once the loop comes back (here, when the deferred deletions are delivered).
    totals->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Window().GetTotals(), nullptr);
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
    EXPECT_EQ(Window().GetPriceList(), nullptr);
}

TEST_F(MainWindow, StatusNoticesKeepTheSerial)
{
    SetUpDone({"Lusen"});
    CreateAndDismissList();
    struct Case {
        const char* printer;
        const char* serial;
        int status;
        int valid;
        long answer;
        const char* kept;
    };
    const Case cases[] = {
        {"Lusen", "LS-1", 0, 1, 0, "LS-1"},   // a new serial is kept and written at once
        {"Lusen", "LS-2", -1, 1, 0, "LS-1"},  // no answer: unchanged
        {"Lusen", "LS-3", 0, 0, 0, "LS-1"},   // not valid: unchanged
        {"Lusen", "LS-4", 12, 1, 0, "LS-4"},  // any status code but -1 counts
        {"Nobody", "NB-1", 0, 1, -1, "LS-4"}, // no entry: -1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const tallywick::comm::StatusNotice notice =
            tallywick::comm::MakeStatusNotice(c.serial, c.status, c.valid);
        EXPECT_EQ(tallywick::platform::SendMessage(Window().Id(), 0x411,
                                                   reinterpret_cast<tallywick::platform::WParam>(c.printer),
                                                   reinterpret_cast<tallywick::platform::LParam>(&notice)),
                  c.answer);
        EXPECT_EQ(Window().GetPrinterEntries().Find("Lusen")->entrySerial, c.kept);
        EXPECT_EQ(
            CProfile(CProfile::Root::LocalMachine, CProfile::kProgramKey).ReadString("Lusen", "SerialNo", ""),
            c.kept);
    }
    EXPECT_EQ(Window().GetPrinterEntries().Find("Lusen")->lastNotice.statusCode, 12);
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
}

// A printer that takes connections and never answers (its sockets stay in the listen queue), as a printer
// that hangs: the worker waits out the library's time-out on it.
class HangingPrinter
{
public:
    HangingPrinter()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(m_socket, 16) == 0 &&
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~HangingPrinter() { close(m_socket); }
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// Stopping while the worker waits for a printer that hangs (it takes the connection and never answers) ends
// that wait: the communication library's questions are cut short by the stop, where they used to hold it for
// the rest of their 5 s.
TEST_F(MainWindow, StoppingWhileAPrinterHangsEndsItsWait)
{
    HangingPrinter printer;
    ASSERT_NE(printer.Port(), 0);
    const std::string driver = (tallywick::test::binaryDir() / "driver").string();
    tallywick::test::writeFile(
        Dir().file("printers.ini"),
        "[Lusen]\nDriver=ORVAN Lusen 24\nDriverPath=" + driver + "/orvan-lf.drv\nDataFile=" + driver +
            "/orvan-lf.ini\nDevice=socket://127.0.0.1:" + std::to_string(printer.Port()) + "\n");
    SetUpDone({"Lusen"});
    CreateAndDismissList();
    ASSERT_TRUE(Window().GetMonitor().IsRunning());
    // The worker is connecting now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    Window().StopMonitoring();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::milliseconds(2500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(Window().GetMonitor().IsRunning());
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
}

// The application started without its main window, for the box relay alone.
class RelayedBox : public tallywick::test::UiTestFixture
{
protected:
    struct WindowlessApp : tallywick::ui::CTallywickUiApp {
        bool CreateMainWindow() override { return true; }
    };
    std::unique_ptr<tallywick::ui::CTallywickUiApp> MakeApp() override
    {
        return std::make_unique<WindowlessApp>();
    }
};

TEST_F(RelayedBox, AStopClosesTheBoxAnotherThreadWaitsFor)
{
    tallywick::test::copyInstallation(Installation());
    ASSERT_TRUE(App().InitInstance({}));
    MessageBox::SetDefaultAnswer(std::nullopt); // real boxes
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = App().Messages().ShowMessage(90013, nullptr); });
    bool wasOpen = false;
    MessageBox::SetShowHook([&](const MessageBox::Record&) {
        // A timer, not a posted call: the box opens from inside the delivery of a posted event.
        QTimer::singleShot(10, [&] {
            wasOpen = MessageBox::OpenBoxCount() == 1;
            App().Messages().SetOtherThreadMessagesAbandoned(true); // what a stop does
        });
    });
    EXPECT_TRUE(tallywick::test::processEventsUntil([&] { return answer.load() != -1; }));
    worker.join();
    EXPECT_TRUE(wasOpen);
    // Released either by the stop (0) or by the box it closed (OK), whichever is seen first.
    EXPECT_THAT(answer.load(), testing::AnyOf(0, MessageBox::kOk));
    EXPECT_EQ(MessageBox::OpenBoxCount(), 0);
    App().Messages().SetOtherThreadMessagesAbandoned(false);
    App().ExitInstance();
}

} // namespace

// While the command-line collector collects for the installation, the program opens its windows but does not
// monitor, and says so; without it, the program holds the one-collector lock while it monitors.
TEST_F(MainWindow, DoesNotCollectWhileTheCommandLineCollectorDoes)
{
    SetUpDone({"Lusen"});
    const std::string folder = tallywick::app::Installation::GetInstallFolder();
    tallywick::app::CollectorLock collector(folder);
    ASSERT_TRUE(collector.TryAcquire("tallyctl collect"));
    CreateAndDismissList();
    EXPECT_FALSE(Window().GetMonitor().IsRunning());
    EXPECT_TRUE(Window().IsCollectingElsewhere());
    EXPECT_NE(Window().GetPrinterEntries().Find("Lusen"), nullptr); // the viewers still have their entries
    EXPECT_EQ(Window().GetTrayIcon()->GetToolTip(),
              tallywick::ui::CTallywickUiApp::Text(CTallywickDlg::kCollectingElsewhereText));
    // The printer list shows what that collector's state file says, and what it says next.
    tallywick::comm::PrinterStatusBoard collecting;
    collecting.SetPrinters({"Lusen"});
    collecting.SetFile(folder + "/Joblog/" + tallywick::comm::PrinterStatusBoard::kFileName);
    collecting.Collected("Lusen", 3, 1);
    ASSERT_TRUE(collecting.Save());
    ASSERT_TRUE(Window().StatusForList()->Get("Lusen"));
    EXPECT_EQ(Window().StatusForList()->Get("Lusen")->jobsToday, 3);
    collecting.Collected("Lusen", 2, 0);
    ASSERT_TRUE(collecting.Save());
    EXPECT_EQ(Window().StatusForList()->Get("Lusen")->jobsToday, 5);
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
    m_window.reset();

    collector.Release();
    ASSERT_EQ(App().LoadIgnoredStates(), 1);
    CreateAndDismissList();
    EXPECT_TRUE(Window().GetMonitor().IsRunning());
    EXPECT_TRUE(tallywick::store::DatabaseErrors::IsIgnored("23000")); // the worker's store got the list
    EXPECT_FALSE(Window().IsCollectingElsewhere());
    EXPECT_EQ(Window().GetTrayIcon()->GetToolTip(), tallywick::ui::CTallywickUiApp::Text(0));
    EXPECT_FALSE(collector.TryAcquire("tallyctl collect")); // the program holds it now
    Window().ShutDown(CTallywickDlg::kShutDownFromMenu);
    EXPECT_TRUE(collector.TryAcquire("tallyctl collect")); // and lets it go when it stops
}
