// The job log viewer and the column settings dialog, headless on the offscreen platform with the real store
// (the driver manager and our driver on a log in the test's installation copy) and a stand-in main window
// that answers and relays the window messages as the main window does.
#include "CsvReadBack.h"
#include "StoreTestSupport.h"
#include "TestFiles.h"
#include "UiTestFixture.h"

#include "app/CProfile.h"
#include "comm/PrinterEntry.h"
#include "platform/registry/Registry.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "ui/CColumnSettingDlg.h"
#include "ui/CJobLogDlg.h"
#include "ui/CWaitDlg.h"
#include "ui/DialogControls.h"
#include "ui/FileDialog.h"
#include "ui/JobLogListModel.h"
#include "ui/MenuCommands.h"
#include "ui/MessageBox.h"
#include "ui/WindowMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace tallywick;
using namespace tallywick::test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using ui::CJobLogDlg;
using ui::WindowMessages::kCloseViewer;
using ui::WindowMessages::kColumnSettingsClosed;
using ui::WindowMessages::kUnitChanged;
using ui::WindowMessages::kViewerLoading;

namespace
{

// The fake plug-in lists every column kind, with two inks between 6 and 8.
const int kPluginColumns[] = {1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
// Read by FakeGetColumnArray. SetUp clears it, so a failure switched on by one test does not carry
// into the next.
std::atomic<bool> g_columnListFails{false};

// Copies at most capacity identifiers but always reports the full count. With 19 entries and a
// capacity of 10, the first 10 are written and *count is 19. On failure it returns 0 and leaves
// ids and count untouched.
extern "C" int FakeGetColumnArray(int* ids, int capacity, int* count)
{
    if (g_columnListFails)
        return 0;
    // 19 entries. Kind 7 appears twice, so the ink kind expands to two columns, "Ink A" and "Ink
    // B".
    const int n = static_cast<int>(std::size(kPluginColumns));
    for (int i = 0; i < n && i < capacity; ++i)
        ids[i] = kPluginColumns[i];
    *count = n;
    return 1;
}

// Ink 0 gives "Ink A" and ink 1 gives "Ink B", the two ink headings the tests expect. snprintf
// returns the length it wanted to write, so 1 means the whole text fitted, with its terminator,
// and 0 means it was cut short.
extern "C" int FakeGetInkColumnString(int ink, char* buffer, int size)
{
    return std::snprintf(buffer, static_cast<size_t>(size), "Ink %c", 'A' + ink) < size ? 1 : 0;
}

// The record "<start>|<end>|<size>|<name>" gives the start (9), end (10), size (16) and name (1) columns.
std::string Part(const char* record, int part)
{
    // Each pass drops everything up to and including the next '|'. For "24/03/05 04:00:00|24/03/05
    // 05:00:00|420 x 594 mm|poster", part 2 leaves "420 x 594 mm|poster" after two passes.
    std::string text(record);
    for (int i = 0; i < part; ++i)
        text = text.substr(std::min(text.size(), text.find('|') + 1));
    // The field ends at the next '|', or at the end for the last field. That is how part 3 returns
    // a name such as "poster", an empty name, or one holding commas, quotes and a newline.
    return text.substr(0, text.find('|'));
}

// Only the start, end, size and name columns come from the record. Every other identifier gets a
// fixed text, so id 5 shows "v5" on every row.
extern "C" int FakeGetColumnString(const char* record, int id, char* buffer, int size)
{
    const std::string value = id == 9    ? Part(record, 0)
                              : id == 10 ? Part(record, 1)
                              : id == 16 ? Part(record, 2)
                              : id == 1  ? Part(record, 3)
                                         : "v" + std::to_string(id);
    // Returns 1 only when the value fits in size, as the ink fake does.
    return std::snprintf(buffer, static_cast<size_t>(size), "%s", value.c_str()) < size ? 1 : 0;
}

// The record is ignored: ink 0 is "1 ml" on every row, which the first test reads in display
// column 6.
extern "C" int FakeGetInkInfo(const char*, int ink, char* buffer, int size)
{
    return std::snprintf(buffer, static_cast<size_t>(size), "%d ml", ink + 1) < size ? 1 : 0;
}

// Answers 0x420 with the printer entry and relays 0x437 and 0x435 to every viewer, as the main window does;
// remembers every other message it receives.
class StandInMainWindow : public platform::MessageTarget
{
public:
    // wParam and lParam carry pointers here: a C string with the printer name and, for
    // kGetPrinterEntry, the snapshot to fill.
    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override
    {
        if (id == ui::WindowMessages::kGetPrinterEntry) {
            const std::string name = reinterpret_cast<const char*>(wParam);
            if (name != entry.printerName)
                return 0;
            *reinterpret_cast<comm::PrinterSnapshot*>(lParam) = comm::TakeSnapshot(entry);
            return 1;
        }
        // Every other message is recorded before it is acted on, so Count sees it even when the
        // relay below posts more messages.
        received.push_back(id);
        // Counts the viewers that report loading when the worker's message is handled. A non-zero
        // total shows the user-interface thread answered the worker in the middle of a load.
        if (id == ui::WindowMessages::kWorkerEnded)
            for (CJobLogDlg* viewer : viewers)
                answeredWhileLoading += viewer->IsLoading() ? 1 : 0;
        // The name is copied into a std::string at once, so closedNames does not keep the sender's
        // pointer.
        if (id == kCloseViewer)
            closedNames.emplace_back(reinterpret_cast<const char*>(wParam));
        if (id == kColumnSettingsClosed)
            columnSettingsAnswers.push_back(static_cast<int>(wParam));
        // The relay posts to every registered viewer, the sender included. Two viewers therefore
        // add two loads, four load messages, after one unit change.
        if (id == kUnitChanged)
            for (CJobLogDlg* viewer : viewers)
                platform::PostMessage(viewer->Id(), kUnitChanged);
        // Only an OK answer (wParam 1) makes the viewers reload their columns. A cancelled dialog
        // leaves them as they are.
        if (id == kColumnSettingsClosed && wParam == 1)
            for (CJobLogDlg* viewer : viewers)
                platform::PostMessage(viewer->Id(), ui::WindowMessages::kColumnsChanged);
        return 0;
    }
    // Each viewer load posts kViewerLoading twice, at its start and at its end, so one load adds 2
    // to this count.
    int Count(std::uint32_t id) const
    {
        return static_cast<int>(std::count(received.begin(), received.end(), id));
    }

    // The printer entry that kGetPrinterEntry copies out. The viewers work on snapshots of it, so
    // the tests can check that it stays untouched.
    comm::PrinterEntry entry;
    // Raw pointers to viewers owned by the fixture's m_viewers. They are only used while the
    // fixture lives.
    std::vector<CJobLogDlg*> viewers;
    std::vector<std::uint32_t> received;
    std::vector<std::string> closedNames;
    std::vector<int> columnSettingsAnswers;
    // Summed over all kWorkerEnded messages, counting one for each viewer that was loading when
    // the message was handled.
    int answeredWhileLoading = 0;
};

class JobLogViewerTest : public UiTestFixture
{
protected:
    // Each test starts with an empty Joblog folder that holds only the template, and with English
    // dates.
    void SetUp() override
    {
        UiTestFixture::SetUp();
        g_columnListFails = false;
        // copy_file does not create folders, so the Joblog folder has to exist first.
        fs::create_directories(fs::path(Installation()) / "Joblog");
        fs::copy_file(builtInstallation() / "Joblog" / "BASE.mdb",
                      fs::path(Installation()) / "Joblog" / "BASE.mdb");
        StoreTestBase::RegisterDataSource(2000);
        store::DatabaseErrors::Reset();
        // SQLSTATE 23000 is the standard class for an integrity constraint violation. Ignoring it
        // keeps a job stored twice, as in the collector test, out of DatabaseErrors::Count.
        // TearDown empties the list again.
        store::DatabaseErrors::SetIgnoredStates({"23000"});
        App().SetMainWindowTarget(m_main.Id());
        // English turns the stored year/month/day dates into month/day/year. The language is read
        // at each load.
        SetLanguage("English");

        comm::PrinterEntry& entry = m_main.entry;
        entry.printerName = "Morvi in the back room";
        entry.driverName = "ORVAN Morvi 44";
        entry.entrySerial = "SN0001";
        // The viewer reaches the plug-in only through these function pointers, so the fakes above
        // decide the column kinds and cell texts.
        entry.GetColumnArray = FakeGetColumnArray;
        entry.GetInkColumnString = FakeGetInkColumnString;
        entry.GetColumnString = FakeGetColumnString;
        entry.GetInkInfo = FakeGetInkInfo;
    }
    void TearDown() override
    {
        // The viewers and the column dialog go before the fixture base is torn down, while m_main,
        // a member, still exists for anything they send on closing.
        m_viewers.clear();
        m_columnDialog.reset();
        store::DatabaseErrors::SetIgnoredStates({});
        UiTestFixture::TearDown();
    }

    static void SetLanguage(const std::string& language)
    {
        // The language is written under LocalMachine, while Settings() reads and writes the
        // CurrentUser profile.
        platform::Registry::SetString(platform::Registry::Hive::LocalMachine, app::CProfile::kProgramKey,
                                      "Language", language);
    }
    static app::CProfile Settings() { return {app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey}; }
    static QString Text(int number) { return ui::CTallywickUiApp::Text(number); }

    std::string LogPath() const
    {
        // The path follows from the model and the serial number. With an empty serial number the
        // viewer has no log to show (message 90008).
        return store::CMainMDBFileAccess("Morvi 44", m_main.entry.entrySerial).GetFilePath();
    }
    // Makes the log as the worker does and stores the jobs "<start>|<end>|<size>|<name>" through it.
    void MakeLog(const std::vector<std::string>& records)
    {
        // A copy, so that RefreshColumnIds fills this entry and not m_main.entry, which the first
        // test checks is left at zero pairs.
        comm::PrinterEntry entry = m_main.entry;
        ASSERT_EQ(comm::RefreshColumnIds(entry), 1);
        const store::JobLogPrinter printer = comm::ToJobLogPrinter(entry);
        store::CMainMDBFileAccess log("Morvi 44", entry.entrySerial);
        // The log is created only when it is missing, so a second call adds to the same file.
        if (!fs::exists(log.GetFilePath())) {
            ASSERT_EQ(log.CreateDatabase(printer), 1);
        }
        ASSERT_EQ(log.OpenDatabase(false), 1);
        // Job numbers start at 1 in record order on every call.
        int job = 1;
        for (const std::string& record : records)
            ASSERT_EQ(log.InsertJob(printer, job++, record), 1) << record;
        log.CloseAll();
    }
    // Adds count jobs straight through SQLite (quicker for long logs), started one second apart.
    void AddManyJobs(int count)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(LogPath().c_str(), &db), SQLITE_OK);
        // The table's columns are named by display texts. Text 50009 is the name column and texts
        // 50017 and 50018 are the start and end columns (text 50008 plus the kind). The job
        // numbers go in the column named by text 100001.
        const std::string sql = "INSERT INTO JobLog ([" + Text(100001).toStdString() + "], [" +
                                Text(50017).toStdString() + "], [" + Text(50018).toStdString() + "], [" +
                                Text(50009).toStdString() + "]) VALUES (?, ?, ?, ?)";
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        // One transaction for all rows, so thousands of inserts commit once.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < count; ++i) {
            char start[32];
            // Seconds from midnight of 2020-01-01 in the stored year/month/day form: i = 3725
            // gives "20/01/01 01:02:05". Even 30000 jobs stay on that day, older than every
            // MakeLog job, so those jobs still come first in a newest-first list.
            std::snprintf(start, sizeof start, "20/01/%02d %02d:%02d:%02d", 1 + i / 86400, i / 3600 % 24,
                          i / 60 % 60, i % 60);
            // Job numbers 100000 and up stay clear of MakeLog's 1, 2, 3 and of the worker thread's
            // 60000 range. SQLITE_TRANSIENT makes SQLite copy each temporary string before it
            // dies.
            sqlite3_bind_text(st, 1, std::to_string(100000 + i).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, start, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, start, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, ("bulk " + std::to_string(i)).c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            // Reset lets the one prepared statement take the next row's values.
            sqlite3_reset(st);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }

    // Opens a viewer as the main window does and waits for its first load.
    CJobLogDlg& OpenViewer()
    {
        m_viewers.push_back(std::make_unique<CJobLogDlg>());
        CJobLogDlg& viewer = *m_viewers.back();
        m_main.viewers.push_back(&viewer);
        viewer.SetPrinterName(m_main.entry.printerName);
        // Counted before Create, because Create starts the first load. Its two messages are then
        // the +2 waited for.
        const int loadsBefore = m_main.Count(kViewerLoading);
        // A viewer whose Create fails is not waited on. The failing column-list case relies on
        // this, as that viewer starts no load.
        if (viewer.Create())
            WaitForLoads(viewer, loadsBefore + 2);
        return viewer;
    }
    // Waits until the viewer has reported the end of a load (0x445 counted up to loads) and is idle.
    void WaitForLoads(CJobLogDlg& viewer, int loads)
    {
        // Needs both conditions: the end message can arrive while the viewer still reports
        // loading, and a count alone would also pass on an earlier load.
        EXPECT_TRUE(
            processEventsUntil([&] { return m_main.Count(kViewerLoading) >= loads && !viewer.IsLoading(); }));
    }
    void Reload(CJobLogDlg& viewer)
    {
        const int before = m_main.Count(kViewerLoading);
        viewer.RefreshView();
        WaitForLoads(viewer, before + 2);
    }

    static QStringList Headings(const CJobLogDlg& viewer)
    {
        QStringList headings;
        const ui::JobLogListModel* model = viewer.GetModel();
        for (int c = 0; c < model->columnCount(); ++c)
            headings << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        return headings;
    }
    static int ColumnOf(const CJobLogDlg& viewer, int textNumber)
    {
        // -1 when no heading has that text, as for a hidden kind.
        return static_cast<int>(Headings(viewer).indexOf(Text(textNumber)));
    }
    // Values in the model's row order, which is the order the viewer shows after sorting.
    static QStringList Column(const CJobLogDlg& viewer, int column)
    {
        QStringList values;
        const ui::JobLogListModel* model = viewer.GetModel();
        for (int r = 0; r < model->rowCount(); ++r)
            values << model->data(model->index(r, column), Qt::DisplayRole).toString();
        return values;
    }
    static void Trigger(CJobLogDlg& viewer, int command)
    {
        QAction* action = nullptr;
        // Searches the top-level menus in order and keeps the first match.
        for (QAction* top : viewer.GetMenuBar()->actions())
            if (top->menu() && !action)
                action = ui::MenuCommands::Find(top->menu(), command);
        // A failed ASSERT here returns from this helper only. The calling test goes on.
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
    }

    StandInMainWindow m_main;
    std::vector<std::unique_ptr<CJobLogDlg>> m_viewers;
    std::unique_ptr<ui::CColumnSettingDlg> m_columnDialog;
};

const std::vector<std::string> kThreeJobs = {"24/03/05 04:00:00|24/03/05 05:00:00|420 x 594 mm|poster",
                                             "24/03/06 09:00:00|24/03/06 10:00:00|210 x 297 mm|9",
                                             "24/03/08 12:00:00|24/03/08 13:00:00|100 x 100 mm|10"};

TEST_F(JobLogViewerTest, FirstRunShowsEveryKindInOrderCentredInMetreNewestFirst)
{
    MakeLog(kThreeJobs);
    CJobLogDlg& viewer = OpenViewer();

    QStringList expected;
    // Kinds 1 to 18 headed by text 50008 plus the kind, except kind 7, which the plug-in lists
    // twice and which becomes the two ink columns. That makes 19 headings.
    for (int id = 1; id <= 18; ++id)
        if (id == 7)
            expected << "Ink A"
                     << "Ink B";
        else
            expected << Text(50008 + id);
    EXPECT_EQ(Headings(viewer), expected);
    const QHeaderView* header = viewer.GetList()->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        EXPECT_EQ(header->sectionSize(c), CJobLogDlg::kDefaultColumnWidth) << c;
    // The viewer's own copy of the entry keeps the display positions of the load: identifier c at c - 1,
    // both inks at 6. The main window's entry, which the worker writes, is not touched.
    ASSERT_NE(viewer.GetEntry(), nullptr);
    // 19 pairs, one for each identifier kPluginColumns returned, the duplicate 7 included.
    ASSERT_EQ(viewer.GetEntry()->pairCount, static_cast<int>(std::size(kPluginColumns)));
    for (int k = 0; k < viewer.GetEntry()->pairCount; ++k)
        EXPECT_EQ(viewer.GetEntry()->columnTable[k].displayPosition, viewer.GetEntry()->columnTable[k].columnId - 1)
            << k;
    for (const comm::ColumnPair& pair : m_main.entry.columnTable)
        EXPECT_EQ(pair.displayPosition, 0);
    EXPECT_EQ(m_main.entry.pairCount, 0);

    EXPECT_EQ(viewer.windowTitle(), Text(30000) + " - Morvi in the back room (" + Text(30001) + ". SN0001)");
    const QRect area = viewer.screen()->availableGeometry();
    EXPECT_LE(std::abs(viewer.geometry().center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(viewer.geometry().center().y() - area.center().y()), 2);
    // Unit 0 is metre mode, the default when nothing is stored.
    EXPECT_EQ(viewer.GetUnit(), 0);

    // Newest first, dates month/day/year in English, sizes as stored in metre mode.
    EXPECT_THAT(Column(viewer, ColumnOf(viewer, 50009)), ElementsAre("10", "9", "poster"));
    EXPECT_THAT(Column(viewer, ColumnOf(viewer, 50017)),
                ElementsAre("03/08/24 12:00:00", "03/06/24 09:00:00", "03/05/24 04:00:00"));
    EXPECT_THAT(Column(viewer, ColumnOf(viewer, 50024)),
                ElementsAre("100 x 100 mm", "210 x 297 mm", "420 x 594 mm"));
    // Display column 6 is the first ink column, "Ink A", whose fake value is "1 ml" for ink 0.
    EXPECT_THAT(Column(viewer, 6), ElementsAre("1 ml", "1 ml", "1 ml"));
    EXPECT_TRUE(TakeMessageNumbers().empty());
    // One load: started and ended.
    EXPECT_EQ(m_main.Count(kViewerLoading), 2);
}

TEST_F(JobLogViewerTest, StoredOrdersAreRepairedWhenTheyCollideOrLieOutOfRange)
{
    MakeLog(kThreeJobs);
    app::CProfile settings = Settings();
    // 3 and 5 both at 2: 5 moves to the next free place. 18 or more means identifier - 1. -1 hides.
    settings.WriteInt("Joblog", "Item03Order", 2);
    settings.WriteInt("Joblog", "Item05Order", 2);
    settings.WriteInt("Joblog", "Item02Order", 40);
    settings.WriteInt("Joblog", "Item07Order", -1);
    // Kinds 8 to 18 are hidden first. The next line then gives kind 9 place 0, so 9 alone of them
    // is shown: the order of these writes matters.
    for (int id = 8; id <= 18; ++id)
        settings.WriteInt("Joblog", "Item" + std::string(id < 10 ? "0" : "") + std::to_string(id) + "Order",
                          -1);
    settings.WriteInt("Joblog", "Item09Order", 0);
    CJobLogDlg& viewer = OpenViewer();
    // 1 at 0; 2 (40) at 1; 3 at 2; 4 (none stored: where 3 ended) moves on to 3; 5 (2) to 4; 6 to 5; 9 (0)
    // to 6.
    EXPECT_EQ(Headings(viewer), QStringList({Text(50009), Text(50010), Text(50011), Text(50012), Text(50013),
                                             Text(50014), Text(50017)}));
    // Column 6 is kind 9, the start column, so its values are dates, newest first.
    EXPECT_THAT(Column(viewer, 6),
                ElementsAre("03/08/24 12:00:00", "03/06/24 09:00:00", "03/05/24 04:00:00"));
}

TEST_F(JobLogViewerTest, HeadingClicksSortAscendingThenDescendingByValue)
{
    // Names 9, 10, an empty one and "b", started on four days in a row. Their start order differs
    // from their name order.
    MakeLog(
        {"24/03/05 04:00:00|24/03/05 05:00:00|1 x 1 mm|9", "24/03/06 04:00:00|24/03/06 05:00:00|1 x 1 mm|10",
         "24/03/07 04:00:00|24/03/07 05:00:00|1 x 1 mm|", "24/03/08 04:00:00|24/03/08 05:00:00|1 x 1 mm|b"});
    CJobLogDlg& viewer = OpenViewer();
    const int name = ColumnOf(viewer, 50009);
    const int start = ColumnOf(viewer, 50017);
    QHeaderView* header = viewer.GetList()->horizontalHeader();
    // A press and a release at the middle of the section, sent to the header's viewport, which is
    // where QHeaderView takes its clicks.
    const auto click = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, header->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &press);
        QApplication::sendEvent(header->viewport(), &release);
    };
    // By value: an empty cell first, 9 before 10, texts after numbers.
    click(name);
    EXPECT_THAT(Column(viewer, name), ElementsAre("", "9", "10", "b"));
    click(name);
    EXPECT_THAT(Column(viewer, name), ElementsAre("b", "10", "9", ""));
    EXPECT_FALSE(viewer.IsSortAscending());
    click(start);
    EXPECT_EQ(viewer.GetSortColumn(), start);
    // Start ascending gives the jobs in the order they were stored.
    EXPECT_THAT(Column(viewer, name), ElementsAre("9", "10", "", "b"));
    // A reload leaves the rows in query order, the choice kept.
    Reload(viewer);
    EXPECT_THAT(Column(viewer, name), ElementsAre("b", "", "10", "9"));
    EXPECT_EQ(viewer.GetSortColumn(), start);
}

TEST_F(JobLogViewerTest, DatesAreReorderedForEnglishOnly)
{
    // Stored as year/month/day: "10/12/31" is 31 December 2010, shown in English as "12/31/10".
    MakeLog({"10/12/31 23:59:00|11/01/01 00:10:00|1 x 1 mm|n"});
    CJobLogDlg& english = OpenViewer();
    EXPECT_THAT(Column(english, ColumnOf(english, 50017)), ElementsAre("12/31/10 23:59:00"));
    EXPECT_THAT(Column(english, ColumnOf(english, 50018)), ElementsAre("01/01/11 00:10:00"));
    // The language is changed in the profile, and the reload reads it again: in Japanese the
    // stored order stays.
    SetLanguage("Japanese");
    Reload(english);
    EXPECT_THAT(Column(english, ColumnOf(english, 50017)), ElementsAre("10/12/31 23:59:00"));
}

TEST_F(JobLogViewerTest, FeetInOneViewerReloadsEveryViewerInInches)
{
    MakeLog(kThreeJobs);
    CJobLogDlg& first = OpenViewer();
    CJobLogDlg& second = OpenViewer();
    // Both viewers have finished their first loads. Each has two load messages from here on.
    const int loads = m_main.Count(kViewerLoading);
    Trigger(first, CJobLogDlg::kFeet);
    // The command stores the unit and tells the main window, which relays it to every viewer.
    EXPECT_EQ(Settings().ReadInt("Joblog", "Unit", 0), 1);
    EXPECT_TRUE(processEventsUntil([&] { return m_main.Count(kViewerLoading) >= loads + 4; }));
    EXPECT_EQ(m_main.Count(kUnitChanged), 1);
    WaitForLoads(second, loads + 4);
    for (CJobLogDlg* viewer : {&first, &second}) {
        EXPECT_EQ(viewer->GetUnit(), 1);
        // The last row is the oldest job, 420 x 594 mm. 420 / 25.4 = 16.535 and 594 / 25.4 =
        // 23.386, shown as 16.5 x 23.4, and 16.535 × 23.386 is about 386.7 for the next column.
        EXPECT_EQ(Column(*viewer, ColumnOf(*viewer, 50024)).last(), "16.5 x 23.4 " + Text(30051));
        EXPECT_EQ(Column(*viewer, ColumnOf(*viewer, 50025)).last(), "386.7 " + Text(30051) + "2");
    }
    // The change made in the second viewer reloads the first as well, 4 more messages.
    Trigger(second, CJobLogDlg::kMetre);
    EXPECT_TRUE(processEventsUntil([&] { return m_main.Count(kViewerLoading) >= loads + 8; }));
    WaitForLoads(first, loads + 8);
    EXPECT_EQ(Column(first, ColumnOf(first, 50024)).last(), "420 x 594 mm");
}

TEST_F(JobLogViewerTest, DateBarFiltersOnlyOnExtractAndKeepsTheWholeFirstDay)
{
    // The last job starts on 7 March but ends at 00:00 on 8 March. The expected list shows it left
    // out, while the job ending 23:59:59 on 7 March stays in.
    MakeLog({"24/03/04 22:00:00|24/03/04 23:59:59|1 x 1 mm|before",
             "24/03/05 04:00:00|24/03/05 05:00:00|1 x 1 mm|early",
             "24/03/07 22:00:00|24/03/07 23:59:59|1 x 1 mm|last",
             "24/03/07 23:59:00|24/03/08 00:00:00|1 x 1 mm|after"});
    // The stored dates are in yyyymmdd form and fill the two pickers when the bar is shown.
    Settings().WriteString("Joblog", "Select Start Date", "20240305");
    Settings().WriteString("Joblog", "Select End Date", "20240307");
    CJobLogDlg& viewer = OpenViewer();
    const int name = ColumnOf(viewer, 50009);
    const int loads = m_main.Count(kViewerLoading);

    Trigger(viewer, CJobLogDlg::kSelectDate);
    ASSERT_TRUE(viewer.IsDateBarVisible());
    auto* start = ui::DialogControls::Find<QDateEdit>(&viewer, CJobLogDlg::kStartPicker);
    auto* end = ui::DialogControls::Find<QDateEdit>(&viewer, CJobLogDlg::kEndPicker);
    EXPECT_EQ(start->date(), QDate(2024, 3, 5));
    EXPECT_EQ(end->date(), QDate(2024, 3, 7));
    // The end picker cannot go before the start date.
    EXPECT_EQ(end->minimumDate(), QDate(2024, 3, 5));
    // Shown but not extracted: nothing reloads, nothing is filtered.
    EXPECT_EQ(m_main.Count(kViewerLoading), loads);
    EXPECT_EQ(Column(viewer, name).size(), 4);

    ui::DialogControls::Find<QPushButton>(&viewer, CJobLogDlg::kExtractButton)->click();
    WaitForLoads(viewer, loads + 2);
    // The job that ended at 05:00 on the first day is in.
    EXPECT_THAT(Column(viewer, name), ElementsAre("last", "early"));
    // The title gets the extracted range with four-digit years, month first.
    EXPECT_EQ(viewer.windowTitle(), viewer.GetBaseTitle() + " 03/05/2024 - 03/07/2024");

    start->setDate(QDate(2024, 3, 6));
    // Moving the start date moves the end picker's lower limit with it.
    EXPECT_EQ(end->minimumDate(), QDate(2024, 3, 6));
    Trigger(viewer, CJobLogDlg::kRefresh);
    WaitForLoads(viewer, loads + 4);
    EXPECT_THAT(Column(viewer, name), ElementsAre("last"));
    // The refresh reloads with the bar's dates and stores the new start.
    EXPECT_EQ(Settings().ReadString("Joblog", "Select Start Date", ""), "20240306");

    // Closing the bar after an extract reloads without the filter: all 4 jobs, and the plain
    // title.
    ui::DialogControls::Find<QPushButton>(&viewer, CJobLogDlg::kCloseDateBarButton)->click();
    WaitForLoads(viewer, loads + 6);
    EXPECT_FALSE(viewer.IsDateBarVisible());
    EXPECT_EQ(viewer.windowTitle(), viewer.GetBaseTitle());
    EXPECT_EQ(Column(viewer, name).size(), 4);
    // Closing it again without an extract does not reload.
    Trigger(viewer, CJobLogDlg::kSelectDate);
    Trigger(viewer, CJobLogDlg::kSelectDate);
    // Gives any queued reload 50 ms to show itself before the count is checked.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(m_main.Count(kViewerLoading), loads + 6);
}

TEST_F(JobLogViewerTest, DeleteLogAsksFirstAndLeavesAnEmptyListWithoutAMessage)
{
    MakeLog(kThreeJobs);
    CJobLogDlg& viewer = OpenViewer();
    // The preset answer serves one question only. The second delete below takes the box's own
    // answer and removes the log.
    ui::MessageBox::SetNextAnswer(ui::MessageBox::kCancel);
    Trigger(viewer, CJobLogDlg::kDeleteLog);
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90006));
    EXPECT_TRUE(fs::exists(LogPath()));
    EXPECT_EQ(viewer.GetModel()->rowCount(), 3);

    const int loads = m_main.Count(kViewerLoading);
    Trigger(viewer, CJobLogDlg::kDeleteLog);
    // After the delete the viewer reloads a log that no longer exists. As in the 90008 test, a
    // missing log gives an empty list and no message.
    WaitForLoads(viewer, loads + 2);
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90006));
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_EQ(viewer.GetModel()->rowCount(), 0);
}

TEST_F(JobLogViewerTest, SaveCsvWritesTheListAsShownForAStandardReader)
{
    MakeLog({"24/03/05 04:00:00|24/03/05 05:00:00|420 x 594 mm|a, \"quoted\"\nname",
             "24/03/06 04:00:00|24/03/06 05:00:00|210 x 297 mm|b"});
    // Unit 1 is feet, so the sizes are written in inches.
    Settings().WriteInt("Joblog", "Unit", 1);
    // Shown: 1, 9, 10, 16, 17 (a kind without a stored order follows a hidden one into hiding).
    for (int id : {2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 18})
        Settings().WriteInt("Joblog", "Item" + std::string(id < 10 ? "0" : "") + std::to_string(id) + "Order",
                            -1);
    // The shown kinds get places 1 to 4 after kind 1. Kinds 2 to 8 are hidden, so 1 keeps place 0.
    const std::pair<const char*, int> shown[] = {
        {"Item09Order", 1}, {"Item10Order", 2}, {"Item16Order", 3}, {"Item17Order", 4}};
    for (const auto& [key, place] : shown)
        Settings().WriteInt("Joblog", key, place);
    CJobLogDlg& viewer = OpenViewer();
    viewer.SortByColumn(0);                          // the names, ascending: the quoted one first
    // The file name is taken from the preset answer instead of a real save dialog.
    const std::string path = Dir().file("out/jobs"); // no extension: ".CSV" is added
    fs::create_directories(Dir().file("out"));
    ui::FileDialog::SetNextFileName(QString::fromStdString(path));
    Trigger(viewer, CJobLogDlg::kSaveCsv);
    EXPECT_EQ(ui::FileDialog::TakeAskedCount(), 1);
    EXPECT_TRUE(TakeMessageNumbers().empty());

    const std::string written = readFile(path + ".CSV");
    // Rows end in CR LF.
    EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
    // A Python csv reader parses the file, so the quoting of the comma, quotes and newline in the
    // first name is checked as such a reader sees it.
    const auto rows = ReadCsvWithPython(path + ".CSV");
    const std::string inch = Text(30051).toStdString();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_THAT(rows[0], ElementsAreArray(std::vector<std::string>{
                             Text(50009).toStdString(), Text(50017).toStdString(), Text(50018).toStdString(),
                             Text(50024).toStdString(), Text(50025).toStdString()}));
    EXPECT_THAT(rows[1], ElementsAre("a, \"quoted\"\nname", "03/05/24 04:00:00", "03/05/24 05:00:00",
                                     "16.5 x 23.4 " + inch, "386.7 " + inch + "2"));
    // 210 / 25.4 = 8.27 and 297 / 25.4 = 11.69, shown as 8.3 x 11.7, with an area of about 96.7.
    EXPECT_THAT(rows[2], ElementsAre("b", "03/06/24 04:00:00", "03/06/24 05:00:00", "8.3 x 11.7 " + inch,
                                     "96.7 " + inch + "2"));

    // A file that cannot be written: message 90007.
    ui::FileDialog::SetNextFileName(QString::fromStdString(Dir().file("missing/jobs.csv")));
    Trigger(viewer, CJobLogDlg::kSaveCsv);
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90007));
    // Cancelled in the save dialog: nothing happens.
    ui::FileDialog::SetNextFileName("");
    Trigger(viewer, CJobLogDlg::kSaveCsv);
    EXPECT_TRUE(TakeMessageNumbers().empty());
}

TEST_F(JobLogViewerTest, CancellingALongExportLeavesTheOldFileAsItWas)
{
    MakeLog(kThreeJobs);
    AddManyJobs(3000);
    CJobLogDlg& viewer = OpenViewer();
    // 3 MakeLog jobs plus 3000 bulk jobs.
    ASSERT_EQ(viewer.GetModel()->rowCount(), 3003);
    const std::string path = Dir().file("jobs.csv");
    writeFile(path, "the old export\r\n");
    ui::FileDialog::SetNextFileName(QString::fromStdString(path));
    // Press Cancel in the progress window as soon as it shows the first progress.
    QString progressText;
    QTimer presser;
    // Interval 0 fires on each pass of the event loop, including the one that runs while Trigger
    // is inside the export below.
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<ui::CWaitDlg*>(window); wait && wait->isVisible()) {
                auto* cancel = ui::DialogControls::Find<QPushButton>(wait, ui::CWaitDlg::kCancelButton);
                auto* message = ui::DialogControls::Find<QWidget>(wait, ui::CWaitDlg::kMessage);
                // Waits until the message holds the total row count, so the click comes after the
                // first progress report and not before the export starts.
                if (cancel && cancel->isVisible() && message &&
                    ui::DialogControls::GetText(message).contains("3003")) {
                    progressText = ui::DialogControls::GetText(message);
                    cancel->click();
                }
            }
    });
    presser.start();
    // Returns only when the export has finished or been cancelled, so the timer is stopped
    // afterwards.
    Trigger(viewer, CJobLogDlg::kSaveCsv);
    presser.stop();
    // The progress message filled in with the 1000 rows written so far and the 3003 in all.
    EXPECT_EQ(progressText, Text(70350).arg(1000).arg(3003));
    EXPECT_EQ(readFile(path), "the old export\r\n");
    // No file whose name continues "jobs.csv." is left next to the target.
    for (const auto& file : fs::directory_iterator(Dir().path()))
        EXPECT_EQ(file.path().string().find("jobs.csv."), std::string::npos) << file.path();
    EXPECT_TRUE(TakeMessageNumbers().empty());
}

TEST_F(JobLogViewerTest, WidthsAreHeldWithinLimitsAndKeptWithThePlaceAndUnit)
{
    MakeLog(kThreeJobs);
    CJobLogDlg& viewer = OpenViewer();
    QHeaderView* header = viewer.GetList()->horizontalHeader();
    // The section widths are kept within limits: 5 becomes the minimum and 900 the maximum.
    header->resizeSection(0, 5);
    header->resizeSection(1, 900);
    header->resizeSection(6, 140);
    EXPECT_EQ(header->sectionSize(0), CJobLogDlg::kMinColumnWidth);
    EXPECT_EQ(header->sectionSize(1), CJobLogDlg::kMaxColumnWidth);
    viewer.move(40, 50);
    viewer.resize(600, 300);

    // Enter and Escape leave the viewer open; the close box runs the close sequence.
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&viewer, &press);
    }
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(m_main.Count(kCloseViewer), 0);
    // F10 reaches the menus.
    QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
    QApplication::sendEvent(&viewer, &f10);
    ASSERT_NE(viewer.GetMenuBar()->activeAction(), nullptr);
    EXPECT_EQ(viewer.GetMenuBar()->activeAction()->text(), Text(80011));
    // The menu F10 opened is closed again, so no popup is open while the viewer closes.
    if (QMenu* open = viewer.GetMenuBar()->activeAction()->menu())
        open->hide();
    viewer.close();
    EXPECT_TRUE(processEventsUntil([&] { return m_main.Count(kCloseViewer) == 1; }));
    EXPECT_THAT(m_main.closedNames, ElementsAre("Morvi in the back room"));

    app::CProfile settings = Settings();
    // These values show the limits: 20 for the narrowed name column and 500 for the widened one.
    EXPECT_EQ(settings.ReadInt("Joblog", "Item01Width", 0), 20);
    EXPECT_EQ(settings.ReadInt("Joblog", "Item02Width", 0), 500);
    // The ink column's width is stored separately for each unit. The 140 set in metre mode goes to
    // Width0, and Width1 keeps 100.
    EXPECT_EQ(settings.ReadInt("Joblog", "Item07Width0", 0), 140);
    EXPECT_EQ(settings.ReadInt("Joblog", "Item07Width1", 0), 100);
    EXPECT_EQ(settings.ReadInt("Joblog", "WindowWidth", 0), 600);
    EXPECT_EQ(settings.ReadInt("Joblog", "Unit", -1), 0);

    // The next viewer takes them back.
    CJobLogDlg& next = OpenViewer();
    EXPECT_EQ(next.GetList()->horizontalHeader()->sectionSize(6), 140);
    EXPECT_EQ(next.GetList()->horizontalHeader()->sectionSize(1), 500);
    // The next viewer reads the stored widths for its unit and the stored window size.
    EXPECT_EQ(next.size(), QSize(600, 300));
}

TEST_F(JobLogViewerTest, WhatCannotBeShownEndsInMessage90008)
{
    // No serial number: the list stays empty.
    m_main.entry.entrySerial.clear();
    OpenViewer();
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90008));

    // A log whose table does not have the plug-in's columns.
    m_main.entry.entrySerial = "SN0001";
    // A log built from the template whose JobLog table has only a job-number column and none of
    // the columns the plug-in lists.
    fs::copy_file(builtInstallation() / "Joblog" / "BASE.mdb", LogPath());
    ASSERT_TRUE(StoreTestBase::Sqlite(LogPath(), "CREATE TABLE JobLog ([Job No] CHAR(50))"));
    CJobLogDlg& mismatch = OpenViewer();
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90008));
    EXPECT_EQ(mismatch.GetModel()->rowCount(), 0);

    // No log yet: empty, and nothing to say.
    fs::remove(LogPath());
    OpenViewer();
    EXPECT_TRUE(TakeMessageNumbers().empty());

    // The plug-in gives no column list: the message, and the viewer asks to be closed at once.
    g_columnListFails = true;
    const int loads = m_main.Count(kViewerLoading);
    OpenViewer();
    EXPECT_THAT(TakeMessageNumbers(), ElementsAre(90008));
    EXPECT_TRUE(processEventsUntil([&] { return m_main.Count(kCloseViewer) == 1; }));
    // No load was started: the viewer gives up before loading, and its close request is the only
    // kCloseViewer so far.
    EXPECT_EQ(m_main.Count(kViewerLoading), loads);
}

TEST_F(JobLogViewerTest, ViewMenuIsGrayedWhileAViewerLoads)
{
    Settings().WriteInt("Joblog", "Unit", 1);
    CJobLogDlg& viewer = OpenViewer();
    // The second top-level menu is View.
    QMenu* view = viewer.GetMenuBar()->actions().at(1)->menu();
    viewer.EnableViewMenu(false);
    // While disabled, the three commands are also unchecked, so no unit shows as chosen.
    for (int command : {CJobLogDlg::kColumns, CJobLogDlg::kMetre, CJobLogDlg::kFeet}) {
        EXPECT_FALSE(ui::MenuCommands::Find(view, command)->isEnabled()) << command;
        EXPECT_FALSE(ui::MenuCommands::Find(view, command)->isChecked()) << command;
    }
    // Refresh stays available while the others are grey.
    EXPECT_TRUE(ui::MenuCommands::Find(view, CJobLogDlg::kRefresh)->isEnabled());
    viewer.EnableViewMenu(true);
    EXPECT_TRUE(ui::MenuCommands::Find(view, CJobLogDlg::kColumns)->isEnabled());
    // Enabling again restores the check from the stored unit, 1, which is feet.
    EXPECT_TRUE(ui::MenuCommands::Find(view, CJobLogDlg::kFeet)->isChecked());
    EXPECT_FALSE(ui::MenuCommands::Find(view, CJobLogDlg::kMetre)->isChecked());
    EXPECT_EQ(ui::MenuCommands::Find(view, CJobLogDlg::kColumns)->text(), Text(80019));

    // View > Columns... stores the view and asks the main window for the dialog.
    viewer.resize(640, 320);
    Trigger(viewer, CJobLogDlg::kColumns);
    EXPECT_TRUE(
        processEventsUntil([&] { return m_main.Count(ui::WindowMessages::kOpenColumnSettings) == 1; }));
    // The window size is stored before the dialog is asked for.
    EXPECT_EQ(Settings().ReadInt("Joblog", "WindowWidth", 0), 640);
}

// A change of unit or columns that comes while a viewer reads a long log is not lost: the viewer loads again
// with it once the load has ended.
TEST_F(JobLogViewerTest, AChangeDuringALoadIsAppliedWhenTheLoadEnds)
{
    MakeLog(kThreeJobs);
    // 30000 bulk rows make the load long enough for the poll to find it running with rows already
    // in the model.
    AddManyJobs(30000);
    CJobLogDlg& viewer = OpenViewer();
    ASSERT_EQ(viewer.GetUnit(), 0);
    const int loadsBefore = m_main.Count(kViewerLoading);
    bool posted = false;
    // The lambda holds a copy of its own shared_ptr, so it can schedule itself again every 2 ms
    // until the load is under way.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&, poll] {
        if (viewer.IsLoading() && viewer.GetModel()->rowCount() > 0) {
            // Another viewer's unit choice, relayed by the main window.
            Settings().WriteInt("Joblog", "Unit", 1);
            platform::PostMessage(viewer.Id(), kUnitChanged);
            posted = true;
        } else {
            QTimer::singleShot(2, *poll);
        }
    };
    QTimer::singleShot(0, *poll);
    // The load runs the event loop while it reads, so the poll fires inside this call. That is why
    // posted is already set when it returns.
    viewer.RefreshView();
    ASSERT_TRUE(posted);
    // The load that ran, then one more with the new unit.
    WaitForLoads(viewer, loadsBefore + 4);
    EXPECT_EQ(viewer.GetUnit(), 1);
    const int size = ColumnOf(viewer, 50024);
    ASSERT_GE(size, 0);
    // 100 / 25.4 = 3.94, shown as 3.9. The viewer loaded again in inches once the first load
    // ended.
    EXPECT_EQ(Column(viewer, size).first(), "3.9 x 3.9 " + Text(30051)); // the newest job, 100 x 100 mm
}

// The worker keeps storing jobs while a viewer reads a long log: no insert waits for the viewer or fails, and
// the user-interface thread answers the worker's messages during the load.
TEST_F(JobLogViewerTest, WorkerInsertsWhileAViewerLoadsALargeLog)
{
    MakeLog(kThreeJobs);
    AddManyJobs(30000);
    comm::PrinterEntry entry = m_main.entry;
    ASSERT_EQ(comm::RefreshColumnIds(entry), 1);
    const store::JobLogPrinter printer = comm::ToJobLogPrinter(entry);

    // All flags and counters are shared between this thread and the worker thread, hence atomic.
    std::atomic<bool> viewerLoading{false};
    std::atomic<bool> stop{false};
    std::atomic<int> storedDuringLoad{0};
    std::atomic<int> failed{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        int job = 1;
        while (!stop) {
            // One worker visit: a fresh object, a few inserts, closed again.
            store::CMainMDBFileAccess log("Morvi 44", "SN0001");
            if (log.OpenDatabase(false) != 1) {
                ++failed;
                break;
            }
            for (int i = 0; i < 5; ++i, ++job) {
                // An insert is counted only if a load was flagged both before and after it, so it
                // surely happened during the load.
                const bool during = viewerLoading;
                char record[96];
                // Job 75 gives "25/01/01 00:01:15|25/01/01 01:00:00|1 x 1 mm|w75". Its number,
                // 60075, stays clear of the other ranges.
                std::snprintf(record, sizeof record, "25/01/01 00:%02d:%02d|25/01/01 01:00:00|1 x 1 mm|w%d",
                              job / 60 % 60, job % 60, job);
                if (log.InsertJob(printer, 60000 + job, record) != 1)
                    ++failed;
                else if (during && viewerLoading)
                    ++storedDuringLoad;
            }
            log.CloseAll();
            // A message sent from here is answered while the viewer reads, as the worker's status is.
            if (viewerLoading)
                platform::SendMessage(m_main.Id(), ui::WindowMessages::kWorkerEnded);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        finished = true;
    });
    CJobLogDlg& viewer = OpenViewer();
    // At least two loads, and more until the worker has stored and been answered during one: on a busy
    // machine the worker may not be scheduled while a single load runs.
    for (int round = 0; round < 2 || ((storedDuringLoad == 0 || m_main.answeredWhileLoading == 0) && round < 60);
         ++round) {
        viewerLoading = true;
        Reload(viewer);
        viewerLoading = false;
    }
    stop = true;
    // The worker may have sent its message just as the load ended: keep answering until it has stopped.
    EXPECT_TRUE(processEventsUntil([&] { return finished.load(); }, std::chrono::seconds(60)));
    worker.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(storedDuringLoad, 0);
    EXPECT_GT(m_main.answeredWhileLoading, 0);
    EXPECT_EQ(store::DatabaseErrors::Count(), 0);
    // At least the 30003 rows from before. The worker's rows may add more.
    EXPECT_GE(viewer.GetModel()->rowCount(), 30003);
    EXPECT_TRUE(TakeMessageNumbers().empty());
}

// Another process collecting (tallyctl collect) tells the viewer nothing; it sees the log file change and
// adds the new jobs as it does on the worker's notice: no reload, the sort kept, each job once.
TEST_F(JobLogViewerTest, JobsAnotherCollectorStoresComeInWithoutANotice)
{
    MakeLog(kThreeJobs);
    CJobLogDlg& viewer = OpenViewer();
    ASSERT_EQ(viewer.GetModel()->rowCount(), 3);
    const int name = ColumnOf(viewer, 50009);
    viewer.SortByColumn(name);
    int resets = 0;
    // Any reload would reset the model. A count of 0 shows the new jobs were added row by row.
    QObject::connect(viewer.GetModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // A 10 ms check of the log file lets the change be seen within the waits below.
    viewer.SetLogPollInterval(10);

    comm::PrinterEntry entry = m_main.entry;
    ASSERT_EQ(comm::RefreshColumnIds(entry), 1);
    const store::JobLogPrinter printer = comm::ToJobLogPrinter(entry);
    // Each call opens, inserts and closes its own access object, as another collecting process
    // would.
    const auto collect = [&](int job, const char* record) {
        store::CMainMDBFileAccess log("Morvi 44", "SN0001");
        ASSERT_EQ(log.OpenDatabase(false), 1);
        ASSERT_EQ(log.InsertJob(printer, job, record), 1);
        log.CloseAll();
    };
    collect(7, "24/03/09 08:00:00|24/03/09 09:00:00|210 x 297 mm|5");
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetModel()->rowCount() == 4; }));
    // The same job again (a collector stores what the printer still holds) adds nothing.
    collect(7, "24/03/09 08:00:00|24/03/09 09:00:00|210 x 297 mm|5");
    collect(8, "24/03/10 08:00:00|24/03/10 09:00:00|210 x 297 mm|11");
    ASSERT_TRUE(processEventsUntil([&] { return viewer.GetModel()->rowCount() >= 5; }));
    // Waits 100 ms more so that a late extra row would be seen.
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(viewer.GetModel()->rowCount(), 5);
    EXPECT_EQ(resets, 0);
    // By value, ascending: 5, 9, 10, 11, poster.
    EXPECT_THAT(Column(viewer, name), ElementsAre("5", "9", "10", "11", "poster"));
    EXPECT_TRUE(TakeMessageNumbers().empty());
}

// ---- The column settings dialog ----

class ColumnSettingTest : public JobLogViewerTest
{
protected:
    ui::CColumnSettingDlg& OpenDialog()
    {
        // Replacing the pointer destroys the previous dialog, so a reference to it must not be
        // used after the next call.
        m_columnDialog = std::make_unique<ui::CColumnSettingDlg>();
        m_columnDialog->Create();
        return *m_columnDialog;
    }
    static QListView* List(ui::CColumnSettingDlg& dialog, int id)
    {
        return ui::DialogControls::Find<QListView>(&dialog, id);
    }
    static QPushButton* Button(ui::CColumnSettingDlg& dialog, int id)
    {
        return ui::DialogControls::Find<QPushButton>(&dialog, id);
    }
    static void Select(QListView* list, std::initializer_list<int> rows)
    {
        // The first row becomes the current index without changing the selection. An empty list
        // leaves no row selected.
        list->selectionModel()->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
        if (rows.size())
            list->selectionModel()->setCurrentIndex(list->model()->index(*rows.begin(), 0),
                                                    QItemSelectionModel::NoUpdate);
    }
    static std::vector<int> Orders()
    {
        std::vector<int> orders;
        app::CProfile settings = Settings();
        for (int id = 1; id <= 18; ++id)
            orders.push_back(settings.ReadInt(
                "Joblog", "Item" + std::string(id < 10 ? "0" : "") + std::to_string(id) + "Order", 99));
        return orders;
    }
};

TEST_F(ColumnSettingTest, StartsWithEveryKindShownAndRepairsStoredOrders)
{
    ui::CColumnSettingDlg& fresh = OpenDialog();
    std::vector<int> all;
    for (int id = 1; id <= 18; ++id)
        all.push_back(id);
    EXPECT_EQ(fresh.ShownKinds(), all);
    // The account and cost columns are offered hidden.
    EXPECT_EQ(fresh.HiddenKinds(), std::vector<int>({20, 21}));
    EXPECT_EQ(fresh.windowTitle(), Text(50000));
    EXPECT_EQ(fresh.size(), QSize(500, 400));
    EXPECT_EQ(List(fresh, ui::CColumnSettingDlg::kShownList)->geometry(), QRect(12, 39, 184, 260));
    EXPECT_EQ(ui::DialogControls::GetText(Button(fresh, ui::CColumnSettingDlg::kAddButton)), Text(50001));
    EXPECT_EQ(List(fresh, ui::CColumnSettingDlg::kShownList)->model()->index(0, 0).data().toString(),
              Text(50009));

    app::CProfile settings = Settings();
    settings.WriteInt("Joblog", "Item02Order", 3);
    settings.WriteInt("Joblog", "Item04Order", 3); // taken by 2: the next free slot
    settings.WriteInt("Joblog", "Item05Order", -1);
    settings.WriteInt("Joblog", "Item06Order", 25); // out of range: 5
    ui::CColumnSettingDlg& repaired = OpenDialog();
    EXPECT_EQ(repaired.ShownKinds(),
              std::vector<int>({1, 3, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // The hidden kind 5 comes before the two extra kinds.
    EXPECT_EQ(repaired.HiddenKinds(), std::vector<int>({5, 20, 21}));
}

TEST_F(ColumnSettingTest, ButtonsFollowTheSelection)
{
    // With 4, 9 and 12 hidden, the shown list has 15 rows, 0 to 14, and row 14 is kind 18.
    for (int id : {4, 9, 12})
        Settings().WriteInt("Joblog", "Item" + std::string(id < 10 ? "0" : "") + std::to_string(id) + "Order",
                            -1);
    ui::CColumnSettingDlg& dialog = OpenDialog();
    QListView* shown = List(dialog, ui::CColumnSettingDlg::kShownList);
    QListView* hidden = List(dialog, ui::CColumnSettingDlg::kHiddenList);
    using D = ui::CColumnSettingDlg;

    Select(shown, {0});
    EXPECT_FALSE(Button(dialog, D::kUpButton)->isEnabled());
    EXPECT_TRUE(Button(dialog, D::kDownButton)->isEnabled());
    EXPECT_TRUE(Button(dialog, D::kRemoveButton)->isEnabled());
    Select(shown, {14});
    EXPECT_TRUE(Button(dialog, D::kUpButton)->isEnabled());
    EXPECT_FALSE(Button(dialog, D::kDownButton)->isEnabled());
    Button(dialog, D::kUpButton)->click();
    // Moving up swaps the last two rows: 18 now sits at row 13, ahead of 17.
    EXPECT_EQ(dialog.ShownKinds()[13], 18);
    shown->selectAll();
    // With every shown row selected, Remove is off so at least one kind stays shown. Up is off for
    // a selection of several rows.
    EXPECT_FALSE(Button(dialog, D::kRemoveButton)->isEnabled());
    EXPECT_FALSE(Button(dialog, D::kUpButton)->isEnabled());
    // Add is off while nothing in the hidden list is selected.
    EXPECT_FALSE(Button(dialog, D::kAddButton)->isEnabled());

    // The hidden kinds (three, then the account and the cost) move to the end of the shown list in their
    // hidden-list order.
    hidden->selectAll();
    EXPECT_TRUE(Button(dialog, D::kAddButton)->isEnabled());
    Button(dialog, D::kAddButton)->click();
    EXPECT_TRUE(dialog.HiddenKinds().empty());
    const std::vector<int> kinds = dialog.ShownKinds();
    EXPECT_THAT(std::vector<int>(kinds.end() - 5, kinds.end()), ElementsAre(4, 9, 12, 20, 21));
    // Rows 0 and 2 of the shown list are now kinds 1 and 3.
    Select(shown, {0, 2});
    Button(dialog, D::kRemoveButton)->click();
    EXPECT_EQ(dialog.HiddenKinds(), std::vector<int>({1, 3}));
}

TEST_F(ColumnSettingTest, OkStoresTheOrderAndViewersReloadCancelStoresNothing)
{
    MakeLog(kThreeJobs);
    CJobLogDlg& viewer = OpenViewer();
    using D = ui::CColumnSettingDlg;

    ui::CColumnSettingDlg& cancelled = OpenDialog();
    Select(List(cancelled, D::kShownList), {0});
    // The removal only changes the dialog. Cancel must throw it away.
    Button(cancelled, D::kRemoveButton)->click();
    Button(cancelled, D::kCancelButton)->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&cancelled, &escape);
    // Cancel and Escape each send answer 2, and nothing is stored: every order still reads 99.
    EXPECT_TRUE(processEventsUntil([&] { return m_main.columnSettingsAnswers.size() == 2; }));
    EXPECT_THAT(m_main.columnSettingsAnswers, ElementsAre(2, 2));
    EXPECT_THAT(Orders(), testing::Each(99));
    EXPECT_TRUE(cancelled.isVisible()); // the main window destroys it

    ui::CColumnSettingDlg& dialog = OpenDialog();
    // Every row except 6 (kind 7) and 17 (kind 18) is selected.
    Select(List(dialog, D::kShownList), {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Button(dialog, D::kRemoveButton)->click(); // 7 and 18 stay
    Select(List(dialog, D::kShownList), {1});
    Button(dialog, D::kUpButton)->click(); // 18, 7
    const int loads = m_main.Count(kViewerLoading);
    Button(dialog, D::kOkButton)->click();
    // After OK, kind 18 has place 0, kind 7 place 1, and every removed kind -1.
    std::vector<int> expected(18, -1);
    expected[17] = 0;
    expected[6] = 1;
    EXPECT_EQ(Orders(), expected);
    EXPECT_TRUE(processEventsUntil([&] { return m_main.columnSettingsAnswers.size() == 3; }));
    EXPECT_EQ(m_main.columnSettingsAnswers.back(), 1);
    WaitForLoads(viewer, loads + 2);
    // Kind 18's heading, text 50026, and then the two ink columns that kind 7 expands to.
    EXPECT_EQ(Headings(viewer), QStringList({Text(50026), "Ink A", "Ink B"}));
}

} // namespace
