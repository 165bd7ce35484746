// The main window's end (the end of the session, SIGTERM, Exit) and a viewer's close at every point where a
// window hands control to an event loop of its own: a viewer's load of a long log, its export's progress, a
// message box over a viewer or over the printer selection dialog. Headless, with the real main window, the
// real plug-ins, the real store and real message boxes; the end is asked for from inside the loop, as the
// signal's notifier or the tray menu would ask for it.
#include "ui/CJobLogDlg.h"
#include "ui/CPrinterListDlg.h"
#include "ui/CPrinterSelectDlg.h"
#include "ui/CTallywickDlg.h"
#include "ui/CTrayIcon.h"
#include "ui/DialogControls.h"
#include "ui/FileDialog.h"
#include "ui/JobLogListModel.h"
#include "ui/MessageBox.h"
#include "ui/WindowMessages.h"

#include "app/CProfile.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/PrinterEntry.h"
#include "platform/registry/Registry.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogSetup.h"

#include "StoreTestSupport.h"
#include "TestFiles.h"
#include "UiTestFixture.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <sqlite3.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tallywick;
using tallywick::app::CProfile;
using tallywick::test::processEventsUntil;
using tallywick::ui::CJobLogDlg;
using tallywick::ui::CPrinterSelectDlg;
using tallywick::ui::CTallywickDlg;
using tallywick::ui::CTrayIcon;
using tallywick::ui::FileDialog;
using tallywick::ui::MessageBox;

namespace
{

constexpr const char* kPrinter = "Lusen";
constexpr const char* kModel = "Lusen 24";
constexpr const char* kSerial = "LS0000001";

// Calls action once, from the Qt loop of whatever runs when ready() first holds (polled every few
// milliseconds: timers are delivered inside the windows' own loops too).
void WhenReady(std::function<bool()> ready, std::function<void()> action)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [ready, action, poll] {
        if (ready())
            action();
        else
            QTimer::singleShot(2, *poll);
    };
    QTimer::singleShot(0, *poll);
}

class ShutDown : public tallywick::test::UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        tallywick::test::copyInstallation(Installation());
        CTrayIcon::SetTrayAvailableForTests(true);
        tallywick::test::StoreTestBase::RegisterDataSource(2000);
        store::DatabaseErrors::Reset();
        std::string table;
        for (const auto& [name, driver] :
             {std::pair<std::string, std::string>{kPrinter, "ORVAN Lusen 24"}, {"Morvi", "ORVAN Morvi 44"}})
            table += "[" + name + "]\nDriver=" + driver + "\nDevice=socket://127.0.0.1:1\n\n";
        tallywick::test::writeFile(Dir().file("printers.ini"), table);
        // Only the Lusen driver is registered with the status monitor: ticking Morvi shows 90003.
        platform::Registry::CreateKey(platform::Registry::Hive::LocalMachine,
                                      "Software\\ORVAN\\Wenra\\Driver\\ORVAN Lusen 24");
        MessageBox::SetDefaultAnswer(std::nullopt); // real boxes
    }
    void TearDown() override
    {
        m_window.reset();
        CTrayIcon::SetTrayAvailableForTests(std::nullopt);
        MessageBox::ResetSeams();
        FileDialog::ResetSeams();
        UiTestFixture::TearDown();
    }

    static void SetUpDone()
    {
        CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
        machine.WriteInt("Setting", "Setup", 1);
        machine.WriteInt(kPrinter, "WatchSetting", 1);
        machine.WriteString(kPrinter, "SerialNo", kSerial);
    }

    // A job log of count jobs for the watched printer, made with its real plug-in.
    static void MakeLongLog(int count)
    {
        comm::PrinterEntry entry;
        entry.printerName = kPrinter;
        ASSERT_TRUE(comm::CPtrListDLLFunc::LoadPlugin(entry));
        ASSERT_EQ(comm::RefreshColumnIds(entry), 1);
        store::CMainMDBFileAccess log(kModel, kSerial);
        ASSERT_EQ(log.CreateDatabase(comm::ToJobLogPrinter(entry)), 1);
        comm::CPtrListDLLFunc::UnloadPlugin(entry);
        const std::string path = log.GetFilePath();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string sql =
            "INSERT INTO JobLog ([" + store::JobLogSetup::Text(100001) + "]) VALUES (?)";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i) {
            sqlite3_bind_text(st, 1, std::to_string(100000 + i).c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    CTallywickDlg& Window()
    {
        if (!m_window) {
            m_window = std::make_unique<CTallywickDlg>();
            m_window->SetQuitAction([this] { ++m_quits; });
        }
        return *m_window;
    }
    // Started as the program starts it, the printer list it posts left closed.
    void Start()
    {
        SetUpDone();
        ASSERT_TRUE(Window().Create());
        tallywick::test::WhenModal<ui::CPrinterListDlg>([](ui::CPrinterListDlg& list) { list.reject(); });
        ASSERT_TRUE(processEventsUntil([&] { return Window().GetPrinterList() == nullptr; }));
    }
    // Opens the printer's viewer and waits until its first load has ended.
    CJobLogDlg& OpenViewer()
    {
        Window().OpenViewer(kPrinter);
        CJobLogDlg* viewer = Window().FindViewer(kPrinter);
        EXPECT_NE(viewer, nullptr);
        EXPECT_TRUE(processEventsUntil([&] { return viewer->GetModel()->rowCount() > 0 && !viewer->IsLoading(); },
                                       std::chrono::seconds(60)));
        return *viewer;
    }
    // The end as it should be: the quit asked for once, the worker stopped, no box left open, and once the
    // program's loop has ended the main window (and every window it kept) goes without harm.
    void ExpectEndedInOrder()
    {
        EXPECT_TRUE(Window().IsExiting());
        EXPECT_EQ(m_quits, 1);
        EXPECT_FALSE(Window().GetMonitor().IsRunning());
        EXPECT_EQ(MessageBox::OpenBoxCount(), 0);
        m_window.reset();
    }

    std::unique_ptr<CTallywickDlg> m_window;
    int m_quits = 0;
};

// The end of the session while a viewer reads a long log: the load stops, the viewer is not deleted under
// its own load, and the program ends in order.
TEST_F(ShutDown, TheSessionsEndDuringAViewersLoadEndsInOrder)
{
    MakeLongLog(60000);
    Start();
    CJobLogDlg& viewer = OpenViewer();
    bool inLoad = false;
    WhenReady([&] { return viewer.IsLoading() && viewer.GetModel()->rowCount() >= 100; },
              [&] {
                  inLoad = true;
                  Window().ShutDown(CTallywickDlg::kShutDownSessionEnd);
              });
    viewer.RefreshView();
    EXPECT_TRUE(inLoad);
    // The load gave up: far fewer rows than the log has.
    EXPECT_LT(viewer.GetModel()->rowCount(), 60000);
    EXPECT_FALSE(viewer.isVisible());
    EXPECT_TRUE(MessageBox::TakeShown().empty()); // no 90008 and no database error
    ExpectEndedInOrder();
}

// During an export's progress: the end of the session, Exit, and the printer's tick taken off in the
// printer list (the main window closes the viewer). The export stops, leaves neither the file nor its
// temporary beside it, and the viewer goes only once the export has returned.
TEST_F(ShutDown, AnExportGivesUpWhenTheProgramEndsOrTheViewerCloses)
{
    struct Case {
        const char* what;
        std::function<void(CTallywickDlg&)> act;
        bool ends;
    };
    const Case cases[] = {
        {"the end of the session", [](CTallywickDlg& w) { w.ShutDown(CTallywickDlg::kShutDownSessionEnd); },
         true},
        {"Exit", [](CTallywickDlg& w) { w.ShutDown(CTallywickDlg::kShutDownFromMenu); }, true},
        {"the tick taken off",
         [](CTallywickDlg& w) {
             static const std::string name = kPrinter;
             w.HandleMessage(ui::WindowMessages::kCloseViewer, reinterpret_cast<platform::WParam>(name.c_str()),
                             0);
         },
         false},
    };
    MakeLongLog(60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_quits = 0;
        Start();
        CJobLogDlg& viewer = OpenViewer();
        const fs::path folder = Dir().file("export-" + std::to_string(&c - cases));
        fs::create_directories(folder);
        const fs::path chosen = folder / "jobs.CSV";
        FileDialog::SetNextFileName(QString::fromStdString(chosen.string()));
        bool during = false;
        // Rows are being written (into the temporary file beside the chosen name).
        WhenReady([&] { return !fs::is_empty(folder); },
                  [&] {
                      during = true;
                      c.act(Window());
                  });
        viewer.SaveCsv();
        EXPECT_TRUE(during);
        EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();
        if (c.ends) {
            ExpectEndedInOrder();
        } else {
            // The viewer asked again once its export had returned, and went.
            EXPECT_TRUE(processEventsUntil([&] { return Window().FindViewer(kPrinter) == nullptr; }));
            EXPECT_EQ(Window().GetViewerCount(), 0);
            m_window.reset();
        }
        MessageBox::ResetSeams();
        MessageBox::SetDefaultAnswer(std::nullopt);
        FileDialog::ResetSeams();
    }
}

// The end of the session while a viewer's question box is up: the box closes as Escape would (the log is
// not deleted), and the program ends in order.
TEST_F(ShutDown, TheSessionsEndWhileAViewersBoxIsUpClosesItAsEscapeWould)
{
    MakeLongLog(10);
    Start();
    CJobLogDlg& viewer = OpenViewer();
    const std::string log = store::CMainMDBFileAccess(kModel, kSerial).GetFilePath();
    int shownNumber = 0;
    MessageBox::SetShowHook([&](const MessageBox::Record& record) {
        shownNumber = record.number;
        WhenReady([] { return MessageBox::OpenBoxCount() == 1; },
                  [&] { Window().ShutDown(CTallywickDlg::kShutDownSessionEnd); });
    });
    viewer.DeleteLog();
    EXPECT_EQ(shownNumber, 90006);
    EXPECT_TRUE(fs::exists(log));
    ExpectEndedInOrder();
}

// The end of the session while the printer selection dialog shows a box of its own (a printer that cannot
// be ticked, 90003; leaving the first settings, 90010): both go, and start-up ends the program.
TEST_F(ShutDown, TheSessionsEndWhileTheSelectionDialogsBoxIsUpEndsTheProgram)
{
    struct Case {
        const char* what;
        int number;
        std::function<void(CPrinterSelectDlg&)> ask;
    };
    const Case cases[] = {
        {"a printer that cannot be ticked", 90003,
         [](CPrinterSelectDlg& dialog) {
             for (int row = 0; row < dialog.GetList()->count(); ++row)
                 if (dialog.GetList()->item(row)->text() == "Morvi") {
                     dialog.GetList()->setCurrentRow(row);
                     dialog.GetList()->item(row)->setCheckState(Qt::Checked);
                 }
         }},
        {"leaving the first settings", 90010,
         [](CPrinterSelectDlg& dialog) {
             ui::DialogControls::Find<QPushButton>(&dialog, CPrinterSelectDlg::kExit)->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_quits = 0;
        MessageBox::TakeShown();
        int shown = 0;
        bool leftOver = false;
        MessageBox::SetShowHook([&](const MessageBox::Record& record) {
            shown = record.number;
            WhenReady([] { return MessageBox::OpenBoxCount() == 1; },
                      [&] {
                          Window().ShutDown(CTallywickDlg::kShutDownSessionEnd);
                          // A box the end did not close would hold start-up until someone answers it: close
                          // it here after a while, so the test ends and says so.
                          QTimer::singleShot(3000, [&] {
                              if (MessageBox::OpenBoxCount() > 0) {
                                  leftOver = true;
                                  MessageBox::CloseOpenBoxes(MessageBox::kOk);
                              }
                          });
                      });
        });
        tallywick::test::WhenModal<CPrinterSelectDlg>([&](CPrinterSelectDlg& dialog) { c.ask(dialog); });
        EXPECT_FALSE(Window().Create());
        EXPECT_EQ(shown, c.number);
        EXPECT_FALSE(leftOver) << "the box stayed after the end";
        EXPECT_EQ(Window().GetSelectionDialog(), nullptr);
        ExpectEndedInOrder();
        MessageBox::ResetSeams();
        MessageBox::SetDefaultAnswer(std::nullopt);
    }
}

} // namespace
