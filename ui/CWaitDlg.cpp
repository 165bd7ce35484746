// The wait window: two frames of our own image flipped once a second on a white window.
#include "ui/CWaitDlg.h"

#include "platform/messages/MessageQueue.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>

namespace tallywick::ui
{

namespace
{
#include "ui/resources/WaitFrames.xpm"

// The frame is drawn with its top-left corner at this rectangle's left and top; paintEvent and
// timerEvent use only those two values together with kFrameWidth.
constexpr ControlRect kAnimationRect{12, 11, 63, 59};
constexpr ControlRect kMessageRect{74, 18, 316, 53};
constexpr ControlRect kCancelRect{122, 70, 210, 91};
} // namespace

CWaitDlg::CWaitDlg() : QDialog(nullptr) {}

CWaitDlg::~CWaitDlg()
{
    // m_owner is a QPointer, so an owner already destroyed is skipped; an owner still disabled
    // because Stop was never called is enabled here.
    EnableOwner();
}

void CWaitDlg::Build()
{
    // The controls are made only once, so Start can call Build every time and later calls reuse
    // the same labels and button.
    if (m_animation)
        return;
    setFixedSize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_animation = new QLabel(this);
    DialogControls::SetId(m_animation, kAnimationArea);
    m_animation->hide();
    auto* message = new QLabel(this);
    DialogControls::SetId(message, kMessage);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_cancel = new QPushButton(this);
    DialogControls::SetId(m_cancel, kCancelButton);
    connect(m_cancel, &QPushButton::clicked, this, &CWaitDlg::Cancel);

    const int ids[] = {kAnimationArea, kMessage, kCancelButton};
    const ControlRect rects[] = {kAnimationRect, kMessageRect, kCancelRect};
    CTallywickUiApp::MoveControls(this, ids, rects, 3);
    const int textIds[] = {kMessage, kCancelButton};
    const int texts[] = {kMessageText, kCancelText};
    CTallywickUiApp::SetControlTexts(this, textIds, texts, 2);
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        app->SetControlFonts(this, textIds, texts, 2);
}

bool CWaitDlg::Start(const QString& title, int timeoutMs, bool showCancel, QWidget* owner)
{
    // A second Start while shown would restart both timers and replace the owner, so it is refused
    // and nothing changes.
    if (isVisible())
        return false;
    if (!owner)
        if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
            owner = app->GetMainWindow();
    Build();
    // Not a child of the owner, which is disabled while this window is up and would disable it too; the
    // window system keeps it above the owner instead.
    DialogControls::SetOwner(this, owner);
    m_owner = owner;
    m_frames = QPixmap(kWaitFramesXpm);
    // Pixels of exactly this colour in the frame image become transparent, so the white background
    // shows through them.
    m_frames.setMask(m_frames.createMaskFromColor(QColor(0xFF, 0x00, 0xFF)));
    m_frame = 0;

    // Centred on the owner when it is on screen, else on the screen.
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                       : QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, kWidth, kHeight);
    // Example: an owner frame of 800 by 600 at the origin has its centre at (400, 300); the window
    // goes to (234, 235), since 332 / 2 = 166 and 131 / 2 = 65.
    move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    setWindowTitle(title);
    if (m_owner)
        m_owner->setEnabled(false);
    m_cancel->setVisible(showCancel);
    show();
    // Lets the window paint before the caller goes on with its blocking work.
    QCoreApplication::processEvents();
    m_state = kRunning;
    m_animationTimer = startTimer(kAnimationIntervalMs);
    // A timer id of 0 means no timer, which Stop and timerEvent rely on.
    m_timeoutTimer = startTimer(timeoutMs);
    return true;
}

int CWaitDlg::PumpMessages()
{
    QCoreApplication::processEvents();
    platform::MessageQueue::ForCurrentThread()->DispatchPending();
    // The state changes only inside the event processing above, through Cancel or timerEvent, so
    // it is read after both pumps.
    return m_state;
}

void CWaitDlg::Stop()
{
    EnableOwner();
    if (m_animationTimer)
        killTimer(m_animationTimer);
    if (m_timeoutTimer)
        killTimer(m_timeoutTimer);
    // Zeroed so that a later timer event never matches a killed timer and a repeated Stop kills
    // nothing.
    m_animationTimer = m_timeoutTimer = 0;
    hide();
    QCoreApplication::processEvents();
    // Frees the image; paintEvent draws no frame while it is null.
    m_frames = QPixmap();
}

void CWaitDlg::EnableOwner()
{
    if (m_owner && !m_owner->isEnabled())
        m_owner->setEnabled(true);
}

void CWaitDlg::Cancel()
{
    // Only hides the window: the timers keep running and the owner stays disabled until Stop or
    // the destructor.
    m_state = kCancelled;
    hide();
}

void CWaitDlg::reject()
{
    // QDialog::reject is not called, so without a visible Cancel button Escape leaves the window
    // up.
    if (m_cancel && m_cancel->isVisible())
        Cancel();
}

void CWaitDlg::closeEvent(QCloseEvent* event)
{
    // Ignored so that the window system never closes the window itself; reject decides what
    // happens.
    event->ignore();
    reject();
}

void CWaitDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_animationTimer) {
        // Flips between 0 and 1, and only the frame's strip is repainted; frame 1 takes source
        // columns 32 to 63 of the image.
        m_frame = 1 - m_frame;
        update(QRect(kAnimationRect.left, kAnimationRect.top, kFrameWidth, m_frames.height()));
    } else if (event->timerId() == m_timeoutTimer) {
        // The time-out fires once: its timer is killed on the first tick, and the window stays
        // shown.
        killTimer(m_timeoutTimer);
        m_timeoutTimer = 0;
        m_state = kTimedOut;
    }
}

void CWaitDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_frames.isNull())
        painter.drawPixmap(QPoint(kAnimationRect.left, kAnimationRect.top), m_frames,
                           QRect(m_frame * kFrameWidth, 0, kFrameWidth, m_frames.height()));
}

} // namespace tallywick::ui
