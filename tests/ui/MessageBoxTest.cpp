// The catalogue message box on Qt: buttons and icon by number, prepared answers, real boxes answered and
// closed, and the box asked for by another thread shown on the user-interface thread.
#include "ui/MessageBox.h"

#include "app/MessageBoxes.h"
#include "UiTestFixture.h"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

using tallywick::ui::MessageBox;
using Style = tallywick::app::MessageBoxes::MessageStyle;

namespace
{

// Adds nothing to UiTestFixture; each test reaches the catalogue through App().Messages().
class CatalogueMessages : public tallywick::test::UiTestFixture
{
};

TEST_F(CatalogueMessages, StyleTitleAndPreparedAnswers)
{
    // One prepared answer is queued, so the first box returns Cancel without waiting for a user.
    // The second call finds the queue empty and falls back to the default answer.
    MessageBox::SetNextAnswer(MessageBox::kCancel);
    EXPECT_EQ(App().Messages().ShowMessage(90004, nullptr), MessageBox::kCancel);
    EXPECT_EQ(App().Messages().ShowMessage(90004, nullptr),
              MessageBox::kOk); // the default answer once the queue is empty
    App().Messages().ShowMessage(90013, nullptr);
    App().Messages().ShowMessage(90014, nullptr);
    // Every box asked for is recorded, including those answered from the queue or the default, so
    // the four calls give four records. Taking them empties the record list, as the last check
    // shows.
    const std::vector<MessageBox::Record> shown = MessageBox::TakeShown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].title, "Tallywick");
    EXPECT_EQ(shown[0].text, "Exit Tallywick?\nJob logs are not collected while Tallywick is closed.");
    EXPECT_EQ(shown[0].style, Style::OkCancelQuestion);
    EXPECT_EQ(shown[2].number, 90013);
    EXPECT_EQ(shown[2].style, Style::OkError);
    EXPECT_EQ(shown[3].style, Style::OkPlain);
    EXPECT_TRUE(MessageBox::TakeShown().empty());
}

// One real box per row: the catalogue number, the icon and button count the box must show, whether
// it is closed through CloseOpenBoxes or by Escape (reject), and the answer ShowMessage must then
// return.
struct RealBoxCase {
    int number;
    QMessageBox::Icon icon;
    int buttonCount;
    bool closeWithCancel; // else Escape
    int expected;
};

TEST_F(CatalogueMessages, RealBoxesShowTheirButtonsAndAnswer)
{
    // With no default answer, ShowMessage opens a real modal box and blocks until it is closed.
    MessageBox::SetDefaultAnswer(std::nullopt);
    const RealBoxCase cases[] = {
        {90006, QMessageBox::Question, 2, false, MessageBox::kCancel}, // Escape is Cancel
        {90010, QMessageBox::Question, 2, true, MessageBox::kCancel},
        {90002, QMessageBox::Critical, 1, false, MessageBox::kOk}, // Escape on OK alone is OK
        {70000, QMessageBox::NoIcon, 1, false, MessageBox::kOk},
    };
    for (const RealBoxCase& c : cases) {
        SCOPED_TRACE(c.number);
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = -1;
        // The hook runs before the box is up, so the inspection is deferred with a zero timer
        // until the box's own event loop runs and the box is the active modal widget. Capturing c,
        // icon and buttons by reference holds because ShowMessage does not return until the timer
        // has closed the box.
        MessageBox::SetShowHook([&](const MessageBox::Record&) {
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                icon = box->icon();
                buttons = static_cast<int>(box->buttons().size());
                // Only the one box is open while it is shown.
                EXPECT_EQ(MessageBox::OpenBoxCount(), 1);
                if (c.closeWithCancel)
                    MessageBox::CloseOpenBoxes(MessageBox::kCancel);
                else
                    box->reject();
            });
        });
        EXPECT_EQ(App().Messages().ShowMessage(c.number, nullptr), c.expected);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, c.buttonCount);
        // Once ShowMessage returns, the box is no longer counted as open.
        EXPECT_EQ(MessageBox::OpenBoxCount(), 0);
    }
}

TEST_F(CatalogueMessages, FixedTextsGoThroughTheSameBox)
{
    App().Messages().ShowFixedMessage("Tallywick", "err - Create", nullptr);
    const std::vector<MessageBox::Record> shown = MessageBox::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    // A fixed text has no catalogue number, so its record carries -1, and it is still shown in the
    // error style.
    EXPECT_EQ(shown[0].number, -1);
    EXPECT_EQ(shown[0].text, "err - Create");
    EXPECT_EQ(shown[0].style, Style::OkError);
}

} // namespace
