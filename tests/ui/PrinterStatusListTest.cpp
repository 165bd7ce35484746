// The printer list's status columns: the collector's records shown as state, last collection and the day's
// jobs and missed jobs, rows in error or not answering coloured, a sort by any column that keeps the ticks on
// their printers, columns hidden and kept hidden, and a redraw that opens no file.
#include "ui/CPrinterListDlg.h"
#include "ui/CQuickList.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DesktopNotifier.h"
#include "ui/WindowMessages.h"

#include "OpenCounter.h"
#include "PrinterWindowsFixture.h"

#include "app/Installation.h"
#include "comm/PrinterStatusBoard.h"

#include <filesystem>
#include <thread>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace
{

using tallywick::comm::PrinterStatusBoard;
using tallywick::test::processEventsUntil;
using tallywick::ui::CPrinterListDlg;
using tallywick::ui::CQuickList;
using tallywick::ui::CTallywickUiApp;
namespace Messages = tallywick::ui::WindowMessages;

constexpr std::int64_t kNoon = 1772452800;

class PrinterStatusList : public tallywick::test::PrinterWindowsTest
{
protected:
    void SetUp() override
    {
        PrinterWindowsTest::SetUp();
        WritePrinters({{"Printer A", "ORVAN Morvi 44"},
                       {"Printer AB", "ORVAN Lusen 24"},
                       {"Plotter", "ORVAN Pirra 36"}});
        for (const char* name : {"Printer A", "Printer AB", "Plotter"})
            ASSERT_TRUE(main->AddEntry(name));
        board.SetClock([this] { return now; });
        board.SetPrinters({"Printer A", "Printer AB", "Plotter"});
        board.Answered("Printer A", 5);
        board.NotAnswering("Printer AB");
        board.Answered("Plotter", 0);
        board.Collected("Plotter", 7, 2);
        CPrinterListDlg::SetStatusQuery([this] { return &board; });
    }
    void TearDown() override
    {
        CPrinterListDlg::SetStatusQuery(nullptr);
        PrinterWindowsTest::TearDown();
    }

    std::unique_ptr<CPrinterListDlg> Open()
    {
        auto list = std::make_unique<CPrinterListDlg>();
        main->printerList = list->Id();
        list->resize(1000, 300);
        list->show();
        EXPECT_TRUE(processEventsUntil([&] { return list->isVisible(); }));
        return list;
    }

    // The names down the rows as drawn.
    static std::vector<std::string> Rows(CQuickList* list)
    {
        std::vector<std::string> rows;
        for (int row = 0; row < list->GetItemCount(); ++row)
            rows.push_back(list->RequestItem(row, CPrinterListDlg::kNameColumn, false).text.toStdString());
        return rows;
    }

    // A click on a column's heading, as the mouse makes it.
    static void ClickHeading(CQuickList* list, int column)
    {
        QHeaderView* header = list->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(header->viewport(), &event);
        }
    }

    std::int64_t now = kNoon;
    PrinterStatusBoard board;
};

} // namespace

TEST_F(PrinterStatusList, ShowsEachPrintersStatusAndColoursErrorAndSilentRows)
{
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    ASSERT_EQ(list->GetColumnCount(), CPrinterListDlg::kColumnCount);
    const char* headings[] = {"State", "Last collection", "Jobs today", "Missed today"};
    for (int column = CPrinterListDlg::kStateColumn; column < CPrinterListDlg::kColumnCount; ++column)
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(),
                  headings[column - CPrinterListDlg::kStateColumn]);
    const auto cell = [&](int row, int column) {
        return list->RequestItem(row, column, false).text.toStdString();
    };
    // Rows in the printers' order until a sort is chosen.
    EXPECT_EQ(cell(0, CPrinterListDlg::kStateColumn), "Error: paper jam");
    EXPECT_EQ(cell(0, CPrinterListDlg::kCollectedColumn), "Never");
    EXPECT_EQ(cell(1, CPrinterListDlg::kStateColumn),
              "Not answering since " + tallywick::comm::LocalTimeText(kNoon));
    EXPECT_EQ(cell(2, CPrinterListDlg::kStateColumn), "Idle");
    EXPECT_EQ(cell(2, CPrinterListDlg::kCollectedColumn), tallywick::comm::LocalTimeText(kNoon));
    EXPECT_EQ(cell(2, CPrinterListDlg::kJobsColumn), "7");
    EXPECT_EQ(cell(2, CPrinterListDlg::kMissedColumn), "2");
    EXPECT_EQ(list->RequestItem(0, CPrinterListDlg::kNameColumn, false).backColour,
              CPrinterListDlg::kErrorColour);
    EXPECT_EQ(list->RequestItem(1, CPrinterListDlg::kStateColumn, false).backColour,
              CPrinterListDlg::kNotAnsweringColour);
    EXPECT_EQ(list->RequestItem(2, CPrinterListDlg::kStateColumn, false).backColour,
              CQuickList::kSystemColour);

    // A change the worker makes shows without a reload: the list looks at the records while it is open.
    board.Answered("Printer AB", 1);
    EXPECT_TRUE(processEventsUntil([&] { return cell(1, CPrinterListDlg::kStateColumn) == "Printing"; }));
    EXPECT_EQ(list->RequestItem(1, CPrinterListDlg::kStateColumn, false).backColour,
              CQuickList::kSystemColour);
}

// A click on a heading sorts by it, a second turns the order over; a tick then still opens its own printer's
// viewer.
TEST_F(PrinterStatusList, SortsByAnyColumnAndTheTicksFollowTheirPrinters)
{
    main->openViewers = {"Plotter"};
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    ClickHeading(list, CPrinterListDlg::kStateColumn);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Printer A", "Printer AB", "Plotter"})); // error first
    ClickHeading(list, CPrinterListDlg::kStateColumn);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Plotter", "Printer AB", "Printer A"}));
    EXPECT_TRUE(list->RequestItem(0, CPrinterListDlg::kTickColumn, false).checked)
        << "Plotter's viewer is open";
    EXPECT_EQ(list->RequestItem(0, CPrinterListDlg::kStateColumn, false).backColour,
              CQuickList::kSystemColour);
    EXPECT_EQ(list->RequestItem(2, CPrinterListDlg::kStateColumn, false).backColour,
              CPrinterListDlg::kErrorColour);

    ClickHeading(list, CPrinterListDlg::kNameColumn);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Plotter", "Printer A", "Printer AB"}));
    ClickHeading(list, CPrinterListDlg::kJobsColumn);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Printer A", "Printer AB", "Plotter"}));
    ClickHeading(list, CPrinterListDlg::kJobsColumn);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Plotter", "Printer A", "Printer AB"}));

    // Space on the second row (Printer A) asks for Printer A's viewer.
    list->setCurrentIndex(list->model()->index(1, 0));
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(list, &space);
    QApplication::processEvents();
    const auto posted = main->TakePosted();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front().id, Messages::kOpenViewer);
    EXPECT_EQ(posted.front().name, "Printer A");
    // A state that changes re-sorts a list sorted by state.
    ClickHeading(list, CPrinterListDlg::kStateColumn);
    board.Answered("Printer A", 0);
    board.Answered("Plotter", 9);
    EXPECT_TRUE(processEventsUntil([&] { return Rows(list).front() == "Plotter"; }));
}

// A status column hidden stays hidden in the next run; the tick and the name cannot be hidden.
TEST_F(PrinterStatusList, AHiddenColumnStaysHidden)
{
    {
        auto dialog = Open();
        dialog->ShowColumn(CPrinterListDlg::kMissedColumn, false);
        dialog->ShowColumn(CPrinterListDlg::kNameColumn, false);
        dialog->reject();
    }
    auto dialog = Open();
    EXPECT_TRUE(dialog->GetList()->isColumnHidden(CPrinterListDlg::kMissedColumn));
    EXPECT_FALSE(dialog->GetList()->isColumnHidden(CPrinterListDlg::kJobsColumn));
    EXPECT_FALSE(dialog->GetList()->isColumnHidden(CPrinterListDlg::kNameColumn));
}

// The keyboard's way to the same: the View menu's "Sort by" and "Columns", each filled as it opens.
TEST_F(PrinterStatusList, TheViewMenuSortsAndChoosesColumnsWithoutAMouse)
{
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    const auto submenu = [&](int text) {
        for (QAction* action : dialog->GetViewMenu()->actions())
            if (action->menu() && action->text() == CTallywickUiApp::Text(text))
                return action->menu();
        return static_cast<QMenu*>(nullptr);
    };
    const auto choose = [&](QMenu* menu, const QString& text) {
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
            if (action->text() == text) {
                action->trigger();
                return true;
            }
        return false;
    };
    QMenu* sortBy = submenu(71535);
    QMenu* columns = submenu(71536);
    ASSERT_NE(sortBy, nullptr);
    ASSERT_NE(columns, nullptr);
    const QString state = CTallywickUiApp::Text(71530);
    ASSERT_TRUE(choose(sortBy, state));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Printer A", "Printer AB", "Plotter"})); // error first
    ASSERT_TRUE(choose(sortBy, state));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"Plotter", "Printer AB", "Printer A"}));
    emit sortBy->aboutToShow();
    EXPECT_EQ(sortBy->actions().size(), CPrinterListDlg::kColumnCount);

    ASSERT_TRUE(choose(columns, CTallywickUiApp::Text(71533)));
    EXPECT_TRUE(list->isColumnHidden(CPrinterListDlg::kMissedColumn));
    emit columns->aboutToShow();
    EXPECT_EQ(columns->actions().size(), 4) << "the tick and the name are always shown";
    ASSERT_TRUE(choose(columns, CTallywickUiApp::Text(71533)));
    EXPECT_FALSE(list->isColumnHidden(CPrinterListDlg::kMissedColumn));
}

// Without records (no collector in this program) the status cells stay empty and no row is coloured.
TEST_F(PrinterStatusList, WithoutRecordsTheStatusCellsStayEmpty)
{
    CPrinterListDlg::SetStatusQuery(nullptr);
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(list->RequestItem(row, CPrinterListDlg::kStateColumn, false).text.isEmpty());
        EXPECT_EQ(list->RequestItem(row, CPrinterListDlg::kStateColumn, false).backColour,
                  CQuickList::kSystemColour);
    }
}

// Drawing the rows and taking the records afresh reads no file: nothing per row, nothing per redraw (each
// catalogue text is read once, at the first drawing).
TEST_F(PrinterStatusList, ARedrawOpensNoFile)
{
    auto dialog = Open();
    dialog->GetList()->viewport()->grab();
    const std::string folder = tallywick::app::Installation::GetInstallFolder();
    std::filesystem::create_directories(folder + "/Joblog");
    tallywick::test::OpenCounter joblog(folder + "/Joblog");
    tallywick::test::OpenCounter settings(tallywick::app::Installation::GetSettingsFolder());
    ASSERT_TRUE(joblog.Watching() && settings.Watching());
    for (int i = 0; i < 5; ++i) {
        board.Collected("Plotter", 1, 0);
        ASSERT_TRUE(dialog->RefreshStatus());
        dialog->SortBy(CPrinterListDlg::kStateColumn, i % 2 == 0);
        dialog->GetList()->viewport()->grab();
    }
    EXPECT_EQ(joblog.Take(), 0);
    EXPECT_EQ(settings.Take(), 0);
}

// An alert delivered on another thread is shown on the user-interface thread, titled from the catalogue by
// its kind and whether it ended.
TEST_F(PrinterStatusList, AnAlertFromTheWorkerIsShownAsANotification)
{
    using tallywick::ui::DesktopNotifier;
    DesktopNotifier::SetRouteForTests(DesktopNotifier::Route::Service);
    DesktopNotifier::TakeShown();
    auto notifier = std::make_shared<DesktopNotifier>(nullptr);
    std::thread worker([&] {
        notifier->Deliver(
            {"Plotter", tallywick::comm::Alert::Kind::Error, false, "Plotter: error: Error: cover open"});
        notifier->Deliver(
            {"Plotter", tallywick::comm::Alert::Kind::NotAnswering, true, "Plotter: answering again"});
    });
    worker.join();
    std::vector<DesktopNotifier::Shown> shown;
    EXPECT_TRUE(processEventsUntil([&] {
        for (auto& one : DesktopNotifier::TakeShown())
            shown.push_back(one);
        return shown.size() >= 2;
    }));
    DesktopNotifier::SetRouteForTests(std::nullopt);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Printer error");
    EXPECT_EQ(shown[0].text, "Plotter: error: Error: cover open");
    EXPECT_EQ(shown[1].title, "Printer answering again");
}
