// The window operations over a dialog built in code: texts, fonts and places by control identifier, the
// font cache, and window messages delivered by the Qt loop.
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"
#include "ui/MenuCommands.h"

#include "platform/messages/MessageTarget.h"

#include "TestFiles.h"
#include "UiTestFixture.h"

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;
using tallywick::ui::ControlRect;
using tallywick::ui::CTallywickUiApp;
using tallywick::ui::DialogControls;
using tallywick::ui::MenuCommands;

namespace
{

// Each test gets a dialog holding a label, a button, a group box and a check box, tagged 1001 to
// 1004.
class WindowOperations : public tallywick::test::UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        // A fixed 96 pixels per inch makes the point-to-pixel sizes in the font test predictable.
        App().SetPixelsPerInch(96);
        m_label = Add<QLabel>(1001);
        m_button = Add<QPushButton>(1002);
        m_group = Add<QGroupBox>(1003);
        m_check = Add<QCheckBox>(1004);
    }

    // The new widget is parented to m_dialog, which deletes it. SetId tags it so the id-based
    // operations can find it.
    template <class Widget> Widget* Add(int id)
    {
        auto* widget = new Widget(&m_dialog);
        DialogControls::SetId(widget, id);
        return widget;
    }

    QDialog m_dialog;
    // These are non-owning pointers into m_dialog's children, valid for as long as the fixture
    // lives.
    QLabel* m_label = nullptr;
    QPushButton* m_button = nullptr;
    QGroupBox* m_group = nullptr;
    QCheckBox* m_check = nullptr;
};

TEST_F(WindowOperations, TextsByControlIdentifier)
{
    // The catalogue entry holds a literal backslash-n, which the label must show as a real line
    // break.
    SetCatalogueText(70090, "Line1\\nLine2");
    m_check->setText("kept");
    // Id 4242 has no control, so its entry must be skipped without creating anything. The 0 paired
    // with it is never used.
    const int ids[] = {1001, 1002, 1003, 1004, 4242};
    const int numbers[] = {70090, 10003, 20000, -1, 0};
    CTallywickUiApp::SetControlTexts(&m_dialog, ids, numbers, 5);
    EXPECT_EQ(m_label->text(), "Line1\nLine2");
    EXPECT_EQ(m_button->text(), "Close");
    EXPECT_EQ(m_group->title(), "Watch Settings");
    EXPECT_EQ(m_check->text(), "kept"); // -1 leaves the control alone
    EXPECT_EQ(DialogControls::Find(&m_dialog, 4242), nullptr);
    // The id is kept in the object name as "ctl" plus the number, and GetId reads it back.
    EXPECT_EQ(m_label->objectName(), "ctl1001");
    EXPECT_EQ(DialogControls::GetId(m_group), 1003);

    // A text missing from the catalogue blanks the control, without an error.
    const int missing[] = {70099};
    // The count limits the call to the first pair, so only id 1001 receives the missing number
    // 70099.
    CTallywickUiApp::SetControlTexts(&m_dialog, ids, missing, 1);
    EXPECT_EQ(m_label->text(), "");
}

TEST_F(WindowOperations, FontsFollowTheFontFileAndAreShared)
{
    const fs::path fonts = fs::path(Settings()) / "L_Font.ini";
    // Keys are "00" plus six digits, and each value holds four comma-separated fields. 70091 has
    // spaces around every field but must read the same as 70092.
    tallywick::test::writeFile(fonts, "00999999=9,0,0,0\n"
                                      "00070091= 12 , 1 , 0 , 0 \n"
                                      "00070092=12,1,0,0\n"
                                      "00070093=9,0,1,1\n"
                                      "00070094=0,1,0,0\n"
                                      "00070096=10,0,0,0\n");
    QFont dialogFont("DejaVu Sans");
    dialogFont.setPixelSize(20);
    App().CreateBaseFont(dialogFont);
    const QFont& base = App().GetBaseFont();
    // 9 points at 96 pixels per inch is 9 × 96 / 72 = 12 pixels. The dialog font's family is kept,
    // and its 20-pixel size is replaced.
    EXPECT_EQ(base.pixelSize(), 12); // 9 points on a 96-pixel screen
    EXPECT_EQ(base.family(), dialogFont.family());

    const QFont& bold = App().GetTextFont(70091);
    // 12 points at 96 pixels per inch gives 16 pixels, and the second field set to 1 makes the
    // font bold.
    EXPECT_EQ(bold.pixelSize(), 16);
    EXPECT_EQ(bold.weight(), QFont::Bold);
    EXPECT_EQ(&App().GetTextFont(70092), &bold); // same four values: one cached font
    const QFont& styled = App().GetTextFont(70093);
    EXPECT_TRUE(styled.italic());
    EXPECT_TRUE(styled.underline());
    EXPECT_EQ(styled.weight(), QFont::Normal);
    // Three lookups so far carried two distinct sets of values, so exactly two fonts are cached.
    EXPECT_EQ(App().GetCachedFontCount(), 2);
    // Size 0 and no entry at all give the base font itself.
    EXPECT_EQ(&App().GetTextFont(70094), &App().GetBaseFont());
    EXPECT_EQ(&App().GetTextFont(70095), &App().GetBaseFont());

    const int ids[] = {1001, 1002, 4242};
    const int numbers[] = {70091, 70095, 70091};
    // Id 4242 is skipped. The button gets 70095, which has no entry, so it falls back to the
    // 12-pixel base font.
    App().SetControlFonts(&m_dialog, ids, numbers, 3);
    EXPECT_EQ(m_label->font().pixelSize(), 16);
    EXPECT_EQ(m_label->font().weight(), QFont::Bold);
    EXPECT_EQ(m_button->font().pixelSize(), 12);

    // Heights are worked out in 96ths of an inch from the size rounded to the screen's pixels: 10 points
    // make 13 at 96 pixels per inch and 14 at 120.
    EXPECT_EQ(App().GetTextFont(70096).pixelSize(), 13);
    // The lookup for 70096 follows the current pixels per inch, not the value in force at an
    // earlier lookup.
    App().SetPixelsPerInch(120);
    EXPECT_EQ(App().GetTextFont(70096).pixelSize(), 14);
}

TEST_F(WindowOperations, MovesControlsToTheirRectangles)
{
    const int ids[] = {1001, 1002, 4242};
    // Rectangles are left, top, right, bottom: {12, 11, 63, 59} becomes a geometry of width 63 −
    // 12 = 51 and height 59 − 11 = 48.
    const ControlRect rects[] = {{12, 11, 63, 59}, {122, 70, 210, 91}, {0, 0, 10, 10}};
    CTallywickUiApp::MoveControls(&m_dialog, ids, rects, 3);
    EXPECT_EQ(m_label->geometry(), QRect(12, 11, 51, 48));
    EXPECT_EQ(m_button->geometry(), QRect(122, 70, 88, 21));
}

TEST_F(WindowOperations, MenuEntriesByCommand)
{
    QMenu menu;
    QMenu* sub = menu.addMenu("sub");
    MenuCommands::Add(&menu, 32792);
    menu.addSeparator();
    // Command 32772 sits in the submenu, so Find and SetTexts must search below the top menu.
    MenuCommands::Add(sub, 32772);
    const int commands[] = {32792, 32772, 99};
    const int numbers[] = {80000, 80004, 80001};
    // Command 99 has no entry, so its text number 80001 is dropped without an error.
    MenuCommands::SetTexts(&menu, commands, numbers, 3);
    EXPECT_EQ(MenuCommands::Find(&menu, 32792)->text(), "Show Printer List");
    EXPECT_EQ(MenuCommands::Find(&menu, 32772)->text(), "Exit");
    EXPECT_EQ(MenuCommands::Find(&menu, 99), nullptr);
    MenuCommands::Enable(&menu, 32772, false);
    EXPECT_FALSE(MenuCommands::Find(&menu, 32772)->isEnabled());
    // The actions are the submenu's own action, 32792, then the separator at index 2, which
    // carries no command and so gives 0.
    EXPECT_EQ(MenuCommands::CommandOf(menu.actions().at(2)), 0); // the separator
}

// A window's stand-in that records what reaches it.
class Recorder : public tallywick::platform::MessageTarget
{
public:
    // The reply is wParam + 1, so the sender can tell its answer came from this window: a wParam
    // of 41 comes back as 42.
    tallywick::platform::MessageResult HandleMessage(std::uint32_t id, tallywick::platform::WParam wParam,
                                                     tallywick::platform::LParam) override
    {
        received.push_back(id);
        return static_cast<tallywick::platform::MessageResult>(wParam) + 1;
    }
    // Message ids are kept in the order they reach the window.
    std::vector<std::uint32_t> received;
};

TEST_F(WindowOperations, TheQtLoopDeliversPostedAndSentMessages)
{
    Recorder window;
    std::atomic<long> answer{0};
    // The post returns at once, while the send blocks this thread until the window has handled the
    // message and replied.
    std::thread worker([&] {
        tallywick::platform::PostMessage(window.Id(), 0x441);
        answer = tallywick::platform::SendMessage(window.Id(), 0x411, 41);
    });
    // Only the Qt loop runs here: the pump must hand both messages to the window.
    EXPECT_TRUE(tallywick::test::processEventsUntil([&] { return answer.load() != 0; }));
    worker.join();
    // The answer can only be 42 if the send reached HandleMessage with a wParam of 41.
    EXPECT_EQ(answer.load(), 42);
    EXPECT_TRUE(tallywick::test::processEventsUntil([&] { return window.received.size() == 2; }));
    // The post and the send come through different paths, so their order of arrival is not fixed.
    EXPECT_THAT(window.received, testing::UnorderedElementsAre(0x411u, 0x441u));
}

} // namespace
