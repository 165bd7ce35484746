// The hidden main window: owner of the tray icon and its menu, the printer entries of the watched printers
// and the monitor worker; it starts monitoring at start-up and restarts it after the watch settings changed,
// runs the printer list, the printer selection and the version window modal and the viewers and the column
// settings dialog modeless, is the hub of the window messages between them and the worker, and shuts
// everything down on Exit, at the end of the session or on SIGTERM and SIGINT.
#pragma once

#include "app/CollectorLock.h"
#include "comm/CollectionSession.h"
#include "platform/messages/MessageTarget.h"

#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QUrl;

namespace tallywick::comm
{
struct StatusNotice;
}

namespace tallywick::ui
{

class CAbout;
class CColumnSettingDlg;
class CJobLogDlg;
class CPriceListDlg;
class CPrinterListDlg;
class CPrinterSelectDlg;
class CTotalsDlg;
class CTrayIcon;
class DesktopNotifier;

class CTallywickDlg : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    // Tray menu commands.
    static constexpr int kShowListCommand = 32792;
    static constexpr int kSettingCommand = 32771;
    static constexpr int kHelpCommand = 32781;
    static constexpr int kVersionCommand = 32773;
    static constexpr int kExitCommand = 32772;
    static constexpr int kTotalsCommand = 32800;
    static constexpr int kPriceListCommand = 32801;

    // ShutDown modes.
    static constexpr int kShutDownFromMenu = 1;
    static constexpr int kShutDownSessionEnd = 0;

    CTallywickDlg();
    ~CTallywickDlg() override;

    // Initialises the window (the start-up steps: fonts, launch mode U's messages, first settings, the
    // check of the watched printers, monitoring, the tray icon and the printer list posted). False when
    // start-up ended the program instead; ShutDown has then run and the quit is posted.
    bool Create();

    platform::MessageResult HandleMessage(std::uint32_t id, platform::WParam wParam,
                                          platform::LParam lParam) override;

    // Count of local printers with a supported model; -1 when the local printer list cannot be read.
    int StartMonitoring();
    void StopMonitoring();
    // Mode 1 from the menu and the start-up failures, 0 at the end of the session.
    void ShutDown(int mode);
    // 0 when the user left the selection dialog without OK, else 1.
    int OpenWatchSettings();
    int CountSupportedPrinters();
    // False when a watched printer no longer exists.
    bool CheckWatchedPrinters();
    void ShowTrayMenu();
    void ShowHelp();
    void OnWatchSettings();
    void ShowPrinterList();
    void ShowVersion();
    void OpenViewer(const std::string& printerName);
    void OnViewerClosed(const std::string& printerName);
    // The totals window and the price list window: made on first use, brought to the front after.
    void OpenTotals();
    void OpenPriceList();
    // The worker's 0x411: -1 for a printer without entry, else 0.
    platform::MessageResult OnStatusNotice(const char* printerName, const comm::StatusNotice* notice);
    // The worker's 0x418: each viewer of a log that got new jobs is told (0x439).
    void OnJobsStored();

    // ---- State, for the other windows and for tests ----
    bool IsExiting() const { return m_exiting != 0; }
    bool IsViewerOpen(const std::string& printerName) const;
    int GetViewerCount() const { return static_cast<int>(m_viewers.size()); }
    CJobLogDlg* FindViewer(const std::string& printerName) const;
    const comm::CPtrListDLLFunc& GetPrinterEntries() const { return m_session.Entries(); }
    comm::CMonitorThread& GetMonitor() { return m_session.Monitor(); }
    CTrayIcon* GetTrayIcon() const { return m_tray.get(); }
    CPrinterListDlg* GetPrinterList() const { return m_printerList; }
    CPrinterSelectDlg* GetSelectionDialog() const { return m_selection; }
    CColumnSettingDlg* GetColumnSettings() const { return m_columnSettings.get(); }
    CAbout* GetVersionDialog() const { return m_version; }
    CTotalsDlg* GetTotals() const;
    CPriceListDlg* GetPriceList() const;
    int GetSetupFlag() const { return m_setup; }
    // The tray tip and the printer list's note while the command-line collector collects instead, or while
    // the lock file is another user's, who is then taken to collect.
    static constexpr int kCollectingElsewhereText = 70003;
    static constexpr int kOtherUserCollectingText = 70004;
    // True while the command-line collector collects for this installation, so this program does not.
    bool IsCollectingElsewhere() const { return m_collectingElsewhere; }
    // The status records the printer list shows: the session's worker's, or while another collector collects
    // (tallyctl collect, the system service) those of its state file.
    const comm::PrinterStatusBoard* StatusForList();

    // ---- Seams ----
    // Chooses the tray menu's command (0 for none); by default the menu pops up at the cursor.
    void SetMenuChooser(std::function<int(QMenu&)> chooser) { m_menuChooser = std::move(chooser); }
    // Opens the manual; by default the desktop's handler for the file.
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }
    // Ends the program's event loop; by default exit(0) queued on the Qt loop.
    void SetQuitAction(std::function<void()> quit) { m_quit = std::move(quit); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ReadFlags();
    // Takes the one-collector lock for this installation; false (and says so in the tray tip) while another
    // collector holds it.
    bool TakeCollectorLock();
    void CloseAllWindows();
    void PostToViewers(std::uint32_t id);
    int ShowMessage(int number);
    // The first window the user sees of this program: selection dialog, column settings, printer list, or
    // this window.
    QWidget* FrontWindow() const;

    std::vector<std::unique_ptr<CJobLogDlg>> m_viewers;
    int m_setup = 0;
    int m_startUp = 0;
    QIcon m_icon;
    std::unique_ptr<CColumnSettingDlg> m_columnSettings;
    CPrinterSelectDlg* m_selection = nullptr;
    CPrinterListDlg* m_printerList = nullptr;
    CAbout* m_version = nullptr;
    int m_exiting = 0;
    bool m_ended = false;
    int m_restarting = 0;
    int m_refusing = 0;
    int m_menuOpen = 0;
    // The watched printers' entries, the worker that collects from them, and the one-collector lock, held
    // while this program monitors.
    comm::CollectionSession m_session;
    comm::PrinterStatusBoard m_otherCollectorStatus; // read from the state file while collecting elsewhere
    // Another collector works the installation's job logs, so this program does not.
    bool m_collectingElsewhere = false;
    int m_collectingElsewhereText = kCollectingElsewhereText; // which of the two notes says so
    std::unique_ptr<CTrayIcon> m_tray;
    std::shared_ptr<DesktopNotifier> m_notifier;
    // Deleted when they close (or with this window).
    QPointer<CTotalsDlg> m_totals;
    QPointer<CPriceListDlg> m_priceList;

    std::function<int(QMenu&)> m_menuChooser;
    std::function<bool(const QUrl&)> m_urlOpener;
    std::function<void()> m_quit;
};

} // namespace tallywick::ui
