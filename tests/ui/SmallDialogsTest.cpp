// The small dialogs: the coloured dialog base, the wait window and the version window.
#include "ui/CAbout.h"
#include "ui/CBgColorDialog.h"
#include "ui/CWaitDlg.h"
#include "ui/DialogControls.h"

#include "UiTestFixture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

using tallywick::test::processEventsUntil;
using tallywick::ui::CAbout;
using tallywick::ui::CBgColorDialog;
using tallywick::ui::CWaitDlg;
using tallywick::ui::DialogControls;

namespace
{

class SmallDialogs : public tallywick::test::UiTestFixture
{
};

// The background is given as one 0xRRGGBB number, so 0x336699 is expected back as red 0x33, green
// 0x66 and blue 0x99 in the grabbed pixels.
TEST_F(SmallDialogs, BackgroundColourReachesTheControls)
{
    CBgColorDialog dialog(nullptr, 0x336699);
    auto* label = new QLabel("x", &dialog);
    label->setGeometry(0, 0, 40, 20);
    dialog.resize(100, 60);
    // grab() paints the dialog into a pixmap without showing it, so the colour checks work in the
    // headless run.
    const QImage image = dialog.grab().toImage();
    // The point (80, 50) lies outside the label's 40 by 20 rectangle at the origin, so it shows
    // the dialog's own background.
    EXPECT_EQ(image.pixelColor(80, 50), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(image.pixelColor(38, 18), QColor(0x33, 0x66, 0x99)); // inside the label, beside its text
    EXPECT_EQ(dialog.GetBgColor(), 0x336699u);
}

TEST_F(SmallDialogs, VersionRule)
{
    // The well-formed strings give a two-digit version text. An empty string, one with only two
    // parts, and one with a non-digit suffix all give "Version 0.00".
    const std::pair<const char*, const char*> cases[] = {
        {"1.10.0.0", "Version 1.10"}, {"1.2.3.0", "Version 1.05"},
        {"2.0.0.7", "Version 2.00"},  {"1.65535.1.0", "Version 2.00"}, // the carry into the high half
        {"", "Version 0.00"},         {"1.2", "Version 0.00"},
        {"1.2.3.4x", "Version 0.00"},
    };
    for (const auto& [version, text] : cases)
        EXPECT_EQ(CAbout::MakeVersionText("Version", version), text) << version;
}

TEST_F(SmallDialogs, VersionWindowShowsItsTextsAndClosesOnAClick)
{
    CAbout about;
    // The version window has a fixed size, checked here with no layout run.
    EXPECT_EQ(about.size(), QSize(370, 120));
    EXPECT_EQ(DialogControls::GetText(DialogControls::Find(&about, CAbout::kName)), "Tallywick");
    EXPECT_EQ(DialogControls::GetText(DialogControls::Find(&about, CAbout::kVersion)),
              CAbout::MakeVersionText("Version", TALLYWICK_TEST_PROGRAM_VERSION));
    QWidget* notice = DialogControls::Find(&about, CAbout::kNotice);
    EXPECT_EQ(DialogControls::GetText(notice),
              "Collects and keeps the job logs of your large-format printers.");
    // The notice's rectangle is fixed, and the click below is aimed inside it at (40, 90).
    EXPECT_EQ(notice->geometry(), QRect(16, 70, 338, 50));
    // Text 0 has its own font entry (14 points, bold).
    EXPECT_EQ(DialogControls::Find(&about, CAbout::kName)->font().weight(), QFont::Bold);

    // exec() runs its own loop and blocks. Queued with no delay, the press and release are
    // delivered from inside that loop, and exec returns Accepted only if the click on the notice
    // closed the window.
    QTimer::singleShot(0, [&] {
        // On the notice: the click passes through the label to the window.
        const QPointF at(40, 90);
        // Press and release use the same local point, with the global point mapped from the
        // window. The release carries no buttons still held.
        QMouseEvent press(QEvent::MouseButtonPress, at, about.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, about.mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(notice, &press);
        QApplication::sendEvent(notice, &release);
    });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

TEST_F(SmallDialogs, WaitWindowWithoutCancelCannotBeCancelled)
{
    QWidget owner;
    owner.show();
    CWaitDlg wait;
    ASSERT_TRUE(wait.Start("Tallywick", 1000000, false, &owner));
    // A second Start while the window is already up returns false and leaves the first one
    // running.
    EXPECT_FALSE(wait.Start("again", 1000, false, &owner)); // already shown
    ASSERT_TRUE(wait.isVisible());
    // While the wait window is up, its owner is disabled, so the user cannot act on it underneath.
    EXPECT_FALSE(owner.isEnabled());
    EXPECT_EQ(wait.size(), QSize(332, 131));
    EXPECT_EQ(wait.windowTitle(), "Tallywick");
    auto* cancel = DialogControls::Find<QPushButton>(&wait, CWaitDlg::kCancelButton);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_EQ(DialogControls::GetText(DialogControls::Find(&wait, CWaitDlg::kMessage)),
              "Loading the job log. Please wait.");

    // Without a cancel button, neither Escape nor close() may end the wait. PumpMessages still
    // reports kRunning and the window stays visible.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&wait, &escape);
    wait.close();
    EXPECT_EQ(wait.PumpMessages(), CWaitDlg::kRunning);
    EXPECT_TRUE(wait.isVisible());

    // Only Stop takes the window down and gives the owner back its input.
    wait.Stop();
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_FALSE(wait.isVisible());
}

TEST_F(SmallDialogs, WaitWindowCancelAndTimeOut)
{
    QWidget owner;
    {
        // This wait window lives only in this inner block. Its destruction, not a Stop call, must
        // enable the owner again, and the check after the block relies on that.
        CWaitDlg wait;
        ASSERT_TRUE(wait.Start("t", 1000000, true, &owner));
        auto* cancel = DialogControls::Find<QPushButton>(&wait, CWaitDlg::kCancelButton);
        EXPECT_TRUE(cancel->isVisible());
        EXPECT_EQ(cancel->text(), "Cancel");
        cancel->click();
        // A click on Cancel is reported by the next PumpMessages as kCancelled.
        EXPECT_EQ(wait.PumpMessages(), CWaitDlg::kCancelled);
        EXPECT_FALSE(owner.isEnabled()); // until Stop or destruction
    }
    EXPECT_TRUE(owner.isEnabled());

    CWaitDlg wait;
    // A limit of 10 makes the time-out come quickly, so the poll below sees kTimedOut soon.
    ASSERT_TRUE(wait.Start("t", 10, true, &owner));
    EXPECT_TRUE(processEventsUntil([&] { return wait.PumpMessages() == CWaitDlg::kTimedOut; }));
    EXPECT_TRUE(wait.isVisible()); // a time-out leaves the window up
    wait.Stop();
}

TEST_F(SmallDialogs, WaitWindowAnimates)
{
    CWaitDlg wait;
    ASSERT_TRUE(wait.Start("t", 1000000, false));
    // The 32 by 32 square at (12, 11) is the animated picture. Grabbing it before and after the
    // frame advances must give different images.
    const QImage first = wait.grab(QRect(12, 11, 32, 32)).toImage();
    // This waits up to three seconds for the animation's timer to move to frame 1.
    EXPECT_TRUE(processEventsUntil([&] { return wait.GetFrame() == 1; }, std::chrono::milliseconds(3000)));
    const QImage second = wait.grab(QRect(12, 11, 32, 32)).toImage();
    EXPECT_NE(first, second);
    // Magenta is transparent: no pixel of the window shows it.
    for (const QImage& image : {first, second})
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_NE(image.pixelColor(x, y), QColor(0xFF, 0x00, 0xFF)) << x << "," << y;
    wait.Stop();
}

} // namespace
