// The end of the user's session as the program sees it: the session manager's order to end (a quit event to
// the application), and the signals SIGTERM, SIGINT and SIGHUP. Each calls the handler once, on the
// user-interface thread from the Qt loop (a signal only writes a byte to a pipe that the loop watches).
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace tallywick::ui
{

class SessionEnd : public QObject
{
    Q_OBJECT
public:
    // Installs the signal handlers; make one at a time, after the QApplication.
    explicit SessionEnd(std::function<void()> handler);
    // Restores the default signal handling.
    ~SessionEnd() override;

    // The descriptor a signal handler writes to (tests raise a signal and watch the handler run).
    static int WriteDescriptor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fire();

    std::function<void()> m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_fired = false;
};

} // namespace tallywick::ui
