// A viewer open while the program's worker collects: the jobs it stores come into the list without a reload,
// in the sort the user chose, with the selection and the rows in view kept and the extracted dates applied.
// The main window runs its real worker against the printer simulator on loopback; the worker's clock is the
// test's, so each collection comes when the test lets it.
#include "ui/CJobLogDlg.h"
#include "ui/CPrinterListDlg.h"
#include "ui/CTallywickDlg.h"
#include "ui/CTrayIcon.h"
#include "ui/DialogControls.h"
#include "ui/JobLogListModel.h"

#include "app/CProfile.h"
#include "comm/CMonitorThread.h"
#include "comm/ManualResetEvent.h"
#include "comm/MonitorClock.h"
#include "platform/registry/Registry.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogTable.h"

#include "OdbcSandbox.h"
#include "SimProcess.h"
#include "TestFiles.h"
#include "UiTestFixture.h"

#include <gmock/gmock.h>

#include <QDateEdit>
#include <QScrollBar>
#include <QTableView>

#include <sqlite3.h>

#include <atomic>
#include <set>

using tallywick::app::CProfile;
using tallywick::store::JobLogTable;
using tallywick::test::processEventsUntil;
using tallywick::test::SimProcess;
using tallywick::ui::CJobLogDlg;
using tallywick::ui::CTallywickDlg;
using tallywick::ui::CTrayIcon;
using tallywick::ui::JobLogListModel;

namespace
{

constexpr const char* kPrinter = "Morvi_live";
constexpr const char* kSerial = "MV0440777";
constexpr auto kWorkerWait = std::chrono::seconds(30);

// The worker's clock: it stands still until the test lets it run; then the worker's pauses pass at once and
// move it on, and the test moves it to the next collection. A wait between cycles takes a millisecond of
// real time and none of this clock.
class LiveClock : public tallywick::comm::MonitorClock
{
public:
    uint32_t Now() override { return m_tick.load(); }
    void Sleep(int milliseconds) override
    {
        if (m_running && milliseconds > 0)
            m_tick += static_cast<uint32_t>(milliseconds);
    }
    bool WaitForStop(tallywick::comm::ManualResetEvent& stop, int) override { return stop.WaitFor(1); }
    void Run() { m_running = true; }
    void Advance(uint32_t milliseconds) { m_tick += milliseconds; }

private:
    std::atomic<uint32_t> m_tick{40000};
    std::atomic<bool> m_running{false};
};

class LiveViewer : public tallywick::test::UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        ASSERT_TRUE(m_printer.Ready()) << m_printer.Output();
        tallywick::test::copyInstallation(Installation());
        tallywick::test::OdbcSandbox::Folder(); // the job logs' driver
        tallywick::store::DatabaseErrors::Reset();
        CTrayIcon::SetTrayAvailableForTests(true);
        tallywick::platform::Registry::CreateKey(tallywick::platform::Registry::Hive::LocalMachine,
                                                 "Software\\ORVAN\\Wenra\\Driver\\ORVAN Morvi 44");
        // The queue as the driver package makes it: its files name the printer communication library.
        const std::string driver = std::string(TALLYWICK_BINARY_DIR) + "/driver/";
        tallywick::test::writeFile(
            Dir().file("printers.ini"),
            std::string("[") + kPrinter + "]\nDriver=ORVAN Morvi 44\nDriverPath=" + driver +
                "orvan-lf.drv\nDataFile=" + driver + "orvan-lf.ini\nDevice=socket://127.0.0.1:" +
                std::to_string(m_printer.First().tcpPort) + "\n");
        CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
        machine.WriteInt("Setting", "Setup", 1);
        machine.WriteInt(kPrinter, "WatchSetting", 1);
        // Known from an earlier run: the viewer knows its log before the printer has answered.
        machine.WriteString(kPrinter, "SerialNo", kSerial);
        // English dates (month first), which the checks read back.
        tallywick::platform::Registry::SetString(tallywick::platform::Registry::Hive::LocalMachine,
                                                 CProfile::kProgramKey, "Language", "English");
    }
    void TearDown() override
    {
        if (m_window)
            m_window->ShutDown(CTallywickDlg::kShutDownFromMenu);
        m_window.reset();
        CTrayIcon::SetTrayAvailableForTests(std::nullopt);
        UiTestFixture::TearDown();
    }

    // The main window with its worker on the test's clock, the printer list it posts dismissed.
    CTallywickDlg& Start()
    {
        m_window = std::make_unique<CTallywickDlg>();
        m_window->SetQuitAction([] {});
        tallywick::comm::CMonitorThread& monitor = m_window->GetMonitor();
        monitor.SetClock(m_clock);
        monitor.SetProbing(false);
        monitor.SetAdaptiveCollection(false);
        monitor.SetLanes(1);
        EXPECT_TRUE(m_window->Create());
        bool shown = false;
        tallywick::test::WhenModal<tallywick::ui::CPrinterListDlg>([&](tallywick::ui::CPrinterListDlg& list) {
            shown = true;
            list.reject();
        });
        EXPECT_TRUE(processEventsUntil([&] { return shown && !m_window->GetPrinterList(); }));
        TakeMessageNumbers();
        return *m_window;
    }

    // Opens the printer's viewer as the printer list does and waits for its first load (for its message when
    // it has no log to show).
    CJobLogDlg& OpenViewer(bool hasLog = true)
    {
        m_window->OpenViewer(kPrinter);
        CJobLogDlg* viewer = m_window->FindViewer(kPrinter);
        EXPECT_NE(viewer, nullptr);
        if (!hasLog) {
            EXPECT_TRUE(processEventsUntil([&] {
                const std::vector<int> numbers = TakeMessageNumbers();
                m_shownMessages.insert(m_shownMessages.end(), numbers.begin(), numbers.end());
                return !m_shownMessages.empty() && !viewer->IsLoading();
            }));
            return *viewer;
        }
        EXPECT_TRUE(processEventsUntil(
            [&] { return !viewer->IsLoading() && viewer->GetModel()->columnCount() > 0; }));
        processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_FALSE(viewer->IsLoading());
        return *viewer;
    }

    std::string LogPath() const
    {
        return tallywick::store::CMainMDBFileAccess("Morvi 44", kSerial).GetFilePath();
    }

    // The start times stored in the log, straight from SQLite.
    std::multiset<std::string> StoredStarts() const
    {
        std::multiset<std::string> starts;
        sqlite3* db = nullptr;
        sqlite3_stmt* query = nullptr;
        const std::string sql = "SELECT [" + Text(50017) + "] FROM JobLog";
        if (sqlite3_open_v2(LogPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) == SQLITE_OK)
            while (sqlite3_step(query) == SQLITE_ROW)
                starts.insert(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        sqlite3_finalize(query);
        sqlite3_close(db);
        return starts;
    }
    size_t StoredJobs() const { return StoredStarts().size(); }

    // Old jobs straight through SQLite, started in 2020, so that the list has rows to scroll.
    void AddOldJobs(int count)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(LogPath().c_str(), &db), SQLITE_OK);
        const std::string sql = "INSERT INTO JobLog ([" + Text(100001) + "], [" + Text(50017) + "], [" +
                                Text(50018) + "], [" + Text(50009) + "]) VALUES (?, ?, ?, ?)";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        for (int i = 0; i < count; ++i) {
            char start[32];
            std::snprintf(start, sizeof start, "20/02/%02d %02d:%02d:00", 1 + i / 24, i % 24, i % 60);
            sqlite3_bind_text(st, 1, std::to_string(30000 + i).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, start, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, start, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, ("old " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    // Lets the worker make its next collection, once the one before has set its next due time, and waits
    // until the printer's new job is stored.
    void NextCollection()
    {
        tallywick::comm::CMonitorThread& monitor = m_window->GetMonitor();
        const uint64_t cycles = monitor.CompletedCycles();
        ASSERT_TRUE(processEventsUntil([&] { return monitor.CompletedCycles() > cycles; }, kWorkerWait));
        const size_t before = StoredJobs();
        m_clock->Advance(tallywick::comm::CMonitorThread::kCollectionIntervalMs + 1);
        ASSERT_TRUE(processEventsUntil([&] { return StoredJobs() > before; }, kWorkerWait)) << before;
    }

    static std::string Text(int number) { return tallywick::ui::CTallywickUiApp::Text(number).toStdString(); }
    static int StartColumn(const CJobLogDlg& viewer)
    {
        const JobLogListModel* model = viewer.GetModel();
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString() == Text(50017))
                return c;
        return -1;
    }
    static std::string Cell(const CJobLogDlg& viewer, int row, int column)
    {
        const JobLogListModel* model = viewer.GetModel();
        return model->data(model->index(row, column), Qt::DisplayRole).toString().toStdString();
    }
    // The list's start times as stored (the list shows English dates month first).
    static std::multiset<std::string> ShownStarts(const CJobLogDlg& viewer)
    {
        std::multiset<std::string> starts;
        const int column = StartColumn(viewer);
        for (int row = 0; row < viewer.GetModel()->rowCount(); ++row)
            starts.insert(JobLogTable::DateSortKey(Cell(viewer, row, column)));
        return starts;
    }
    // Whether the shown rows follow the sort of column: ascending, or descending.
    static bool InOrder(const CJobLogDlg& viewer, int column, bool ascending)
    {
        const JobLogListModel* model = viewer.GetModel();
        for (int row = 0; row + 1 < model->rowCount(); ++row) {
            const int r =
                model->Table().CompareRows(model->SourceRow(row), model->SourceRow(row + 1), column);
            if (ascending ? r > 0 : r < 0)
                return false;
        }
        return true;
    }
    static std::vector<std::string> SelectedStarts(const CJobLogDlg& viewer)
    {
        std::vector<std::string> starts;
        for (const QModelIndex& index : viewer.GetList()->selectionModel()->selectedRows())
            starts.push_back(Cell(viewer, index.row(), StartColumn(viewer)));
        return starts;
    }

    SimProcess m_printer{{"--family", "Morvi", "--model", "Morvi 44", "--serial", kSerial, "--random", "3",
                          "--new-job-per-collection", "--seed", "7", "--tcp", "127.0.0.1:0"}};
    std::shared_ptr<LiveClock> m_clock = std::make_shared<LiveClock>();
    std::unique_ptr<CTallywickDlg> m_window;
    std::vector<int> m_shownMessages;
};

// Opened before the printer's first collection, the viewer is empty; the first jobs stored fill it.
TEST_F(LiveViewer, AViewerOpenedBeforeTheFirstCollectionFillsAsTheJobsAreStored)
{
    Start();
    CJobLogDlg& viewer = OpenViewer();
    EXPECT_EQ(viewer.GetModel()->rowCount(), 0);
    EXPECT_THAT(TakeMessageNumbers(), testing::ElementsAre());
    int resets = 0;
    QObject::connect(viewer.GetModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    m_clock->Run();
    m_clock->Advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetModel()->rowCount() == 3; }, kWorkerWait))
        << viewer.GetModel()->rowCount();
    EXPECT_EQ(ShownStarts(viewer), StoredStarts());
    EXPECT_EQ(resets, 0);
    EXPECT_FALSE(viewer.IsLoading());
    EXPECT_TRUE(InOrder(viewer, StartColumn(viewer), false)); // newest first, as a load shows them
    EXPECT_THAT(TakeMessageNumbers(), testing::ElementsAre());
}

// A first run: the printer's serial number is not known yet, so the viewer cannot name its log and says so
// (90008); once the printer has answered and its jobs are stored, the viewer loads its log by itself.
TEST_F(LiveViewer, AViewerOpenedBeforeThePrinterFirstAnsweredLoadsItsLogOnceJobsAreStored)
{
    CProfile(CProfile::Root::LocalMachine, CProfile::kProgramKey).WriteString(kPrinter, "SerialNo", "");
    Start();
    CJobLogDlg& viewer = OpenViewer(false);
    EXPECT_EQ(viewer.GetModel()->rowCount(), 0);
    EXPECT_THAT(m_shownMessages, testing::ElementsAre(90008));

    m_clock->Run();
    m_clock->Advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetModel()->rowCount() == 3; }, kWorkerWait))
        << viewer.GetModel()->rowCount();
    EXPECT_EQ(ShownStarts(viewer), StoredStarts());
    EXPECT_THAT(TakeMessageNumbers(), testing::ElementsAre());
}

// Sorted newest first and scrolled down, a new job comes in at the top while the rows in view and the
// selected row stay; sorted oldest first, it comes in at the bottom. Never a reload, never a job twice.
TEST_F(LiveViewer, NewJobsComeInWithoutAReloadKeepingSortSelectionAndScroll)
{
    Start();
    m_clock->Run();
    m_clock->Advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return StoredJobs() == 3; }, kWorkerWait));
    AddOldJobs(300);
    CJobLogDlg& viewer = OpenViewer();
    ASSERT_EQ(viewer.GetModel()->rowCount(), 303);
    const int start = StartColumn(viewer);
    ASSERT_GE(start, 0);
    int resets = 0;
    QObject::connect(viewer.GetModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    // Newest first by a heading click (two: ascending, then descending).
    viewer.SortByColumn(start);
    viewer.SortByColumn(start);
    ASSERT_FALSE(viewer.IsSortAscending());
    QTableView* list = viewer.GetList();
    list->selectRow(150);
    const std::vector<std::string> selected = SelectedStarts(viewer);
    ASSERT_EQ(selected.size(), 1u);
    list->scrollTo(viewer.GetModel()->index(100, 0), QAbstractItemView::PositionAtTop);
    const int topRow = list->rowAt(0);
    ASSERT_GT(topRow, 0);
    const std::string topStart = Cell(viewer, topRow, start);

    NextCollection();
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetModel()->rowCount() == 304; }, kWorkerWait));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(InOrder(viewer, start, false));
    EXPECT_EQ(ShownStarts(viewer), StoredStarts());
    EXPECT_EQ(SelectedStarts(viewer), selected);
    EXPECT_EQ(list->selectionModel()->selectedRows().at(0).row(), 151);
    EXPECT_EQ(Cell(viewer, list->rowAt(0), start), topStart);
    EXPECT_EQ(list->rowAt(0), topRow + 1);

    // Oldest first: the next job comes in at the bottom, the view at the top stays at the top.
    viewer.SortByColumn(start);
    ASSERT_TRUE(viewer.IsSortAscending());
    list->scrollToTop();
    const std::string newest = Cell(viewer, 303, start);
    NextCollection();
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetModel()->rowCount() == 305; }, kWorkerWait));
    EXPECT_EQ(resets, 0);
    EXPECT_TRUE(InOrder(viewer, start, true));
    EXPECT_EQ(ShownStarts(viewer), StoredStarts());
    EXPECT_EQ(Cell(viewer, 303, start), newest);
    EXPECT_EQ(SelectedStarts(viewer), selected);
    EXPECT_EQ(list->rowAt(0), 0);
    EXPECT_EQ(Cell(viewer, 0, start), "02/01/20 00:00:00");

    // No job came in twice: every start time shown once, as stored.
    const std::multiset<std::string> shown = ShownStarts(viewer);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), StoredStarts().size());
    EXPECT_EQ(tallywick::store::DatabaseErrors::Count(), 0);
}

// The extracted dates hold for the jobs that come in as for a load.
TEST_F(LiveViewer, NewJobsOutsideTheExtractedDatesStayOut)
{
    Start();
    m_clock->Run();
    m_clock->Advance(1);
    ASSERT_TRUE(processEventsUntil([&] { return StoredJobs() == 3; }, kWorkerWait));
    CJobLogDlg& viewer = OpenViewer();
    ASSERT_EQ(viewer.GetModel()->rowCount(), 3);

    const auto extract = [&](QDate from, QDate to) {
        viewer.ShowDateBar();
        auto* start = tallywick::ui::DialogControls::Find<QDateEdit>(&viewer, CJobLogDlg::kStartPicker);
        auto* end = tallywick::ui::DialogControls::Find<QDateEdit>(&viewer, CJobLogDlg::kEndPicker);
        start->setDate(from);
        end->setDate(to);
        viewer.Extract();
        processEventsUntil([&] { return !viewer.IsLoading(); });
    };
    extract(QDate(2001, 1, 1), QDate(2001, 1, 31));
    ASSERT_EQ(viewer.GetModel()->rowCount(), 0);
    const int reads = viewer.GetStoredJobReads();
    NextCollection();
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetStoredJobReads() > reads; }, kWorkerWait));
    EXPECT_EQ(viewer.GetModel()->rowCount(), 0);

    extract(QDate(2000, 1, 1), QDate(2099, 12, 31));
    ASSERT_EQ(viewer.GetModel()->rowCount(), 4);
    int resets = 0;
    QObject::connect(viewer.GetModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    NextCollection();
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetModel()->rowCount() == 5; }, kWorkerWait));
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(ShownStarts(viewer), StoredStarts());
}

} // namespace
