// Session end and termination signals handed to the Qt loop through a self-pipe.
#include "ui/SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tallywick::ui
{

namespace
{

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
}

} // namespace

SessionEnd::SessionEnd(std::function<void()> handler) : m_handler(std::move(handler))
{
    if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_pipe[0] = g_pipe[1] = -1;
    if (g_pipe[0] >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
            }
            Fire();
        });
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : kSignals)
            sigaction(signal, &action, nullptr);
    }
    // The session manager's order to end reaches the application as a quit event (after the save requests of
    // a logout). The save requests themselves end nothing: a checkpoint of the session sends them too, and a
    // logout can still be cancelled after them.
    QCoreApplication::instance()->installEventFilter(this);
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_fired) {
        Fire();
        return true; // the handler ends the loop once everything has stopped
    }
    return QObject::eventFilter(watched, event);
}

SessionEnd::~SessionEnd()
{
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
}

int SessionEnd::WriteDescriptor()
{
    return g_pipe[1];
}

void SessionEnd::Fire()
{
    if (m_fired)
        return;
    m_fired = true;
    m_handler();
}

} // namespace tallywick::ui
