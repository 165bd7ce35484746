// The watch settings dialog: what it lists and ticks, finding a printer's row, the status monitor's
// drivers, storing the choice with the log-on start, Exit before and after the first set-up, and keys.
#include "ui/CPrinterSelectDlg.h"
#include "ui/DialogControls.h"
#include "ui/MessageBox.h"

#include "PrinterWindowsFixture.h"

#include "app/CProfile.h"
#include "app/SystemHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace
{

using tallywick::app::CProfile;
using tallywick::test::readFile;
using tallywick::ui::CPrinterSelectDlg;
using tallywick::ui::DialogControls;
using tallywick::ui::MessageBox;

// Each test starts from the four printers and the one registered driver set up below; the static
// helpers read and write the same machine profile, under the program key, that the dialog itself
// uses.
class PrinterSelect : public tallywick::test::PrinterWindowsTest
{
protected:
    void SetUp() override
    {
        PrinterWindowsTest::SetUp();
        // Printer A and Printer AB (one named like the start of the other), a printer of a model Tallywick
        // does not know, and one whose driver the status monitor does not list.
        WritePrinters({{"Printer AB", "ORVAN Morvi 44"},
                       {"Office", "Generic Laser"},
                       {"Printer A", "ORVAN Morvi 44"},
                       {"Banner", "ORVAN Lusen 24"}});
        // Only Morvi 44 is registered, so Printer A and Printer AB can be ticked and Banner (Lusen
        // 24) cannot; Office's model is not supported, so it gets no row at all.
        RegisterStatusMonitorDriver("ORVAN Morvi 44");
    }

    static void Store(const std::string& section, const std::string& key, int value)
    {
        CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
        machine.WriteInt(section, key, value);
    }
    // -1 is returned when nothing is stored, so a test can tell "never written" apart from a
    // stored 0; the Exit test relies on this to show nothing was saved.
    static int Stored(const std::string& section, const std::string& key)
    {
        CProfile machine(CProfile::Root::LocalMachine, CProfile::kProgramKey);
        return machine.ReadInt(section, key, -1);
    }

    // The control is cast without a check, so this is only for the ids of real buttons, kOk and
    // kExit.
    static QPushButton* Button(CPrinterSelectDlg& dialog, int id)
    {
        return static_cast<QPushButton*>(DialogControls::Find(&dialog, id));
    }
    // Sets the item's check state directly; the tests show the dialog reacts to this change as to
    // a user's tick, enabling OK or refusing a printer with message 90003.
    static void Tick(CPrinterSelectDlg& dialog, int row, bool ticked)
    {
        dialog.GetList()->item(row)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
    static bool Ticked(CPrinterSelectDlg& dialog, int row)
    {
        return dialog.GetList()->item(row)->checkState() == Qt::Checked;
    }
    // Sends a single press, with no release, and it is handled synchronously before this returns.
    static void Key(QWidget* widget, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
    }

    // The log-on start entry lies in the test's own folder; OK creates it when the log-on box is
    // ticked and deletes it when the box is cleared.
    std::string StartupEntry() const { return m_dir.file("config/autostart/Tallywick.desktop"); }
};

// "Gone" has a stored tick but no printer, and Printer AB has a stored 0, so stored choices and
// shown rows differ.
TEST_F(PrinterSelect, ListsTheSupportedPrintersTickedAsStored)
{
    Store("Setting", "Setup", 1);
    Store("Setting", "StartUp", 1);
    Store("Printer A", "WatchSetting", 1);
    Store("Printer AB", "WatchSetting", 0);
    Store("Gone", "WatchSetting", 1);
    CPrinterSelectDlg dialog;

    EXPECT_EQ(dialog.windowTitle(), "Watch Settings");
    EXPECT_EQ(dialog.size(), QSize(365, 420));
    // Each entry holds a control id, its expected geometry and its expected text; an empty text
    // means only the geometry is checked, as the list has no text.
    const std::tuple<int, QRect, QString> controls[] = {
        {CPrinterSelectDlg::kPrompt, QRect(30, 12, 370, 18), "Tick the printers to watch."},
        {CPrinterSelectDlg::kPrinterList, QRect(30, 42, 300, 258), ""},
        {CPrinterSelectDlg::kStartUp, QRect(30, 320, 420, 18), "Start Tallywick when I log on"},
        {CPrinterSelectDlg::kOk, QRect(99, 354, 113, 22), "OK"},
        {CPrinterSelectDlg::kExit, QRect(232, 354, 113, 22), "Exit"},
    };
    for (const auto& [id, rect, text] : controls) {
        QWidget* control = DialogControls::Find(&dialog, id);
        ASSERT_NE(control, nullptr) << id;
        EXPECT_EQ(control->geometry(), rect) << id;
        if (!text.isEmpty()) {
            EXPECT_EQ(DialogControls::GetText(control), text) << id;
        }
    }

    // The prompt is read whole within the window.
    QWidget* prompt = DialogControls::Find(&dialog, CPrinterSelectDlg::kPrompt);
    // The prompt may be wider than its own 370-pixel box but must fit the window: with the dialog
    // 365 wide and the prompt at x 30, its text may take at most 335 pixels.
    EXPECT_LE(prompt->fontMetrics().horizontalAdvance(DialogControls::GetText(prompt)),
              dialog.width() - prompt->x());

    QListWidget* list = dialog.GetList();
    // The rows follow the order the printers were written, not the alphabet, so Printer AB comes
    // before Printer A, and Office is left out.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Printer AB");
    EXPECT_EQ(list->item(1)->text(), "Printer A");
    EXPECT_EQ(list->item(2)->text(), "Banner");
    // Printer AB is unticked from its stored 0, Printer A is ticked from its stored 1, and Banner,
    // with nothing stored, is unticked.
    EXPECT_FALSE(Ticked(dialog, 0));
    EXPECT_TRUE(Ticked(dialog, 1));
    EXPECT_FALSE(Ticked(dialog, 2));
    EXPECT_TRUE(
        static_cast<QCheckBox*>(DialogControls::Find(&dialog, CPrinterSelectDlg::kStartUp))->isChecked());
    EXPECT_TRUE(Button(dialog, CPrinterSelectDlg::kOk)->isEnabled());

    std::vector<std::pair<std::string, int>> stored, shown;
    // Stored choices keep the profile's entries, including "Gone" with no row; shown printers
    // follow the rows, and Banner gets watch 0 because nothing is stored for it.
    for (const auto& choice : dialog.GetStoredChoices())
        stored.emplace_back(choice.printerName, choice.watch);
    for (const auto& choice : dialog.GetShownPrinters())
        shown.emplace_back(choice.printerName, choice.watch);
    EXPECT_EQ(stored,
              (std::vector<std::pair<std::string, int>>{{"Printer A", 1}, {"Printer AB", 0}, {"Gone", 1}}));
    EXPECT_EQ(shown,
              (std::vector<std::pair<std::string, int>>{{"Printer AB", 0}, {"Printer A", 1}, {"Banner", 0}}));
}

// Names must match a row exactly, case included: "Printer A" finds row 1 even though row 0's
// "Printer AB" starts with it; a prefix, a longer name, another case, an unlisted printer and the
// empty name all give -1.
TEST_F(PrinterSelect, EachNameFindsItsOwnRowEvenWhenItStartsAnother)
{
    CPrinterSelectDlg dialog;
    const std::pair<const char*, int> cases[] = {
        {"Printer AB", 0},   {"Printer A", 1},  {"Banner", 2},  {"Printer", -1},
        {"Printer ABC", -1}, {"printer a", -1}, {"Office", -1}, {"", -1},
    };
    for (const auto& [name, row] : cases)
        EXPECT_EQ(dialog.FindItem(name), row) << name;
}

// OK writes a value for every shown row, so Banner gets 0 without ever being touched, and the
// stored "Gone", which has no row, is reset to 0.
TEST_F(PrinterSelect, OkStoresTheTicksAndARemovedPrinterEndsUnwatched)
{
    Store("Printer A", "WatchSetting", 1);
    Store("Gone", "WatchSetting", 1);
    CPrinterSelectDlg dialog;
    Tick(dialog, 0, true);  // Printer AB
    Tick(dialog, 1, false); // Printer A
    static_cast<QCheckBox*>(DialogControls::Find(&dialog, CPrinterSelectDlg::kStartUp))->setChecked(true);
    Button(dialog, CPrinterSelectDlg::kOk)->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("Setting", "Setup"), 1);
    EXPECT_EQ(Stored("Setting", "StartUp"), 1);
    EXPECT_EQ(Stored("Printer AB", "WatchSetting"), 1);
    EXPECT_EQ(Stored("Printer A", "WatchSetting"), 0);
    EXPECT_EQ(Stored("Banner", "WatchSetting"), 0);
    EXPECT_EQ(Stored("Gone", "WatchSetting"), 0);
    // A successful save shows no message box.
    EXPECT_TRUE(TakeMessageNumbers().empty());
    // The log-on start entry is made, and taken away again when the box is cleared.
    EXPECT_NE(readFile(StartupEntry()).find("Type=Application"), std::string::npos);
    // A new dialog reads back the tick stored for Printer AB.
    CPrinterSelectDlg again;
    EXPECT_TRUE(Ticked(again, 0));
    static_cast<QCheckBox*>(DialogControls::Find(&again, CPrinterSelectDlg::kStartUp))->setChecked(false);
    Button(again, CPrinterSelectDlg::kOk)->click();
    EXPECT_EQ(Stored("Setting", "StartUp"), 0);
    EXPECT_FALSE(std::filesystem::exists(StartupEntry()));
}

// Nothing is stored, so no row starts ticked and OK starts disabled; after that it follows the
// ticks.
TEST_F(PrinterSelect, OkIsEnabledOnlyWhileAPrinterIsTicked)
{
    CPrinterSelectDlg dialog;
    QPushButton* ok = Button(dialog, CPrinterSelectDlg::kOk);
    EXPECT_FALSE(ok->isEnabled());
    Tick(dialog, 1, true);
    EXPECT_TRUE(ok->isEnabled());
    Tick(dialog, 1, false);
    EXPECT_FALSE(ok->isEnabled());
}

TEST_F(PrinterSelect, APrinterWhoseDriverTheStatusMonitorDoesNotListCannotBeTicked)
{
    CPrinterSelectDlg dialog;
    // The row is made current first, as a click on it would do.
    dialog.GetList()->setCurrentRow(2);
    Tick(dialog, 2, true); // Banner: its Lusen driver has no key
    // The refusal undoes the tick, and since no row stays ticked, OK stays disabled.
    EXPECT_EQ(TakeMessageNumbers(), std::vector<int>{90003});
    EXPECT_FALSE(Ticked(dialog, 2));
    EXPECT_FALSE(Button(dialog, CPrinterSelectDlg::kOk)->isEnabled());
    Tick(dialog, 1, true); // Printer A: listed
    EXPECT_TRUE(TakeMessageNumbers().empty());
    EXPECT_TRUE(Ticked(dialog, 1));

    // A stored tick on such a printer goes when its row is chosen.
    Store("Banner", "WatchSetting", 1);
    // A stored tick on Banner loads as ticked; the driver check only runs once its row becomes
    // current, which then shows 90003 and clears the tick.
    CPrinterSelectDlg stored;
    EXPECT_TRUE(Ticked(stored, 2));
    stored.GetList()->setCurrentRow(2);
    EXPECT_EQ(TakeMessageNumbers(), std::vector<int>{90003});
    EXPECT_FALSE(Ticked(stored, 2));
}

// The maker's prefix of a driver name is optional wherever a driver is matched: a queue whose driver is named
// by its model alone is listed and may be ticked, as the status monitor lists that model's driver.
TEST_F(PrinterSelect, ADriverNamedWithoutTheMakersPrefixCanBeTicked)
{
    // These two queues replace the fixture's four; their drivers lack the ORVAN prefix, and
    // against SetUp's registration Plain's model matches while Banner's does not.
    WritePrinters({{"Plain", "Morvi 44"}, {"Banner", "Lusen 24"}});
    CPrinterSelectDlg dialog;
    ASSERT_EQ(dialog.GetList()->count(), 2);
    ASSERT_EQ(dialog.GetList()->item(0)->text(), "Plain");
    dialog.GetList()->setCurrentRow(0);
    Tick(dialog, 0, true);
    EXPECT_TRUE(TakeMessageNumbers().empty());
    EXPECT_TRUE(Ticked(dialog, 0));
    // A model whose driver the status monitor does not list still cannot, with or without the prefix.
    dialog.GetList()->setCurrentRow(1);
    Tick(dialog, 1, true);
    EXPECT_EQ(TakeMessageNumbers(), std::vector<int>{90003});
    EXPECT_FALSE(Ticked(dialog, 1));
}

TEST_F(PrinterSelect, TheInstallationRegistersEverySupportedModelForTheStatusMonitor)
{
    // The installation's own machine hive, with one printer of each supported model.
    std::filesystem::copy_file(tallywick::test::builtInstallation() / "Settings" / "registry.ini",
                               m_dir.file("hklm.ini"), std::filesystem::copy_options::overwrite_existing);
    // Each model gets a queue "P <model>" with the driver "ORVAN <model>", for example "P Kavra
    // 640" with "ORVAN Kavra 640"; row n is expected to be models[n].
    const char* models[] = {"Kavra 640", "Kavra 1100", "Lusen 24", "Morvi 44", "Nesto 64", "Pirra 36"};
    std::vector<std::pair<std::string, std::string>> queues;
    for (const char* model : models)
        queues.emplace_back(std::string("P ") + model, std::string("ORVAN ") + model);
    WritePrinters(queues);
    CPrinterSelectDlg dialog;
    ASSERT_EQ(dialog.GetList()->count(), 6);
    for (int row = 0; row < 6; ++row) {
        dialog.GetList()->setCurrentRow(row);
        Tick(dialog, row, true);
        EXPECT_TRUE(Ticked(dialog, row)) << models[row];
    }
    // None of the six models gives 90003, so the copied registry lists them all.
    EXPECT_TRUE(TakeMessageNumbers().empty());
}

TEST_F(PrinterSelect, InTheLaunchModesPAndUEveryPrinterCanBeTicked)
{
    // Each mode is written to Setting_Launch.ini as "Ope=P" or "Ope=U", and in both Banner in row
    // 2 ticks with no driver message.
    for (const char* mode : {"P", "U"}) {
        tallywick::test::writeFile(std::filesystem::path(Settings()) / "Setting_Launch.ini",
                                   std::string("Ope=") + mode + "\n");
        // This checks the mode was really read as nonzero, so the test does not silently run in
        // the default mode.
        ASSERT_NE(App().ReadLaunchMode(), 0) << mode;
        CPrinterSelectDlg dialog;
        Tick(dialog, 2, true);
        EXPECT_TRUE(TakeMessageNumbers().empty()) << mode;
        EXPECT_TRUE(Ticked(dialog, 2)) << mode;
    }
}

// Before Setup is stored, Exit and Escape both ask with 90010; Cancel keeps the dialog open, and
// OK closes it as Rejected with nothing stored, not even Setup.
TEST_F(PrinterSelect, ExitBeforeTheFirstSetupAsksAndAfterItClosesAsOkStoringNothing)
{
    {
        CPrinterSelectDlg dialog;
        Tick(dialog, 1, true);
        // The answer must be set before the click, because the question is asked and answered
        // during the click.
        MessageBox::SetNextAnswer(MessageBox::kCancel);
        Button(dialog, CPrinterSelectDlg::kExit)->click();
        EXPECT_EQ(TakeMessageNumbers(), std::vector<int>{90010});
        EXPECT_EQ(dialog.result(), 0); // still open
        MessageBox::SetNextAnswer(MessageBox::kOk);
        Key(&dialog, Qt::Key_Escape);
        EXPECT_EQ(TakeMessageNumbers(), std::vector<int>{90010});
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(Stored("Printer A", "WatchSetting"), -1);
        EXPECT_EQ(Stored("Setting", "Setup"), -1);
    }
    // With Setup stored, the close box asks nothing and ends as Accepted, yet the changed ticks
    // are not written: Printer A stays 1 and Printer AB stays absent.
    Store("Setting", "Setup", 1);
    Store("Printer A", "WatchSetting", 1);
    CPrinterSelectDlg dialog;
    Tick(dialog, 1, false);
    Tick(dialog, 0, true);
    dialog.reject(); // the close box
    EXPECT_TRUE(TakeMessageNumbers().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("Printer A", "WatchSetting"), 1);
    EXPECT_EQ(Stored("Printer AB", "WatchSetting"), -1);
}

TEST_F(PrinterSelect, SpaceTicksTheCurrentPrinterAndEnterIsOk)
{
    CPrinterSelectDlg dialog;
    // The dialog is shown so the list can take focus and receive the keys.
    dialog.show();
    QListWidget* list = dialog.GetList();
    list->setFocus();
    list->setCurrentRow(1);
    Key(list, Qt::Key_Space);
    EXPECT_TRUE(Ticked(dialog, 1));
    EXPECT_TRUE(Button(dialog, CPrinterSelectDlg::kOk)->isEnabled());
    Key(list, Qt::Key_Space);
    EXPECT_FALSE(Ticked(dialog, 1));
    // The third Space ticks Printer A again, so it is ticked when Return is pressed below.
    Key(list, Qt::Key_Space);
    // Tab order: list, log-on box, OK, Exit.
    QWidget* startUp = DialogControls::Find(&dialog, CPrinterSelectDlg::kStartUp);
    QWidget* ok = DialogControls::Find(&dialog, CPrinterSelectDlg::kOk);
    EXPECT_EQ(tallywick::test::nextTabStop(list), startUp);
    EXPECT_EQ(tallywick::test::nextTabStop(startUp), ok);
    EXPECT_EQ(tallywick::test::nextTabStop(ok), DialogControls::Find(&dialog, CPrinterSelectDlg::kExit));
    // exec runs its own event loop, so Return is queued with a zero timer and sent once that loop
    // runs; on the list it acts as OK.
    QTimer::singleShot(0, [&] { Key(list, Qt::Key_Return); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(Stored("Printer A", "WatchSetting"), 1);
}

// Writing fails, so OK shows kCannotSaveMessage, the dialog stays open with result 0, and no
// log-on start entry appears.
TEST_F(PrinterSelect, AChoiceThatCannotBeStoredIsSaidAndTheDialogStays)
{
    // A folder where the machine settings file belongs: nothing can be written.
    std::filesystem::create_directories(std::filesystem::path(Settings()) / "RegSetting.ini");
    CPrinterSelectDlg dialog;
    Tick(dialog, 1, true);
    Button(dialog, CPrinterSelectDlg::kOk)->click();
    EXPECT_EQ(TakeMessageNumbers(), std::vector<int>{CPrinterSelectDlg::kCannotSaveMessage});
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_FALSE(std::filesystem::exists(StartupEntry()));
}

} // namespace
