// The alerts as desktop notifications: through the desktop's notification service (freedesktop
// notifications over D-Bus) where the session has one, otherwise as a balloon from the tray icon. Deliver is
// called on the monitor worker's threads; the notification is shown on the user-interface thread, and the
// worker never waits for it.
#pragma once

#include "comm/Alert.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tallywick::ui
{

class CTrayIcon;

class DesktopNotifier : public comm::AlertSink, public std::enable_shared_from_this<DesktopNotifier>
{
public:
    enum class Route { Service, Balloon, None };
    struct Shown {
        QString title;
        QString text;
        Route route = Route::None;
    };
    // The notification titles: kTitleText + kind * 2 (+ 1 for the end of the condition).
    static constexpr int kTitleText = 71540;

    explicit DesktopNotifier(CTrayIcon* tray);
    void Deliver(const comm::Alert& alert) override;

    // The title of an alert, from the catalogue.
    static QString Title(const comm::Alert& alert);

    // Seams for tests: the route every notification takes (no service and no balloon is then shown), and the
    // notifications shown since the last call, in order.
    static void SetRouteForTests(std::optional<Route> route);
    static std::vector<Shown> TakeShown();

private:
    void Show(const QString& title, const QString& text);
    void ShowBalloon(const QString& title, const QString& text);

    QPointer<CTrayIcon> m_tray;
};

} // namespace tallywick::ui
