// The main window's start-up over the system's printer queues: a private CUPS scheduler with queues made by
// lpadmin from our PPDs (one pointing at the printer simulator) and one queue of a model we do not support.
// The first start offers exactly the supported queues and collects from the chosen one; a watched queue
// removed with lpadmin is reported at the next start (90009).
#include "ui/CPrinterListDlg.h"
#include "ui/CPrinterSelectDlg.h"
#include "ui/CTallywickDlg.h"
#include "ui/CTrayIcon.h"
#include "ui/DialogControls.h"

#include "app/CProfile.h"
#include "comm/CPrinterIdentity.h"
#include "comm/PrinterEntry.h"
#include "platform/registry/Registry.h"
#include "store/DatabaseErrors.h"

#include "OdbcSandbox.h"
#include "PrivateCups.h"
#include "SimProcess.h"
#include "TestFiles.h"
#include "UiTestFixture.h"

#include <gmock/gmock.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <sqlite3.h>

#include <filesystem>

using tallywick::app::CProfile;
using tallywick::test::PrivateCups;
using tallywick::test::SimProcess;
using tallywick::test::WhenModal;
using tallywick::ui::CPrinterListDlg;
using tallywick::ui::CPrinterSelectDlg;
using tallywick::ui::CTallywickDlg;
using tallywick::ui::CTrayIcon;
using tallywick::ui::DialogControls;
using testing::ElementsAre;

namespace
{

class CupsStartup : public tallywick::test::UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        if (!m_cups.Running())
            GTEST_SKIP() << "no private CUPS scheduler could be started: " << m_cups.WhyNot();
        tallywick::test::copyInstallation(Installation());
        tallywick::test::OdbcSandbox::Folder(); // the job logs' driver
        tallywick::store::DatabaseErrors::Reset();
        CTrayIcon::SetTrayAvailableForTests(true);
        // The queues come from the scheduler, not from a printer table.
        m_fixtureVariables = m_env.size();
        m_env.push_back(std::make_unique<tallywick::test::ScopedEnv>("TALLYWICK_PRINTERS", std::nullopt));
        m_env.push_back(std::make_unique<tallywick::test::ScopedEnv>("CUPS_SERVER", m_cups.Server()));
        for (const char* driver : {"ORVAN Morvi 44", "ORVAN Lusen 24"})
            tallywick::platform::Registry::CreateKey(tallywick::platform::Registry::Hive::LocalMachine,
                                                     std::string("Software\\ORVAN\\Wenra\\Driver\\") +
                                                         driver);

        ASSERT_TRUE(m_printer.Ready()) << m_printer.Output();
        std::string output;
        ASSERT_TRUE(m_cups.AddQueue("Morvi_hall", PrivateCups::DriverPpd("Morvi 44"),
                                    "socket://127.0.0.1:" + std::to_string(m_printer.First().tcpPort),
                                    &output))
            << output;
        ASSERT_TRUE(
            m_cups.AddQueue("Lusen_office", PrivateCups::DriverPpd("Lusen 24"), "snmp://127.0.0.1:9"));
        // Another maker's plotter: our PPD with its model name changed.
        std::string foreign = tallywick::test::readFile(PrivateCups::DriverPpd("Morvi 44"));
        for (size_t at; (at = foreign.find("ORVAN Morvi 44")) != std::string::npos;)
            foreign.replace(at, 14, "Generic Roll 44");
        tallywick::test::writeFile(m_cups.File("foreign.ppd"), foreign);
        ASSERT_TRUE(m_cups.AddQueue("Plotter", m_cups.File("foreign.ppd"), "socket://127.0.0.1:9"));
    }
    void TearDown() override
    {
        if (m_window)
            m_window->ShutDown(CTallywickDlg::kShutDownFromMenu);
        m_window.reset();
        CTrayIcon::SetTrayAvailableForTests(std::nullopt);
        // The variables set here go back first, to the fixture's values, which then go back in turn.
        while (!m_env.empty() && m_env.size() > m_fixtureVariables)
            m_env.pop_back();
        UiTestFixture::TearDown();
    }

    CTallywickDlg& NewWindow()
    {
        if (m_window)
            m_window->ShutDown(CTallywickDlg::kShutDownFromMenu);
        m_window = std::make_unique<CTallywickDlg>();
        m_window->SetQuitAction([] {});
        return *m_window;
    }

    // The jobs stored in the installation's job logs (the template left out).
    int StoredJobs() const
    {
        int rows = 0;
        for (const auto& file : std::filesystem::directory_iterator(Installation() + "/Joblog")) {
            if (file.path().extension() != ".mdb" || file.path().filename() == "BASE.mdb")
                continue;
            sqlite3* db = nullptr;
            sqlite3_stmt* query = nullptr;
            if (sqlite3_open_v2(file.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM JobLog", -1, &query, nullptr) == SQLITE_OK &&
                sqlite3_step(query) == SQLITE_ROW)
                rows += sqlite3_column_int(query, 0);
            sqlite3_finalize(query);
            sqlite3_close(db);
        }
        return rows;
    }

    static std::vector<std::string> Offered(CPrinterSelectDlg& dialog)
    {
        std::vector<std::string> names;
        auto* list = DialogControls::Find<QListWidget>(&dialog, CPrinterSelectDlg::kPrinterList);
        for (int i = 0; i < list->count(); ++i)
            names.push_back(list->item(i)->text().toStdString());
        return names;
    }

    // The printer list the start-up posts: its rows and the line that says where the queues come from.
    void TakePrinterList(std::vector<std::string>* names, std::string* source)
    {
        bool shown = false;
        WhenModal<CPrinterListDlg>([&](CPrinterListDlg& list) {
            *names = list.GetNames();
            *source = DialogControls::Find<QLabel>(&list, CPrinterListDlg::kSourceLine)->text().toStdString();
            shown = true;
            list.reject();
        });
        ASSERT_TRUE(tallywick::test::processEventsUntil([&] { return shown && !m_window->GetPrinterList(); },
                                                        std::chrono::seconds(30)));
    }

    PrivateCups m_cups;
    SimProcess m_printer{{"--family", "Morvi", "--model", "Morvi 44", "--serial", "MV0440821", "--random",
                          "3", "--tcp", "127.0.0.1:0"}};
    std::unique_ptr<CTallywickDlg> m_window;
    size_t m_fixtureVariables = static_cast<size_t>(-1);
};

// The first start counts and offers exactly our models' queues, and the chosen one is collected from.
TEST_F(CupsStartup, FirstStartOffersExactlyTheSupportedQueues)
{
    std::vector<std::string> offered;
    WhenModal<CPrinterSelectDlg>([&](CPrinterSelectDlg& dialog) {
        offered = Offered(dialog);
        auto* list = DialogControls::Find<QListWidget>(&dialog, CPrinterSelectDlg::kPrinterList);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == "Morvi_hall")
                list->item(i)->setCheckState(Qt::Checked);
        DialogControls::Find<QPushButton>(&dialog, CPrinterSelectDlg::kOk)->click();
    });
    CTallywickDlg& window = NewWindow();
    EXPECT_EQ(window.CountSupportedPrinters(), 2);
    ASSERT_TRUE(window.Create());
    EXPECT_THAT(offered, ElementsAre("Lusen_office", "Morvi_hall")); // the scheduler's order; no Plotter
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre());
    EXPECT_EQ(CProfile(CProfile::Root::LocalMachine, CProfile::kProgramKey)
                  .ReadInt("Morvi_hall", "WatchSetting", 0),
              1);

    std::vector<std::string> listed;
    std::string source;
    TakePrinterList(&listed, &source);
    EXPECT_THAT(listed, ElementsAre("Morvi_hall"));
    EXPECT_EQ(source, tallywick::ui::CTallywickUiApp::Text(tallywick::comm::CPrinterIdentity::kCupsSourceText)
                          .toStdString());

    // The worker reaches the printer through the queue's address: its serial number comes back, and its
    // three jobs are stored.
    ASSERT_TRUE(window.GetMonitor().IsRunning());
    EXPECT_TRUE(tallywick::test::processEventsUntil(
        [&] {
            return window.GetPrinterEntries().Find("Morvi_hall")->entrySerial == "MV0440821" &&
                   StoredJobs() == 3;
        },
        std::chrono::seconds(30)))
        << StoredJobs();
    EXPECT_EQ(tallywick::store::DatabaseErrors::Count(), 0);
    EXPECT_EQ(CProfile(CProfile::Root::LocalMachine, CProfile::kProgramKey)
                  .ReadString("Morvi_hall", "SerialNo", ""),
              "MV0440821");
}

// A watched queue removed with lpadmin: nothing at the start before, message 90009 and the selection dialog
// (without it) at the next start, and monitoring goes on with the queue that is left.
TEST_F(CupsStartup, AWatchedQueueRemovedIsReportedAtTheNextStart)
{
    {
        CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
        machine.WriteInt("Setting", "Setup", 1);
        machine.WriteInt("Morvi_hall", "WatchSetting", 1);
        machine.WriteInt("Lusen_office", "WatchSetting", 1);
    }
    ASSERT_TRUE(NewWindow().Create());
    std::vector<std::string> listed;
    std::string source;
    TakePrinterList(&listed, &source);
    EXPECT_THAT(listed, ElementsAre("Lusen_office", "Morvi_hall"));
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre());

    ASSERT_TRUE(m_cups.RemoveQueue("Morvi_hall"));
    std::vector<std::string> offered;
    std::vector<int> messagesBefore;
    WhenModal<CPrinterSelectDlg>([&](CPrinterSelectDlg& dialog) {
        messagesBefore = TakeMessageNumbers();
        offered = Offered(dialog);
        dialog.reject(); // set up before: closes as OK without saving
    });
    CTallywickDlg& window = NewWindow();
    ASSERT_TRUE(window.Create());
    EXPECT_THAT(messagesBefore, ElementsAre(90009));
    EXPECT_THAT(offered, ElementsAre("Lusen_office"));
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre());
    EXPECT_TRUE(window.GetMonitor().IsRunning());
    EXPECT_EQ(window.GetPrinterEntries().GetCount(), 1u);
    EXPECT_NE(window.GetPrinterEntries().Find("Lusen_office"), nullptr);
    TakePrinterList(&listed, &source);
    EXPECT_THAT(listed, ElementsAre("Lusen_office"));
}

} // namespace
