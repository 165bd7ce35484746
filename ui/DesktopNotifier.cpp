// Desktop notifications of the alerts.
#include "ui/DesktopNotifier.h"

#include "ui/CTallywickUiApp.h"
#include "ui/CTrayIcon.h"

#include <QCoreApplication>
#include <QMetaObject>

#ifdef TALLYWICK_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#endif

namespace tallywick::ui
{

namespace
{

// Guards g_routeForTests and g_shown, which the worker's threads, the user-interface thread and
// the tests all reach.
std::mutex g_testLock;
std::optional<DesktopNotifier::Route> g_routeForTests;
std::vector<DesktopNotifier::Shown> g_shown;

void Record(const QString& title, const QString& text, DesktopNotifier::Route route)
{
    // Kept for the tests to take; a program that runs for months keeps only the last few.
    constexpr size_t kMostKept = 100;
    std::lock_guard<std::mutex> guard(g_testLock);
    // At 100 entries the oldest is dropped before the new one is added, so the list never grows
    // past 100.
    if (g_shown.size() >= kMostKept)
        g_shown.erase(g_shown.begin());
    g_shown.push_back({title, text, route});
}

} // namespace

DesktopNotifier::DesktopNotifier(CTrayIcon* tray) : m_tray(tray) {}

void DesktopNotifier::SetRouteForTests(std::optional<Route> route)
{
    std::lock_guard<std::mutex> guard(g_testLock);
    g_routeForTests = route;
}

std::vector<DesktopNotifier::Shown> DesktopNotifier::TakeShown()
{
    std::lock_guard<std::mutex> guard(g_testLock);
    std::vector<Shown> shown;
    // Swapping leaves the list empty, so each notification is handed out by one call only.
    shown.swap(g_shown);
    return shown;
}

QString DesktopNotifier::Title(const comm::Alert& alert)
{
    // Two catalogue texts per kind, start then end: an ended alert of kind 3 gives 71540 + 6 + 1 =
    // 71547.
    return CTallywickUiApp::Text(kTitleText + static_cast<int>(alert.kind) * 2 + (alert.ended ? 1 : 0));
}

void DesktopNotifier::Deliver(const comm::Alert& alert)
{
    // To the user-interface thread; a notifier gone by then shows nothing.
    std::weak_ptr<DesktopNotifier> weak = weak_from_this();
    // Title and text are built now as copies, so the queued call does not need the alert once
    // Deliver returns.
    const QString title = Title(alert);
    const QString text = QString::fromStdString(alert.text);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, title, text] {
            // weak is empty when the notifier was not owned by a shared_ptr, and it expires once
            // the notifier is destroyed; in both cases lock fails and nothing is shown.
            if (const auto notifier = weak.lock())
                notifier->Show(title, text);
        },
        Qt::QueuedConnection);
}

void DesktopNotifier::Show(const QString& title, const QString& text)
{
    {
        // The lock is held only in this block and is released before any bus call or balloon,
        // since Record takes the same lock.
        std::lock_guard<std::mutex> guard(g_testLock);
        if (g_routeForTests) {
            // In test mode nothing is shown, and the notification is recorded with the route the
            // test chose.
            g_shown.push_back({title, text, *g_routeForTests});
            return;
        }
    }
#ifdef TALLYWICK_HAVE_QTDBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", "Notify");
        // Notify's arguments are the application name, 0 for a new notification rather than a
        // replacement, the icon name, the title, the body, no actions, no hints, and -1 to leave
        // the expiry to the server.
        call << QStringLiteral("Tallywick") << 0u << QStringLiteral("tallywick") << title << text
             << QStringList() << QVariantMap() << -1;
        // Never waited for: a desktop without the service answers with an error, and the tray says it then.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        // The watcher is the connection's context object and deletes itself once finished.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [watcher, title, text, weak = weak_from_this()] {
                             const bool failed = watcher->isError();
                             watcher->deleteLater();
                             // A success is recorded even when the notifier is gone by then; only
                             // the balloon fallback needs it.
                             if (!failed) {
                                 Record(title, text, Route::Service);
                                 return;
                             }
                             if (const auto notifier = weak.lock())
                                 notifier->ShowBalloon(title, text);
                         });
        return;
    }
#endif
    ShowBalloon(title, text);
}

void DesktopNotifier::ShowBalloon(const QString& title, const QString& text)
{
    // m_tray is a QPointer, so a tray icon that is gone counts as not shown and the route recorded
    // is None.
    const bool shown = m_tray && m_tray->ShowMessage(title, text);
    Record(title, text, shown ? Route::Balloon : Route::None);
}

} // namespace tallywick::ui
