// The animated waiting window that a window shows while it works on the user-interface thread (the job log
// viewer while it loads): a two-frame animation, a message and an optional Cancel button. Its owner stays
// disabled while it is shown; the worker calls PumpMessages now and then so that windows keep painting.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

class QLabel;
class QPushButton;

namespace tallywick::ui
{

class CWaitDlg : public QDialog
{
    Q_OBJECT
public:
    enum State { kRunning = 0, kCancelled = 1, kTimedOut = 2 };

    // Control identifiers.
    static constexpr int kAnimationArea = 1178;
    static constexpr int kMessage = 1179;
    static constexpr int kCancelButton = 2;
    // Catalogue texts: the message, and the Cancel button's label.
    static constexpr int kMessageText = 60000;
    static constexpr int kCancelText = 70002;
    static constexpr int kWidth = 332;
    static constexpr int kHeight = 131;
    static constexpr int kFrameWidth = 32;
    static constexpr int kAnimationIntervalMs = 1000;

    CWaitDlg();
    // Enables the owner again when it is still disabled.
    ~CWaitDlg() override;

    // Shows the window centred on owner (the main window when null) with title, disables owner, hides the
    // Cancel button unless showCancel, delivers pending events, sets the state to kRunning and starts the
    // animation (one frame a second) and the time-out (timeoutMs, after which the state is kTimedOut and the
    // window stays). Returns false, changing nothing, when it is already shown.
    bool Start(const QString& title, int timeoutMs, bool showCancel, QWidget* owner = nullptr);
    // Delivers every pending event and window message of the thread and returns the state.
    int PumpMessages();
    // Enables the owner, stops both timers, hides the window, delivers pending events and frees the frames.
    void Stop();

    int GetState() const { return m_state; }
    int GetFrame() const { return m_frame; }

public slots:
    // Escape or closing the window: like Cancel while the button is shown, otherwise nothing.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void Cancel();
    void EnableOwner();

    int m_state = kCancelled;
    int m_frame = 0;
    QPixmap m_frames;
    QPointer<QWidget> m_owner;
    QLabel* m_animation = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_animationTimer = 0;
    int m_timeoutTimer = 0;
};

} // namespace tallywick::ui
