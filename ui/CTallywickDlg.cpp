// The main window: start-up, monitoring, the tray menu, the message hub and the shutdown.
#include "ui/CTallywickDlg.h"

#include "app/CProfile.h"
#include "app/Installation.h"
#include "app/SystemHelpers.h"
#include "comm/CPrinterIdentity.h"
#include "comm/PrinterEntry.h"
#include "comm/StatusNotice.h"
#include "platform/spooler/Spooler.h"
#include "platform/system/FileSystem.h"
#include "store/DatabaseErrors.h"
#include "ui/CAbout.h"
#include "ui/CColumnSettingDlg.h"
#include "ui/CJobLogDlg.h"
#include "ui/CPriceListDlg.h"
#include "ui/CPrinterListDlg.h"
#include "ui/CPrinterSelectDlg.h"
#include "ui/CTallywickUiApp.h"
#include "ui/CTotalsDlg.h"
#include "ui/CTrayIcon.h"
#include "ui/DesktopNotifier.h"
#include "ui/DialogControls.h"
#include "ui/FileDialog.h"
#include "ui/MenuCommands.h"
#include "ui/MessageBox.h"
#include "ui/TallywickIcon.h"
#include "ui/WindowMessages.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QUrl>

#include <algorithm>

namespace tallywick::ui
{

namespace
{

constexpr const char* kSettingSection = "Setting";
constexpr const char* kLaunchModeUCaption = "Vestrel";

app::CProfile MachineSettings(bool forEnumeration = false)
{
    return app::CProfile(app::CProfile::Root::LocalMachine, app::CProfile::kProgramKey, forEnumeration);
}

// The dialogs the main window runs block only the windows of their own hierarchy, not the tray icon: its
// menu stays usable while they run (with its entries grayed as they require), as does a double click.
void KeepTrayUsable(QDialog& dialog)
{
    dialog.setWindowModality(Qt::WindowModal);
}

void BringToFront(QWidget* window)
{
    if (!window)
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

} // namespace

CTallywickDlg::CTallywickDlg()
    : m_icon(TallywickIcon::Make()),
      m_urlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); }), m_quit([] {
          QMetaObject::invokeMethod(
              qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
      })
{
    setWindowTitle(CTallywickUiApp::Text(0));
    m_tray = std::make_unique<CTrayIcon>(m_icon, Id());
    // The alerts the worker raises come to the desktop as notifications, besides the alert command.
    m_notifier = std::make_shared<DesktopNotifier>(m_tray.get());
    m_session.AddAlertSink(m_notifier);
    // While a stop waits for the worker (seconds, with printers switched off), the windows keep painting;
    // the program's messages stay with the stop, which handles them by its own rules, and input waits.
    m_session.Monitor().SetStopWaitHook([] {
        CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
        if (app)
            app->HoldMessagePump(true);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers);
        if (app)
            app->HoldMessagePump(false);
    });
}

CTallywickDlg::~CTallywickDlg()
{
    // The application destroys the window after the loop ended; whatever ShutDown did not reach goes now, the
    // worker first, so nothing it uses disappears under it.
    m_exiting = 1;
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        app->SetViewerQuery(nullptr);
    CPrinterListDlg::SetPrinterSourceQuery(nullptr);
    CPrinterListDlg::SetStatusQuery(nullptr);
    StopMonitoring();
    // The event loops have all returned by now (the program's loop ended, or a test's window goes): the
    // windows that ShutDown only hid go too.
    m_viewers.clear();
    m_columnSettings.reset();
    delete m_totals.data();
    delete m_priceList.data();
}

int CTallywickDlg::ShowMessage(int number)
{
    CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    return app ? app->Messages().ShowMessage(number, nullptr) : MessageBox::kOk;
}

void CTallywickDlg::ReadFlags()
{
    app::CProfile machine = MachineSettings();
    m_setup = machine.ReadInt(kSettingSection, "Setup", 0);
    m_startUp = machine.ReadInt(kSettingSection, "StartUp", 0);
}

bool CTallywickDlg::Create()
{
    setWindowIcon(m_icon);
    CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    if (app) {
        app->SetMainWindow(this);
        app->SetMainWindowTarget(Id());
        app->CreateBaseFont(font());
        // The printer list asks which viewers are open when it rebuilds its ticks.
        app->SetViewerQuery([this](const std::string& name) { return IsViewerOpen(name); });
    }
    // The printer list shows the status records of whoever collects.
    CPrinterListDlg::SetStatusQuery([this] { return StatusForList(); });
    CPrinterListDlg::SetPrinterSourceQuery([this] {
        return m_collectingElsewhere ? m_collectingElsewhereText : comm::CPrinterIdentity::GetPrinterSource();
    });

    if (app && app->GetLaunchMode() == 2) {
        app->Messages().ShowFixedMessage(kLaunchModeUCaption, app::CTallywickApp::kRequiredFilesMessage,
                                         nullptr);
        for (int number = 90000; number <= 90012; ++number)
            ShowMessage(number);
    }

    ReadFlags();
    if (CountSupportedPrinters() == 0) {
        ShowMessage(90002);
        ShutDown(kShutDownFromMenu);
        return false;
    }
    bool monitor = true;
    if (m_setup == 0) {
        if (OpenWatchSettings() == 0) {
            ShutDown(kShutDownFromMenu);
            return false;
        }
        monitor = m_setup != 0;
    }
    if (monitor) {
        if (!CheckWatchedPrinters()) {
            ShowMessage(90009);
            OpenWatchSettings();
            if (m_exiting) {
                ShutDown(kShutDownFromMenu);
                return false;
            }
        }
        if (StartMonitoring() == -1) {
            ShowMessage(90000);
            ShutDown(kShutDownFromMenu);
            return false;
        }
    }
    m_tray->Add();
    platform::PostMessage(Id(), WindowMessages::kShowPrinterList);
    return true;
}

int CTallywickDlg::CountSupportedPrinters()
{
    int count = 0;
    for (const platform::PrinterQueue& queue : platform::Spooler::EnumPrinters())
        if (app::Installation::IsSupportedModel(queue.driverName))
            ++count;
    return count;
}

bool CTallywickDlg::CheckWatchedPrinters()
{
    app::CProfile sections = MachineSettings(true);
    app::CProfile machine = MachineSettings();
    std::string name;
    for (int i = 0; sections.EnumSection(i, name) == 0; ++i) {
        if (name == kSettingSection || machine.ReadInt(name, "WatchSetting", 0) == 0)
            continue;
        if (comm::CPrinterIdentity::GetDriverName(name).empty())
            return false;
    }
    return true;
}

int CTallywickDlg::StartMonitoring()
{
    std::string error;
    const std::vector<platform::PrinterQueue> queues = platform::Spooler::EnumPrinters(&error);
    if (queues.empty()) {
        if (error.empty())
            return 0;
        m_session.Stop();
        return -1;
    }
    app::CProfile machine = MachineSettings();
    int count = 0;
    std::vector<comm::CollectionSession::Printer> watched;
    for (const platform::PrinterQueue& queue : queues) {
        if (!app::Installation::IsSupportedModel(queue.driverName))
            continue;
        if (machine.ReadInt(queue.name, "WatchSetting", 0) != 0)
            watched.push_back({queue.name, queue.driverName, machine.ReadString(queue.name, "SerialNo", "")});
        ++count;
    }
    const bool pluginsLoaded = m_session.AddPrinters(watched);
    if (count > 0 && pluginsLoaded && TakeCollectorLock()) {
        // The worker runs in the program's launch mode, and the store judges the worker's database failures
        // by the states start-up read.
        if (const CTallywickUiApp* app = CTallywickUiApp::GetCurrent()) {
            m_session.Monitor().SetLaunchMode(app->GetLaunchMode());
            store::DatabaseErrors::SetIgnoredStates(app->GetIgnoredStates());
        }
        m_session.Start(Id());
    }
    return count;
}

const comm::PrinterStatusBoard* CTallywickDlg::StatusForList()
{
    if (!m_collectingElsewhere)
        return &m_session.Status();
    // Looked at once a second while the list is open: a stat, and a read only when the collector wrote.
    m_otherCollectorStatus.Follow(app::Installation::GetInstallFolder() + "/Joblog/" +
                                  comm::PrinterStatusBoard::kFileName);
    return &m_otherCollectorStatus;
}

bool CTallywickDlg::TakeCollectorLock()
{
    const std::string folder = app::Installation::GetInstallFolder();
    // A lock file that cannot be made at all (a read-only Joblog folder) does not stop monitoring: only a
    // collector that holds the lock does.
    bool otherUser = false;
    m_collectingElsewhere = !m_session.TakeCollectorLock(folder, "Tallywick") &&
                            app::CollectorLock::IsCollectorRunning(folder, nullptr, &otherUser);
    m_collectingElsewhereText = otherUser ? kOtherUserCollectingText : kCollectingElsewhereText;
    m_tray->SetToolTip(CTallywickUiApp::Text(m_collectingElsewhere ? m_collectingElsewhereText : 0));
    return !m_collectingElsewhere;
}

void CTallywickDlg::StopMonitoring()
{
    m_session.Monitor().StopWatching();
    m_session.ReleaseCollectorLock();
    m_session.Stop();
}

void CTallywickDlg::ShutDown(int mode)
{
    m_exiting = 1;
    m_tray->Remove();
    // Whoever logs off answers no box: those open close as Escape would, and none opens from now on. The
    // dialogs they were shown over then return to their callers, which end in turn.
    MessageBox::SetEnding(true);
    FileDialog::SetEnding(true);
    for (const auto& viewer : m_viewers)
        viewer->Abandon();
    if (m_selection) {
        m_selection->done(0);
        return;
    }
    if (m_printerList && mode == kShutDownFromMenu) {
        m_printerList->reject();
        return;
    }
    // The end runs once; a caller that sees the end when its own loop returns calls again, and the program's
    // loop is told to end again: the first word may have been taken by a nested loop (a dialog opened during
    // start-up after the signal) before the program's loop began.
    if (m_ended) {
        m_quit();
        return;
    }
    m_ended = true;
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        app->SetMainWindowTarget(0);
    CloseAllWindows();
    StopMonitoring();
    m_quit();
}

void CTallywickDlg::CloseAllWindows()
{
    // This call may run inside an event loop of any of these windows (a viewer's load or export, a box, a
    // file dialog), which returns into that window once this has returned. So a window inside a loop of its
    // own gives up what it does and hides now, and goes with this window once the program's loop has ended;
    // the others go at once.
    for (auto it = m_viewers.begin(); it != m_viewers.end();) {
        (*it)->Abandon();
        if ((*it)->IsBusy()) {
            (*it)->hide();
            ++it;
        } else {
            it = m_viewers.erase(it);
        }
    }
    const auto insideOwnLoop = [](const QWidget* window) {
        return MessageBox::HasBoxOf(window) || FileDialog::HasDialogOf(window);
    };
    for (QPointer<QWidget> window : {QPointer<QWidget>(m_totals.data()), QPointer<QWidget>(m_priceList.data())}) {
        if (!window)
            continue;
        if (insideOwnLoop(window))
            window->hide();
        else
            delete window.data();
    }
    if (m_columnSettings) {
        if (insideOwnLoop(m_columnSettings.get()))
            m_columnSettings->hide();
        else
            m_columnSettings.reset();
    }
}

QWidget* CTallywickDlg::FrontWindow() const
{
    if (m_selection)
        return m_selection;
    if (m_columnSettings)
        return m_columnSettings.get();
    if (m_printerList)
        return m_printerList;
    return const_cast<CTallywickDlg*>(this);
}

void CTallywickDlg::ShowTrayMenu()
{
    QWidget* front = FrontWindow();
    // A modal window above the front window (the version window, a message box) leaves the menu closed.
    const QWidget* modal = QApplication::activeModalWidget();
    if (!front->isEnabled() || (modal && modal != front) || m_menuOpen)
        return;
    m_menuOpen = 1;
    QMenu menu;
    MenuCommands::Add(&menu, kShowListCommand);
    MenuCommands::Add(&menu, kTotalsCommand);
    MenuCommands::Add(&menu, kPriceListCommand);
    menu.addSeparator();
    MenuCommands::Add(&menu, kSettingCommand);
    menu.addSeparator();
    MenuCommands::Add(&menu, kHelpCommand);
    MenuCommands::Add(&menu, kVersionCommand);
    menu.addSeparator();
    MenuCommands::Add(&menu, kExitCommand);
    const int commands[] = {kShowListCommand, kSettingCommand, kHelpCommand,     kVersionCommand,
                            kExitCommand,     kTotalsCommand,  kPriceListCommand};
    const int texts[] = {80000, 80001, 80002, 80003, 80004, 71370, 71371};
    MenuCommands::SetTexts(&menu, commands, texts, 7);
    MenuCommands::Enable(&menu, kShowListCommand, m_selection == nullptr);
    MenuCommands::Enable(&menu, kSettingCommand, m_columnSettings == nullptr);
    const bool loading = std::any_of(m_viewers.begin(), m_viewers.end(),
                                     [](const auto& viewer) { return viewer->IsLoading(); });
    MenuCommands::Enable(&menu, kExitCommand, !loading);

    int command = 0;
    if (m_menuChooser) {
        command = m_menuChooser(menu);
    } else if (QAction* chosen = menu.exec(QCursor::pos())) {
        command = MenuCommands::CommandOf(chosen);
    }
    platform::PostMessage(Id(), 0x400);

    switch (command) {
    case kShowListCommand:
        platform::PostMessage(Id(), WindowMessages::kShowPrinterList);
        break;
    case kSettingCommand:
        platform::PostMessage(Id(), WindowMessages::kWatchSettings);
        break;
    case kHelpCommand:
        ShowHelp();
        break;
    case kVersionCommand:
        platform::PostMessage(Id(), WindowMessages::kShowVersion);
        break;
    case kTotalsCommand:
        platform::PostMessage(Id(), WindowMessages::kOpenTotals);
        break;
    case kPriceListCommand:
        platform::PostMessage(Id(), WindowMessages::kOpenPriceList);
        break;
    case kExitCommand:
        if (ShowMessage(90004) == MessageBox::kOk)
            ShutDown(kShutDownFromMenu);
        break;
    default:
        break;
    }
    m_menuOpen = 0;
}

void CTallywickDlg::ShowHelp()
{
    const std::string path = app::Installation::GetManualPath();
    if (path.empty() || !platform::FileSystem::IsFile(path) ||
        !m_urlOpener(QUrl::fromLocalFile(QString::fromStdString(path))))
        ShowMessage(90005);
}

int CTallywickDlg::OpenWatchSettings()
{
    if (m_selection)
        return 1;
    if (!app::IsAdministrator()) {
        ShowMessage(90012);
        return 1;
    }
    if (CountSupportedPrinters() == 0) {
        ShowMessage(90002);
        return 1;
    }
    CPrinterSelectDlg dialog;
    DialogControls::SetOwner(&dialog, m_printerList);
    m_selection = &dialog;
    KeepTrayUsable(dialog);
    const int result = dialog.exec();
    m_selection = nullptr;
    ReadFlags();
    return result == QDialog::Accepted ? 1 : 0;
}

void CTallywickDlg::OnWatchSettings()
{
    if (m_selection) {
        BringToFront(m_selection);
        return;
    }
    if (m_refusing)
        return;
    if (!m_viewers.empty()) {
        m_refusing = 1;
        ShowMessage(90011);
        m_refusing = 0;
        return;
    }
    if (m_restarting)
        return;
    m_restarting = 1;
    StopMonitoring();
    OpenWatchSettings();
    if (m_exiting) {
        ShutDown(kShutDownFromMenu);
        m_restarting = 0;
        return;
    }
    if (StartMonitoring() == -1) {
        ShowMessage(90000);
        ShutDown(kShutDownFromMenu);
    }
    if (m_printerList) {
        platform::PostMessage(m_printerList->Id(), WindowMessages::kReloadPrinters);
        platform::PostMessage(m_printerList->Id(), WindowMessages::kRedrawList);
    }
    if (!m_exiting)
        platform::PostMessage(Id(), WindowMessages::kShowPrinterList);
    m_restarting = 0;
}

void CTallywickDlg::ShowPrinterList()
{
    // A wake-up or a menu command handled while the program ends opens nothing that would hold the end up.
    if (m_exiting)
        return;
    if (m_version) {
        BringToFront(m_version);
        return;
    }
    if (m_selection) {
        BringToFront(m_selection);
        return;
    }
    if (m_printerList) {
        BringToFront(m_printerList);
        return;
    }
    CPrinterListDlg list;
    m_printerList = &list;
    KeepTrayUsable(list);
    const int result = list.exec();
    m_printerList = nullptr;
    if (result != QDialog::Accepted && m_exiting)
        ShutDown(kShutDownFromMenu);
}

void CTallywickDlg::ShowVersion()
{
    if (m_version)
        return;
    if (m_selection)
        m_selection->setEnabled(false);
    if (m_columnSettings)
        m_columnSettings->setEnabled(false);
    const bool listEnabled = m_printerList && m_printerList->isEnabled();
    if (m_printerList)
        m_printerList->setEnabled(false);
    for (const auto& viewer : m_viewers)
        viewer->setEnabled(false);

    CAbout about;
    DialogControls::SetOwner(&about, m_printerList);
    m_version = &about;
    KeepTrayUsable(about);
    about.exec();
    m_version = nullptr;

    if (m_selection)
        m_selection->setEnabled(true);
    if (m_columnSettings)
        m_columnSettings->setEnabled(true);
    for (const auto& viewer : m_viewers)
        viewer->setEnabled(true);
    if (m_printerList)
        m_printerList->setEnabled(listEnabled);
}

CJobLogDlg* CTallywickDlg::FindViewer(const std::string& printerName) const
{
    for (const auto& viewer : m_viewers)
        if (viewer->GetPrinterName() == printerName)
            return viewer.get();
    return nullptr;
}

bool CTallywickDlg::IsViewerOpen(const std::string& printerName) const
{
    return FindViewer(printerName) != nullptr;
}

void CTallywickDlg::OpenViewer(const std::string& printerName)
{
    if (CJobLogDlg* viewer = FindViewer(printerName)) {
        BringToFront(viewer);
        return;
    }
    if (m_restarting)
        return;
    auto viewer = std::make_unique<CJobLogDlg>();
    viewer->SetPrinterName(printerName);
    CJobLogDlg* made = viewer.get();
    m_viewers.push_back(std::move(viewer));
    made->Create();
}

void CTallywickDlg::OnViewerClosed(const std::string& printerName)
{
    const auto found = std::find_if(m_viewers.begin(), m_viewers.end(), [&](const auto& viewer) {
        return viewer->GetPrinterName() == printerName;
    });
    if (found != m_viewers.end()) {
        if ((*found)->IsLoading()) {
            if (m_printerList)
                platform::PostMessage(m_printerList->Id(), WindowMessages::kCloseRefused);
            return;
        }
        // Inside its export, a file dialog or a box, the viewer would return into a deleted window: it gives
        // that up and asks again once it has returned.
        if ((*found)->IsBusy()) {
            (*found)->CloseWhenIdle();
            return;
        }
        m_viewers.erase(found);
    }
    if (m_printerList)
        platform::PostMessage(m_printerList->Id(), WindowMessages::kViewerClosed);
}

CTotalsDlg* CTallywickDlg::GetTotals() const
{
    return m_totals.data();
}

CPriceListDlg* CTallywickDlg::GetPriceList() const
{
    return m_priceList.data();
}

void CTallywickDlg::OpenTotals()
{
    if (m_exiting)
        return;
    if (m_totals) {
        if (m_totals->isVisible()) {
            BringToFront(m_totals);
            return;
        }
        m_totals->Open();
        return;
    }
    m_totals = new CTotalsDlg();
    m_totals->setWindowIcon(m_icon);
    connect(m_totals, &QDialog::finished, m_totals, &QObject::deleteLater);
    m_totals->Open();
}

void CTallywickDlg::OpenPriceList()
{
    if (m_exiting)
        return;
    if (m_priceList) {
        BringToFront(m_priceList);
        return;
    }
    m_priceList = new CPriceListDlg();
    m_priceList->setWindowIcon(m_icon);
    connect(m_priceList, &QDialog::finished, m_priceList, &QObject::deleteLater);
    // New prices or rules change what the viewers' cost columns and the totals show.
    m_priceList->SetSavedHook([this] {
        PostToViewers(WindowMessages::kColumnsChanged);
        if (m_totals && m_totals->isVisible())
            m_totals->Compute();
    });
    m_priceList->Open();
}

platform::MessageResult CTallywickDlg::OnStatusNotice(const char* printerName,
                                                      const comm::StatusNotice* notice)
{
    if (!printerName || !notice)
        return -1;
    return m_session.ApplyNotice(printerName, *notice) == -1 ? -1 : 0;
}

void CTallywickDlg::OnJobsStored()
{
    static_assert(WindowMessages::kJobsStored == comm::CMonitorThread::kJobsStoredMessage);
    for (const std::string& path : m_session.Monitor().TakeStoredJobLogs())
        for (const auto& viewer : m_viewers)
            if (viewer->MayShowLog(path))
                platform::PostMessage(viewer->Id(), WindowMessages::kViewerJobsStored);
}

void CTallywickDlg::PostToViewers(std::uint32_t id)
{
    for (const auto& viewer : m_viewers)
        platform::PostMessage(viewer->Id(), id);
}

platform::MessageResult CTallywickDlg::HandleMessage(std::uint32_t id, platform::WParam wParam,
                                                     platform::LParam lParam)
{
    const char* name = reinterpret_cast<const char*>(wParam);
    switch (id) {
    case WindowMessages::kTrayCallback:
        if (lParam == WindowMessages::kTrayDoubleClick) {
            if (!m_selection || m_selection->isEnabled())
                platform::PostMessage(Id(), WindowMessages::kShowPrinterList);
        } else if (lParam == WindowMessages::kTrayRightButtonUp) {
            ShowTrayMenu();
        }
        return 0;
    case WindowMessages::kColumnSettingsClosed:
        m_columnSettings.reset();
        if (wParam == 1)
            PostToViewers(WindowMessages::kColumnsChanged);
        return 0;
    case WindowMessages::kCloseViewer:
        if (name)
            OnViewerClosed(name);
        return 0;
    case WindowMessages::kViewerActivated:
        BringToFront(m_version);
        return 0;
    case WindowMessages::kStatusNotice:
        return OnStatusNotice(name, reinterpret_cast<const comm::StatusNotice*>(lParam));
    case WindowMessages::kJobsStored:
        OnJobsStored();
        return 0;
    case WindowMessages::kGetPrinterEntry: {
        auto* copy = reinterpret_cast<comm::PrinterSnapshot*>(lParam);
        std::optional<comm::PrinterSnapshot> snapshot = name ? m_session.Snapshot(name) : std::nullopt;
        if (!copy || !snapshot)
            return 0;
        *copy = std::move(*snapshot);
        return 1;
    }
    case WindowMessages::kWatchSettings:
        OnWatchSettings();
        return 0;
    case WindowMessages::kGetColumnSettings:
        return reinterpret_cast<platform::MessageResult>(m_columnSettings.get());
    case WindowMessages::kShowVersion:
        ShowVersion();
        return 0;
    case WindowMessages::kOpenColumnSettings:
        if (m_columnSettings) {
            BringToFront(m_columnSettings.get());
        } else {
            m_columnSettings = std::make_unique<CColumnSettingDlg>();
            m_columnSettings->Create();
        }
        return 0;
    case WindowMessages::kUnitChanged:
        PostToViewers(WindowMessages::kUnitChanged);
        return 0;
    case WindowMessages::kShowPrinterList:
        ShowPrinterList();
        return 0;
    case WindowMessages::kOpenTotals:
        OpenTotals();
        return 0;
    case WindowMessages::kOpenPriceList:
        OpenPriceList();
        return 0;
    case WindowMessages::kGetPrinterEntries:
        if (auto* copies = reinterpret_cast<std::vector<comm::PrinterSnapshot>*>(lParam))
            *copies = m_session.Snapshots();
        return 1;
    case WindowMessages::kOpenViewer:
        if (name)
            OpenViewer(name);
        return 0;
    case WindowMessages::kViewerLoading: {
        const bool loading = std::any_of(m_viewers.begin(), m_viewers.end(),
                                         [](const auto& viewer) { return viewer->IsLoading(); });
        for (const auto& viewer : m_viewers)
            viewer->EnableViewMenu(!loading);
        return 0;
    }
    default:
        // 0x400 after the tray menu and the worker's 0x4FF need nothing.
        return 0;
    }
}

void CTallywickDlg::paintEvent(QPaintEvent*)
{
    // Never shown; should a desktop show it minimised, it draws its icon.
    QPainter painter(this);
    m_icon.paint(&painter, rect());
}

} // namespace tallywick::ui
