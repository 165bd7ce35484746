// The tray icon on QSystemTrayIcon, with the late tray and the tests' stand-in.
#include "ui/CTrayIcon.h"

#include "platform/messages/MessageTarget.h"
#include "ui/WindowMessages.h"

namespace tallywick::ui
{

namespace
{
// When set, this replaces the real tray check, and Add and IsShown then use m_fakeShown without
// making a QSystemTrayIcon; nullopt brings back the real check.
std::optional<bool> g_availableForTests;
}

CTrayIcon::CTrayIcon(const QIcon& icon, std::uint64_t target) : m_icon(icon), m_target(target)
{
    // While no tray is available, the timer calls Retry at this interval.
    m_retry.setInterval(kRetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &CTrayIcon::Retry);
}

CTrayIcon::~CTrayIcon()
{
    Remove();
}

void CTrayIcon::SetTrayAvailableForTests(std::optional<bool> available)
{
    g_availableForTests = available;
}

bool CTrayIcon::IsTrayAvailable()
{
    if (g_availableForTests)
        return *g_availableForTests;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Records that the icon is wanted; without a tray it starts the retry timer and returns false, and
// Retry calls Add again once a tray appears. The QSystemTrayIcon is made once and kept for later
// calls.
bool CTrayIcon::Add()
{
    m_wanted = true;
    if (!IsTrayAvailable()) {
        m_retry.start();
        return false;
    }
    m_retry.stop();
    if (g_availableForTests) {
        m_fakeShown = true;
        return true;
    }
    if (!m_trayIcon) {
        m_trayIcon = std::make_unique<QSystemTrayIcon>(m_icon);
        m_trayIcon->setToolTip(m_toolTip);
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, &CTrayIcon::Activated);
    }
    m_trayIcon->show();
    return true;
}

// Stored so that an icon made later by Add gets it too.
void CTrayIcon::SetToolTip(const QString& text)
{
    m_toolTip = text;
    if (m_trayIcon)
        m_trayIcon->setToolTip(text);
}

// Returns false, showing nothing, while there is no visible icon.
bool CTrayIcon::ShowMessage(const QString& title, const QString& text)
{
    if (!m_trayIcon || !m_trayIcon->isVisible())
        return false;
    m_trayIcon->showMessage(title, text, QSystemTrayIcon::Warning);
    return true;
}

// Clears the wish, so a pending retry does nothing; the icon is destroyed and a later Add builds a
// new one.
void CTrayIcon::Remove()
{
    m_wanted = false;
    m_retry.stop();
    m_fakeShown = false;
    if (m_trayIcon)
        m_trayIcon->hide();
    m_trayIcon.reset();
}

bool CTrayIcon::IsShown() const
{
    if (g_availableForTests)
        return m_fakeShown;
    return m_trayIcon && m_trayIcon->isVisible();
}

void CTrayIcon::Retry()
{
    if (m_wanted && IsTrayAvailable())
        Add();
}

// Any other activation reason is ignored; both messages are posted to the target given at
// construction.
void CTrayIcon::Activated(QSystemTrayIcon::ActivationReason reason)
{
    // Qt reports the left button's double click, and the context menu request on the right button's release.
    if (reason == QSystemTrayIcon::DoubleClick)
        platform::PostMessage(m_target, WindowMessages::kTrayCallback, 0, WindowMessages::kTrayDoubleClick);
    else if (reason == QSystemTrayIcon::Context)
        platform::PostMessage(m_target, WindowMessages::kTrayCallback, 0, WindowMessages::kTrayRightButtonUp);
}

} // namespace tallywick::ui
