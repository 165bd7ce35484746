// The program's icon in the notification area. It reports the icon's double clicks and right-button releases
// to the main window as message 0x401, as the window expects them. Where the desktop has no tray yet, it
// looks again every few seconds and shows the icon once one appears.
#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

namespace tallywick::ui
{

class CTrayIcon : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 3000;

    // target: the message target (main window) that receives 0x401.
    CTrayIcon(const QIcon& icon, std::uint64_t target);
    ~CTrayIcon() override;

    // Puts the icon into the tray, now when there is one, else as soon as one appears. True when it is shown.
    bool Add();
    // Takes the icon out of the tray and stops looking for one.
    void Remove();
    // True while the icon is in the tray.
    bool IsShown() const;
    // True when the desktop has a tray now.
    static bool IsTrayAvailable();
    // The text shown when the pointer rests on the icon; kept for an icon that appears later.
    void SetToolTip(const QString& text);
    QString GetToolTip() const { return m_toolTip; }
    // A balloon message from the icon; false when the icon is not in the tray (nothing shown).
    bool ShowMessage(const QString& title, const QString& text);

    // Seam for tests: replaces the desktop's answer (offscreen has no tray, and a real icon warns there); in
    // that mode no real icon is made, and IsShown reports what Add and Remove did.
    static void SetTrayAvailableForTests(std::optional<bool> available);

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void Retry();

    QIcon m_icon;
    QString m_toolTip;
    std::uint64_t m_target;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QTimer m_retry;
    bool m_wanted = false;
    bool m_fakeShown = false;
};

} // namespace tallywick::ui
