// The printer list window: names and ticks, opening and closing viewers by tick, the refused close, the
// pending click, keyboard, in-place editing, column widths, geometry across runs, layout and the menu.
#include "ui/CPrinterListDlg.h"
#include "ui/CQuickEdit.h"
#include "ui/CQuickList.h"
#include "ui/DialogControls.h"
#include "ui/MenuCommands.h"
#include "ui/WindowMessages.h"

#include "PrinterWindowsFixture.h"

#include "app/CProfile.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace
{

using tallywick::app::CProfile;
using tallywick::test::processEventsUntil;
using tallywick::test::StandInMainWindow;
using tallywick::ui::CPrinterListDlg;
using tallywick::ui::CQuickList;
using tallywick::ui::DialogControls;
using tallywick::ui::MenuCommands;
namespace Messages = tallywick::ui::WindowMessages;

using Posted = std::vector<std::pair<std::uint32_t, std::string>>;

class PrinterList : public tallywick::test::PrinterWindowsTest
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
    }

    std::unique_ptr<CPrinterListDlg> Open()
    {
        auto list = std::make_unique<CPrinterListDlg>();
        main->printerList = list->Id();
        list->show();
        EXPECT_TRUE(processEventsUntil([&] { return list->isVisible(); }));
        return list;
    }

    // Every message posted to the stand-in so far, once they have been handled.
    Posted TakePosted()
    {
        QApplication::processEvents();
        Posted posted;
        for (const StandInMainWindow::Posted& message : main->TakePosted())
            posted.emplace_back(message.id, message.name);
        return posted;
    }

    // Uses the column 0 item request to get the rectangle where the box is drawn inside the cell;
    // its centre is where clicks are aimed.
    static QPoint CheckBoxCentre(CQuickList* list, int row)
    {
        const QRect cell = list->visualRect(list->model()->index(row, 0));
        return list->CheckBoxRect(cell, list->RequestItem(row, 0, false)).center();
    }

    // Sends a press (or a double click) and then a release straight to the viewport. They are
    // handled at once, ahead of anything already queued.
    static void Click(CQuickList* list, const QPoint& at, QEvent::Type type = QEvent::MouseButtonPress)
    {
        QMouseEvent press(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &release);
    }

    // Clicks a row's check box, then lets the list draw the tick.
    void ClickTick(CPrinterListDlg& dialog, int row)
    {
        Click(dialog.GetList(), CheckBoxCentre(dialog.GetList(), row));
        EXPECT_TRUE(processEventsUntil([&] { return !dialog.IsClickPending(); }));
    }

    // Sends only a key press, without a release.
    static void Key(QWidget* widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }

    // Whether the list draws the row's box ticked (what its item request says).
    static bool Ticked(CQuickList* list, int row) { return list->RequestItem(row, 0, false).checked; }
};

TEST_F(PrinterList, ShowsTheWatchedPrintersWithTheOpenViewersTicked)
{
    main->openViewers = {"Printer AB"};
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    EXPECT_EQ(dialog->windowTitle(), "Printer List");
    EXPECT_EQ(DialogControls::Find(dialog.get(), CPrinterListDlg::kList), list);
    EXPECT_EQ(DialogControls::GetText(DialogControls::Find(dialog.get(), CPrinterListDlg::kClose)), "Close");
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Log");
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Printer");
    // With nothing saved in the profile, the columns start at 150 and 385 pixels.
    EXPECT_EQ(list->horizontalHeader()->sectionSize(0), 150);
    EXPECT_EQ(list->horizontalHeader()->sectionSize(1), 385);

    ASSERT_EQ(list->GetItemCount(), 3);
    const char* names[] = {"Printer A", "Printer AB", "Plotter"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->model()->index(row, 1).data().toString(), names[row]);
        const CQuickList::ItemRequest& box = list->RequestItem(row, 0, false);
        EXPECT_TRUE(box.checkBox && box.checkBoxCentred);
        EXPECT_TRUE(box.text.isEmpty());
        EXPECT_EQ(box.checked, row == 1) << row;
        EXPECT_EQ(dialog->GetOpenFlag(row), row == 1 ? 1 : 0);
    }
    // A row past the end has no flag and gives -1.
    EXPECT_EQ(dialog->GetOpenFlag(3), -1);
    // The check box is centred in its cell.
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    // One pixel of slack allows for rounding when the box is centred.
    EXPECT_LE(std::abs(CheckBoxCentre(list, 0).x() - cell.center().x()), 1);
}

TEST_F(PrinterList, TickOpensUntickClosesAndAViewerClosedByItselfClearsTheTick)
{
    auto dialog = Open();
    CQuickList* list = dialog->GetList();

    ClickTick(*dialog, 1);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kOpenViewer, "Printer AB"}}));
    EXPECT_TRUE(Ticked(list, 1));
    EXPECT_EQ(main->openViewers.count("Printer AB"), 1u);

    ClickTick(*dialog, 1);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kCloseViewer, "Printer AB"}}));
    // The tick can clear only after more events are handled, so it is polled.
    EXPECT_TRUE(processEventsUntil([&] { return !Ticked(list, 1); }));
    EXPECT_TRUE(main->openViewers.empty());

    // The viewer's own close box: the main window tells the list, which clears the tick.
    ClickTick(*dialog, 2);
    EXPECT_TRUE(Ticked(list, 2));
    main->openViewers.erase("Plotter");
    // Static, so the pointer sent as WParam is still valid when the queued message is handled
    // after PostMessage returns.
    static const char plotter[] = "Plotter";
    tallywick::platform::PostMessage(dialog->Id(), Messages::kViewerClosed,
                                     reinterpret_cast<tallywick::platform::WParam>(plotter));
    EXPECT_TRUE(processEventsUntil([&] { return !Ticked(list, 2); }));
    // A name the list does not have changes nothing.
    ClickTick(*dialog, 0);
    // "Printer" is a prefix of both "Printer A" and "Printer AB", yet no row changes, so a row is
    // matched by its whole name.
    static const char other[] = "Printer";
    tallywick::platform::PostMessage(dialog->Id(), Messages::kViewerClosed,
                                     reinterpret_cast<tallywick::platform::WParam>(other));
    QApplication::processEvents();
    EXPECT_EQ(dialog->GetOpenFlag(0), 1);
}

// Another viewer's close, already on its way, is handled after the user's click and before the main window
// has acted on it: the tick the user set stays, in both directions, and then shows what the main window did.
TEST_F(PrinterList, AnotherViewersCloseDoesNotUndoATickOnItsWay)
{
    // Row 2 (Plotter) and row 1 (Printer AB) start open.
    main->openViewers = {"Plotter", "Printer AB"};
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    ASSERT_TRUE(Ticked(list, 2));
    static const char plotter[] = "Plotter";
    struct Case {
        int row;
        bool tickedAfter;
    };
    // Row 0 starts unticked and must end ticked; row 1 starts ticked and must end unticked.
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.row);
        main->openViewers.erase("Plotter");
        tallywick::platform::PostMessage(dialog->Id(), Messages::kViewerClosed,
                                         reinterpret_cast<tallywick::platform::WParam>(plotter));
        // The click is handled at once, while the posted close still waits in the queue.
        Click(list, CheckBoxCentre(list, c.row)); // before the close above is handled
        EXPECT_EQ(Ticked(list, c.row), c.tickedAfter);
        EXPECT_TRUE(processEventsUntil([&] { return !dialog->IsClickPending(); }));
        // Handling the queue delivers both the list's own post and the Plotter close.
        TakePosted();
        EXPECT_EQ(Ticked(list, c.row), c.tickedAfter);
        // The close still clears Plotter's tick without touching the clicked row.
        EXPECT_FALSE(Ticked(list, 2));
        // Once the main window has acted, the tick is what it did.
        EXPECT_EQ(main->openViewers.count(c.row == 0 ? "Printer A" : "Printer AB"), c.tickedAfter ? 1u : 0u);
        // Plotter is open again so the next round can erase it again.
        main->openViewers.insert("Plotter");
    }
}

TEST_F(PrinterList, UntickingAViewerThatIsLoadingGivesTheTickBack)
{
    main->openViewers = {"Printer A"};
    main->loadingViewers = {"Printer A"};
    auto dialog = Open();
    ASSERT_TRUE(Ticked(dialog->GetList(), 0));
    ClickTick(*dialog, 0);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kCloseViewer, "Printer A"}}));
    EXPECT_TRUE(processEventsUntil([&] { return dialog->GetOpenFlag(0) == 1; }));
    EXPECT_TRUE(Ticked(dialog->GetList(), 0));
    EXPECT_EQ(main->openViewers.count("Printer A"), 1u);
}

// The second click arrives while the first tick is still pending, so only one open is posted.
TEST_F(PrinterList, ASecondClickBeforeTheTickIsDrawnIsDropped)
{
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    const QPoint box = CheckBoxCentre(list, 0);
    Click(list, box);
    // The second click of a double click on the box, before the list has drawn anything.
    Click(list, box, QEvent::MouseButtonDblClick);
    EXPECT_TRUE(dialog->IsClickPending());
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kOpenViewer, "Printer A"}}));
    EXPECT_EQ(dialog->GetOpenFlag(0), 1);
    // Once drawn, the next click goes through.
    EXPECT_TRUE(processEventsUntil([&] { return !dialog->IsClickPending(); }));
    ClickTick(*dialog, 0);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kCloseViewer, "Printer A"}}));
}

// Three misses: 3 pixels into column 0 beside the box, the name cell, and 40 pixels below the last
// row.
TEST_F(PrinterList, ClicksBesideTheCheckBoxDoNothing)
{
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    Click(list, QPoint(cell.left() + 3, cell.center().y()));            // column 0, beside the box
    Click(list, list->visualRect(list->model()->index(1, 1)).center()); // the name
    Click(list, QPoint(10, list->visualRect(list->model()->index(2, 0)).bottom() + 40)); // below the rows
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_EQ(dialog->GetOpenFlag(0), 0);
    EXPECT_FALSE(dialog->IsClickPending());
}

// Space toggles the current row even when the current cell is in the name column.
TEST_F(PrinterList, SpaceTicksTheCurrentRowAndEnterOpensItsViewer)
{
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    list->setCurrentIndex(list->model()->index(1, 1));
    Key(list, Qt::Key_Space);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kOpenViewer, "Printer AB"}}));
    EXPECT_TRUE(processEventsUntil([&] { return !dialog->IsClickPending(); }));
    Key(list, Qt::Key_Space);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kCloseViewer, "Printer AB"}}));
    EXPECT_TRUE(processEventsUntil([&] { return !dialog->IsClickPending(); }));

    // Enter opens an unticked row's viewer, and brings a ticked row's viewer forward; the dialog stays.
    list->setCurrentIndex(list->model()->index(2, 1));
    // Return on an unticked row opens its viewer and ticks it.
    Key(list, Qt::Key_Return);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kOpenViewer, "Plotter"}}));
    EXPECT_TRUE(processEventsUntil([&] { return !dialog->IsClickPending(); }));
    // Return on a ticked row posts kOpenViewer again rather than a close, and the flag stays 1.
    Key(list, Qt::Key_Return);
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kOpenViewer, "Plotter"}}));
    EXPECT_EQ(dialog->GetOpenFlag(2), 1);
    EXPECT_TRUE(dialog->isVisible());

    // Tab goes from the list to Close.
    EXPECT_EQ(tallywick::test::nextTabStop(list),
              DialogControls::Find(dialog.get(), CPrinterListDlg::kClose));
}

// A double click on a name starts an editor over that cell with its whole text selected.
TEST_F(PrinterList, DoubleClickEditsInPlaceAndEnterMovesTheEditOn)
{
    auto dialog = Open();
    CQuickList* list = dialog->GetList();
    Click(list, list->visualRect(list->model()->index(0, 1)).center(), QEvent::MouseButtonDblClick);
    ASSERT_TRUE(list->IsEditing());
    EXPECT_EQ(list->GetEdit()->text(), "Printer A");
    EXPECT_EQ(list->GetEdit()->selectedText(), "Printer A");
    EXPECT_EQ(list->GetEdit()->geometry(), list->visualRect(list->model()->index(0, 1)));

    list->GetEdit()->setText("typed");
    // Return moves the editor from column 1 to column 0 of the next row. The model still holds the
    // old name afterwards.
    Key(list->GetEdit(), Qt::Key_Return);
    // From column 1 to column 0 of the next row; the typed text is not kept.
    ASSERT_TRUE(list->IsEditing());
    EXPECT_EQ(list->GetLastEndKey(), CQuickList::kEnterKey);
    EXPECT_EQ(list->GetEdit()->geometry(), list->visualRect(list->model()->index(1, 0)));
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "Printer A");
    // From column 0 to column 1 of the same row.
    Key(list->GetEdit(), Qt::Key_Enter);
    ASSERT_TRUE(list->IsEditing());
    EXPECT_EQ(list->GetEdit()->geometry(), list->visualRect(list->model()->index(1, 1)));
    // Escape ends it there.
    Key(list->GetEdit(), Qt::Key_Escape);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(list->GetLastEndKey(), CQuickList::kEscapeKey);
    // Enter on the last row's name ends the edit without a next row.
    list->EditSubItem(2, 1);
    Key(list->GetEdit(), Qt::Key_Return);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_TRUE(TakePosted().empty());
}

// Saved and dragged widths are held within 25 to 1000 pixels: 3000 becomes 1000, and 10 or 0
// become 25.
TEST_F(PrinterList, ColumnWidthsSnapBackIntoRange)
{
    {
        // Scoped so the writer is gone before the dialog reads the same keys.
        CProfile user(CProfile::Root::CurrentUser, CProfile::kProgramKey);
        user.WriteInt("PrinterList", "Item00Width", 3000);
        user.WriteInt("PrinterList", "Item01Width", 10);
    }
    auto dialog = Open();
    QHeaderView* header = dialog->GetList()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 1000);
    EXPECT_EQ(header->sectionSize(1), 25);
    const std::pair<int, int> cases[] = {{24, 25}, {25, 25}, {1000, 1000}, {1001, 1000}, {0, 25}, {300, 300}};
    for (const auto& [asked, kept] : cases) {
        header->resizeSection(1, asked);
        EXPECT_EQ(header->sectionSize(1), kept) << asked;
    }
}

TEST_F(PrinterList, PlaceSizeAndWidthsComeBackAfterARestart)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto dialog = Open();
        dialog->move(screen.x() + 40, screen.y() + 30);
        dialog->resize(600, 300);
        dialog->GetList()->horizontalHeader()->resizeSection(0, 90);
        dialog->GetList()->horizontalHeader()->resizeSection(1, 222);
        // The Close button writes the settings and ends the window.
        static_cast<QPushButton*>(DialogControls::Find(dialog.get(), CPrinterListDlg::kClose))->click();
        // Closing through the button ends the dialog as Rejected.
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
    }
    CProfile user(CProfile::Root::CurrentUser, CProfile::kProgramKey);
    EXPECT_EQ(user.ReadInt("PrinterList", "WindowWidth", 0), 600);
    EXPECT_EQ(user.ReadInt("PrinterList", "Item01Width", 0), 222);

    // A new application object, as after a restart of the program.
    main.reset();
    m_app.reset();
    m_app = MakeApp();
    main = std::make_unique<StandInMainWindow>();
    // The dialog is never shown, so position, size and widths come back in its constructor.
    auto dialog = std::make_unique<CPrinterListDlg>();
    EXPECT_EQ(dialog->pos(), QPoint(screen.x() + 40, screen.y() + 30));
    EXPECT_EQ(dialog->size(), QSize(600, 300));
    EXPECT_EQ(dialog->GetList()->horizontalHeader()->sectionSize(0), 90);
    EXPECT_EQ(dialog->GetList()->horizontalHeader()->sectionSize(1), 222);
}

// Saved geometry that cannot be used gives 550×350 centred in the available area. For example, a
// 1280×800 area at the origin puts it at (365, 225).
TEST_F(PrinterList, GeometryThatCannotBeUsedGivesTheDefaultSizeCentred)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        int left, top, width, height;
    };
    // A left of 0 counts as unusable. A box reaching past the right or bottom edge of the screen
    // is rejected as well.
    const Case cases[] = {
        {"missing", 0, 0, 0, 0},
        {"left not positive", 0, 10, 500, 300},
        {"negative height", 10, 10, 500, -3},
        {"wider than the screen", screen.right() - 100, 10, 500, 300},
        {"below the screen", 10, screen.bottom() - 50, 500, 300},
    };
    for (const Case& c : cases) {
        {
            CProfile user(CProfile::Root::CurrentUser, CProfile::kProgramKey);
            user.WriteInt("PrinterList", "WindowLeft", c.left);
            user.WriteInt("PrinterList", "WindowTop", c.top);
            user.WriteInt("PrinterList", "WindowWidth", c.width);
            user.WriteInt("PrinterList", "WindowHeight", c.height);
        }
        CPrinterListDlg dialog;
        EXPECT_EQ(dialog.size(), QSize(550, 350)) << c.what;
        EXPECT_EQ(dialog.pos(),
                  QPoint(screen.x() + (screen.width() - 550) / 2, screen.y() + (screen.height() - 350) / 2))
            << c.what;
    }
}

TEST_F(PrinterList, LayoutFollowsTheSizeDownToTheMinimum)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->minimumSize(), QSize(400, 200));
    dialog->resize(700, 420);
    QApplication::processEvents();
    const int menu = dialog->GetMenuBar()->height();
    EXPECT_GT(menu, 0);
    // The list spans the full width under the menu bar and leaves 46 pixels below it. On a 700×420
    // window, Close sits 14 pixels from the right edge (700−573−113) and 12 from the bottom
    // (420−386−22).
    EXPECT_EQ(dialog->GetList()->geometry(), QRect(0, menu, 700, 420 - menu - 46));
    EXPECT_EQ(DialogControls::Find(dialog.get(), CPrinterListDlg::kClose)->geometry(),
              QRect(573, 386, 113, 22));
    // A resize below the minimum stops at 400×200.
    dialog->resize(100, 50);
    EXPECT_EQ(dialog->size(), QSize(400, 200));
}

TEST_F(PrinterList, MenuEntriesPostToTheMainWindowAndSettingIsGrayedWhileColumnSettingsAreOpen)
{
    auto dialog = Open();
    QMenu* file = dialog->GetFileMenu();
    EXPECT_EQ(file->title(), "File");
    QAction* setting = MenuCommands::Find(file, CPrinterListDlg::kSettingCommand);
    ASSERT_NE(setting, nullptr);
    EXPECT_EQ(setting->text(), "Watch Settings...");
    EXPECT_EQ(MenuCommands::Find(file, CPrinterListDlg::kCloseCommand)->text(), "Close");
    QMenu* view = dialog->GetMenuBar()->actions().at(1)->menu();
    EXPECT_EQ(view->title(), "View");
    QAction* version = MenuCommands::Find(view, CPrinterListDlg::kVersionCommand);
    EXPECT_EQ(version->text(), "Version...");

    // The Setting entry's state is worked out when either menu is about to show. Opening View
    // therefore re-enables the File entry once columnSettings is back to 0.
    main->columnSettings = 1;
    emit file->aboutToShow();
    EXPECT_FALSE(setting->isEnabled());
    main->columnSettings = 0;
    emit view->aboutToShow();
    EXPECT_TRUE(setting->isEnabled());

    setting->trigger();
    version->trigger();
    // Menu commands post with an empty name, in the order they were triggered.
    EXPECT_EQ(TakePosted(), (Posted{{Messages::kWatchSettings, ""}, {Messages::kShowVersion, ""}}));
    // Disabled (the version window is up): Version posts nothing.
    dialog->setEnabled(false);
    version->trigger();
    EXPECT_TRUE(TakePosted().empty());
    dialog->setEnabled(true);

    // Close from the menu hides the dialog and writes the column widths, here still the default
    // 150.
    MenuCommands::Find(file, CPrinterListDlg::kCloseCommand)->trigger();
    EXPECT_FALSE(dialog->isVisible());
    CProfile user(CProfile::Root::CurrentUser, CProfile::kProgramKey);
    EXPECT_EQ(user.ReadInt("PrinterList", "Item00Width", 0), 150);
}

TEST_F(PrinterList, ReloadTakesTheNewNamesAndRebuildsTheTicks)
{
    auto dialog = Open();
    ClickTick(*dialog, 0);
    TakePosted();
    // The watch settings changed: the main window rebuilt its entries and tells the list.
    main->RemoveEntries();
    ASSERT_TRUE(main->AddEntry("Plotter"));
    ASSERT_TRUE(main->AddEntry("Printer A"));
    // Names are reloaded first, then the list is redrawn; the count shows when both are done.
    tallywick::platform::PostMessage(dialog->Id(), Messages::kReloadPrinters);
    tallywick::platform::PostMessage(dialog->Id(), Messages::kRedrawList);
    EXPECT_TRUE(processEventsUntil([&] { return dialog->GetList()->GetItemCount() == 2; }));
    EXPECT_EQ(dialog->GetNames(), (std::vector<std::string>{"Plotter", "Printer A"}));
    EXPECT_EQ(dialog->GetOpenFlag(0), 0);
    // Printer A was ticked before the reload and its viewer is still open, so its flag follows it
    // to the new row 1.
    EXPECT_EQ(dialog->GetOpenFlag(1), 1); // its viewer is still open
    EXPECT_EQ(dialog->GetList()->model()->index(1, 1).data().toString(), "Printer A");

    // No watched printers: an empty list without flags.
    main->RemoveEntries();
    // Called directly, these do synchronously what the two messages did, so an empty entry list
    // leaves no rows and no flags.
    dialog->RefreshNames();
    dialog->RefreshCount();
    EXPECT_EQ(dialog->GetList()->GetItemCount(), 0);
    EXPECT_TRUE(dialog->GetNames().empty());
    EXPECT_EQ(dialog->GetOpenFlag(0), -1);
}

TEST_F(PrinterList, TheSourceLineShowsWhereThePrintersComeFrom)
{
    // Gives catalogue number 70101 a text for the source line to show.
    SetCatalogueText(70101, "Printers: the printer table file");
    {
        auto dialog = Open();
        EXPECT_TRUE(DialogControls::GetText(DialogControls::Find(dialog.get(), CPrinterListDlg::kSourceLine))
                        .isEmpty());
    }
    // The query is read while the dialog is built. Clearing it right after Open leaves the shown
    // text in place and keeps it away from later dialogs.
    CPrinterListDlg::SetPrinterSourceQuery([] { return 70101; });
    auto dialog = Open();
    CPrinterListDlg::SetPrinterSourceQuery(nullptr);
    QWidget* line = DialogControls::Find(dialog.get(), CPrinterListDlg::kSourceLine);
    EXPECT_EQ(DialogControls::GetText(line), "Printers: the printer table file");
    // The source line ends to the left of the Close button.
    EXPECT_LT(line->geometry().right(), DialogControls::Find(dialog.get(), CPrinterListDlg::kClose)->x());
}

} // namespace
