// The job log viewer.
#include "ui/CJobLogDlg.h"

#include "app/CProfile.h"
#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/TextCatalogue.h"
#include "comm/CPrinterIdentity.h"
#include "comm/PrinterEntry.h"
#include "costview/JobLogRequest.h"
#include "store/CMainMDBFileAccess.h"
#include "store/DatabaseErrors.h"
#include "store/JobLogExport.h"
#include "store/JobLogQuery.h"
#include "store/JobLogTable.h"
#include "store/JobLogViewSettings.h"
#include "ui/CTallywickUiApp.h"
#include "ui/CWaitDlg.h"
#include "ui/DialogControls.h"
#include "ui/FileDialog.h"
#include "ui/JobLogListModel.h"
#include "ui/MenuCommands.h"
#include "ui/MessageBox.h"
#include "ui/WindowMessages.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

namespace tallywick::ui
{

namespace
{
const char* const kSection = "Joblog";
// The position of kind 9 among the request's columns is handed to the model as its loaded-order
// column, or -1 when that kind is not shown.
constexpr int kStartColumnId = 9;
// Columns of this kind repeat once per ink, so each ink keeps its own width key.
constexpr int kInkGroupId = 7;
// The export's progress line: rows written and all rows.
constexpr int kSavingRowsText = 70350;

// Returns 0 when there is no application, and PostToMainWindow then posts nothing.
std::uint64_t MainWindow()
{
    const CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    return app ? app->GetMainWindowTarget() : 0;
}

void PostToMainWindow(std::uint32_t id, platform::WParam wParam = 0)
{
    if (const std::uint64_t target = MainWindow())
        platform::PostMessage(target, id, wParam);
}

// Opens a fresh handle to the per-user settings on every call; nothing is cached between reads and
// writes.
app::CProfile UserSettings()
{
    return app::CProfile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
}

// Kind 7 with ink 2 gives "Item07Width2"; kind 4 gives "Item04Width".
std::string WidthKey(const store::JobLogColumn& column)
{
    char key[32];
    if (column.id == kInkGroupId)
        std::snprintf(key, sizeof key, "Item%02dWidth%d", kInkGroupId, column.ink);
    else
        std::snprintf(key, sizeof key, "Item%02dWidth", column.id);
    return key;
}

// "yyyymmdd" as stored; today (UTC) when empty. Out-of-range dates are held to the pickers' range later.
QDate StoredDate(const std::string& text)
{
    int year = 0, month = 0, day = 0;
    // The text is split by fixed widths of four, two and two digits. A short or non-numeric text,
    // or a month or day that makes no valid date, gives today instead.
    if (text.empty() || std::sscanf(text.c_str(), "%4d%2d%2d", &year, &month, &day) != 3)
        return QDateTime::currentDateTimeUtc().date();
    const QDate date(year, month, day);
    return date.isValid() ? date : QDateTime::currentDateTimeUtc().date();
}

// What changes when a collector commits rows to the log at path: the size and change time of the file and
// of its write-ahead file (empty figures for one that is missing).
std::vector<long long> LogSignature(const std::string& path)
{
    // Four numbers: the size and the change time in nanoseconds of the log, then of its "-wal"
    // file, each -1 when that file is missing or the path is empty. PollLog compares the whole
    // vector with the last one seen.
    std::vector<long long> signature;
    for (const std::string& file : {path, path + "-wal"}) {
        struct stat status {
        };
        const bool there = !path.empty() && ::stat(file.c_str(), &status) == 0;
        signature.push_back(there ? static_cast<long long>(status.st_size) : -1);
        signature.push_back(there ? static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL +
                                        status.st_mtim.tv_nsec
                                  : -1);
    }
    return signature;
}

// The file's device and inode; 0 and 0 when there is none.
std::pair<unsigned long long, unsigned long long> FileIdentity(const std::string& path)
{
    struct stat status {
    };
    // A device and inode pair changes when another file replaces the log under the same name,
    // which size and time alone could not tell from growth.
    if (path.empty() || ::stat(path.c_str(), &status) != 0)
        return {0, 0};
    return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
}

store::JobLogDate ToJobLogDate(const QDate& date)
{
    return {date.year(), date.month(), date.day()};
}
} // namespace

// Counts the viewer's nested busy sections, and only the destruction of the outermost acts. A
// close asked for meanwhile runs then. Otherwise any waiting stored jobs are posted as a message
// rather than read inline, so the read starts after the current call has returned.
class CJobLogDlg::BusyScope
{
public:
    explicit BusyScope(CJobLogDlg& viewer) : m_viewer(viewer) { ++m_viewer.m_busy; }
    ~BusyScope()
    {
        if (--m_viewer.m_busy != 0)
            return;
        if (m_viewer.m_closeWhenIdle) {
            m_viewer.m_closeWhenIdle = false;
            m_viewer.CloseSequence();
        } else if (m_viewer.m_storedJobsWaiting && !m_viewer.m_abandoned) {
            platform::PostMessage(m_viewer.Id(), WindowMessages::kViewerJobsStored);
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    CJobLogDlg& m_viewer;
};

CJobLogDlg::CJobLogDlg(QWidget* parent) : CBgColorDialog(parent, kWhite)
{
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(400, 200);
    resize(675, 280); // 450 x 170 dialog units

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menuBar = new QMenuBar(this);
    layout->setMenuBar(m_menuBar);
    BuildMenu();
    BuildDateBar();
    layout->addWidget(m_dateBar);

    m_model = new JobLogListModel(this);
    m_list = new QTableView(this);
    DialogControls::SetId(m_list, kList);
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->setShowGrid(false);
    m_list->setAlternatingRowColors(false);
    m_list->setTabKeyNavigation(false);
    m_list->verticalHeader()->hide();
    // One height for every row: the view then never measures rows, whatever the log's length.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Row height is the font height plus six pixels.
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    QHeaderView* header = m_list->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(kMinColumnWidth);
    header->setMaximumSectionSize(kMaxColumnWidth);
    header->setDefaultSectionSize(kDefaultColumnWidth);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionClicked, this, &CJobLogDlg::SortByColumn);
    // A drag past the limits is pulled back. The resize this makes fires the signal again with a
    // size already in range, so it stops there.
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        const int held = std::clamp(size, kMinColumnWidth, kMaxColumnWidth);
        if (held != size)
            header->resizeSection(section, held);
    });
    layout->addWidget(m_list, 1);
    // Focus given to the viewer goes to the list.
    setFocusProxy(m_list);

    // Set up here, but started only by Create once the printer entry is usable.
    m_logPoll = new QTimer(this);
    m_logPoll->setInterval(kLogPollMs);
    connect(m_logPoll, &QTimer::timeout, this, &CJobLogDlg::PollLog);
}

void CJobLogDlg::SetLogPollInterval(int milliseconds)
{
    m_logPoll->setInterval(milliseconds);
}

void CJobLogDlg::PollLog()
{
    // Skips the poll while there is no query for stored jobs (no load has succeeded), during a
    // load or other busy section, and after the viewer is abandoned.
    if (!m_storedJobsQuery || m_loading || IsBusy() || m_abandoned)
        return;
    // AddStoredJobs takes the new signature itself, so one change leads to one read.
    if (LogSignature(m_logPath) != m_logSeen)
        AddStoredJobs();
}

CJobLogDlg::~CJobLogDlg()
{
    // A viewer destroyed in the middle of a load takes its wait dialog down with it.
    if (m_wait)
        m_wait->Stop();
}

void CJobLogDlg::BuildMenu()
{
    // Menu titles start empty and get their catalogue texts below, once every command exists.
    m_fileMenu = m_menuBar->addMenu(QString());
    MenuCommands::Add(m_fileMenu, kSaveCsv)->setShortcut(QKeySequence::Save);
    MenuCommands::Add(m_fileMenu, kDeleteLog);
    m_fileMenu->addSeparator();
    MenuCommands::Add(m_fileMenu, kExit);
    m_viewMenu = m_menuBar->addMenu(QString());
    m_unitMenu = m_viewMenu->addMenu(QString());
    MenuCommands::Add(m_unitMenu, kMetre)->setCheckable(true);
    MenuCommands::Add(m_unitMenu, kFeet)->setCheckable(true);
    MenuCommands::Add(m_viewMenu, kColumns);
    MenuCommands::Add(m_viewMenu, kSelectDate)->setCheckable(true);
    m_viewMenu->addSeparator();
    MenuCommands::Add(m_viewMenu, kRefresh)->setShortcut(QKeySequence::Refresh);
    connect(m_menuBar, &QMenuBar::triggered, this, &CJobLogDlg::OnMenuCommand);

    m_fileMenu->setTitle(CTallywickUiApp::Text(80011));
    m_viewMenu->setTitle(CTallywickUiApp::Text(80015));
    m_unitMenu->setTitle(CTallywickUiApp::Text(80016));
    const int commands[] = {kSaveCsv, kDeleteLog, kExit, kMetre, kFeet, kColumns, kSelectDate, kRefresh};
    const int texts[] = {80012, 80013, 80014, 80017, 80018, 80019, 80021, 80020};
    for (QMenu* menu : {m_fileMenu, m_viewMenu})
        MenuCommands::SetTexts(menu, commands, texts, static_cast<int>(std::size(commands)));
}

void CJobLogDlg::BuildDateBar()
{
    m_dateBar = new QWidget(this);
    DialogControls::SetId(m_dateBar, kDateBar);
    auto* bar = new QHBoxLayout(m_dateBar);
    auto* startLabel = new QLabel(m_dateBar);
    auto* endLabel = new QLabel(m_dateBar);
    m_startPicker = new QDateEdit(m_dateBar);
    m_endPicker = new QDateEdit(m_dateBar);
    auto* extract = new QPushButton(m_dateBar);
    auto* close = new QPushButton(m_dateBar);
    DialogControls::SetId(startLabel, kStartLabel);
    DialogControls::SetId(m_startPicker, kStartPicker);
    DialogControls::SetId(endLabel, kEndLabel);
    DialogControls::SetId(m_endPicker, kEndPicker);
    DialogControls::SetId(extract, kExtractButton);
    DialogControls::SetId(close, kCloseDateBarButton);
    // Language 2 shows the month first and every other language the year first, matching
    // SetRangeTitle.
    const QString format = app::TextCatalogue::GetLanguage() == 2 ? "MM/dd/yyyy" : "yyyy/MM/dd";
    for (QDateEdit* picker : {m_startPicker, m_endPicker}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(format);
        picker->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
    }
    startLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    endLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    startLabel->setBuddy(m_startPicker);
    endLabel->setBuddy(m_endPicker);
    extract->setAutoDefault(false);
    close->setAutoDefault(false);
    bar->addWidget(startLabel);
    bar->addWidget(m_startPicker);
    bar->addWidget(endLabel);
    bar->addWidget(m_endPicker);
    bar->addWidget(extract);
    bar->addWidget(close);
    bar->addStretch(1);
    connect(extract, &QPushButton::clicked, this, &CJobLogDlg::Extract);
    connect(close, &QPushButton::clicked, this, &CJobLogDlg::HideDateBar);
    connect(m_startPicker, &QDateEdit::dateChanged, this,
            [this](const QDate& start) { m_endPicker->setMinimumDate(start); });
    // Stays hidden until ShowDateBar.
    m_dateBar->hide();
}

bool CJobLogDlg::TakeEntry()
{
    comm::PrinterSnapshot snapshot;
    // A synchronous request to the main window for a copy of this printer's entry, written into
    // snapshot.
    if (platform::SendMessage(MainWindow(), WindowMessages::kGetPrinterEntry,
                              reinterpret_cast<platform::WParam>(m_printerName.c_str()),
                              reinterpret_cast<platform::LParam>(&snapshot)) == 1) {
        // Only an answer of 1 replaces the held copy; otherwise the previous snapshot, or no entry
        // at all, stays. m_entry points into m_snapshot, so it is valid exactly as long as the
        // snapshot.
        m_snapshot = std::move(snapshot);
        m_entry = &m_snapshot.entry;
    }
    // The viewer is usable only with an entry for which RefreshColumnIds returns 1.
    return m_entry && comm::RefreshColumnIds(*m_entry) == 1;
}

bool CJobLogDlg::Create()
{
    const bool usable = TakeEntry();

    m_baseTitle = CTallywickUiApp::Text(30000) + " - " + QString::fromStdString(m_printerName);
    // The serial number, when known, is appended after catalogue text 30001.
    if (m_entry && !m_entry->entrySerial.empty())
        m_baseTitle +=
            " (" + CTallywickUiApp::Text(30001) + ". " + QString::fromStdString(m_entry->entrySerial) + ")";
    setWindowTitle(m_baseTitle);
    PlaceWindow();

    m_unit = store::JobLogViewSettings::Unit();
    SetUnitChecks();

    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent()) {
        const int ids[] = {kStartLabel, kEndLabel, kExtractButton, kCloseDateBarButton};
        const int texts[] = {30056, 30057, 30058, 30059};
        app->SetControlFonts(this, ids, texts, 4);
        CTallywickUiApp::SetControlTexts(this, ids, texts, 4);
    }
    HideDateBar();

    // Shown even when unusable, so the message below has a window to belong to. The close is then
    // reported to the main window rather than done here.
    show();
    raise();
    activateWindow();
    if (!usable) {
        ShowCatalogueMessage(90008);
        CloseSequence();
        return false;
    }
    // The first load is posted, not run, so it starts from the event loop once the window is up.
    // Polling starts with it.
    platform::PostMessage(Id(), WindowMessages::kViewerStartLoad);
    m_logPoll->start();
    return true;
}

void CJobLogDlg::PlaceWindow()
{
    app::CProfile profile = UserSettings();
    const int left = profile.ReadInt(kSection, "WindowLeft", 0);
    const int top = profile.ReadInt(kSection, "WindowTop", 0);
    const int width = profile.ReadInt(kSection, "WindowWidth", 0);
    const int height = profile.ReadInt(kSection, "WindowHeight", 0);
    const QScreen* screen = this->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The stored rectangle is used only when all four values are positive and it fits the screen's
    // available area. With an area 1920 wide, left 1500 plus width 500 reaches 2000, so the window
    // is centred instead. With no screen the area is taken as 1024 x 768.
    if (left > 0 && top > 0 && width > 0 && height > 0 && left + width <= area.right() + 1 &&
        top + height <= area.bottom() + 1) {
        // Stored sizes below the minimum are raised to it.
        resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
        move(left, top);
        return;
    }
    move(area.center() - QPoint(this->width() / 2, this->height() / 2));
}

void CJobLogDlg::SetUnitChecks()
{
    // Unit 0 checks Metre and unit 1 checks Feet; any other value leaves both unchecked.
    if (QAction* metre = MenuCommands::Find(m_viewMenu, kMetre))
        metre->setChecked(m_unit == 0);
    if (QAction* feet = MenuCommands::Find(m_viewMenu, kFeet))
        feet->setChecked(m_unit == 1);
}

void CJobLogDlg::EnableViewMenu(bool enable)
{
    // The unit submenu title and the command texts are set again each time the menu is enabled or
    // disabled.
    m_unitMenu->setTitle(CTallywickUiApp::Text(80016));
    m_unitMenu->menuAction()->setEnabled(enable);
    for (int command : {kColumns, kMetre, kFeet})
        MenuCommands::Enable(m_viewMenu, command, enable);
    const int commands[] = {kColumns, kMetre, kFeet};
    const int texts[] = {80019, 80017, 80018};
    MenuCommands::SetTexts(m_viewMenu, commands, texts, 3);
    if (enable) {
        m_unit = store::JobLogViewSettings::Unit();
        SetUnitChecks();
    } else {
        // A disabled View menu shows no unit as chosen.
        for (int command : {kMetre, kFeet})
            if (QAction* action = MenuCommands::Find(m_viewMenu, command))
                action->setChecked(false);
    }
}

platform::MessageResult CJobLogDlg::HandleMessage(std::uint32_t id, platform::WParam, platform::LParam)
{
    switch (id) {
    case WindowMessages::kViewerStartLoad:
    case WindowMessages::kColumnsChanged:
        // A request that comes during a load is remembered, and RefreshView posts one more load
        // when the current one ends. Every message returns 0.
        if (m_loading)
            m_reloadAsked = true;
        else
            RefreshView();
        break;
    case WindowMessages::kUnitChanged:
        if (m_loading) {
            m_reloadAsked = true;
            break;
        }
        m_unit = store::JobLogViewSettings::Unit();
        SetUnitChecks();
        RefreshView();
        break;
    case WindowMessages::kViewerJobsStored:
        AddStoredJobs();
        break;
    default:
        break;
    }
    return 0;
}

void CJobLogDlg::OnMenuCommand(QAction* action)
{
    switch (MenuCommands::CommandOf(action)) {
    case kSaveCsv:
        SaveCsv();
        break;
    case kDeleteLog:
        DeleteLog();
        break;
    case kExit:
        CloseSequence();
        break;
    case kColumns:
        // The widths are saved first, because the load that follows a column change reads each
        // column's width from the settings.
        SaveViewSettings();
        PostToMainWindow(WindowMessages::kOpenColumnSettings);
        break;
    case kMetre:
        SetUnit(0);
        break;
    case kFeet:
        SetUnit(1);
        break;
    case kSelectDate:
        if (m_dateBarVisible)
            HideDateBar();
        else
            ShowDateBar();
        break;
    case kRefresh:
        RefreshView();
        break;
    default:
        break;
    }
}

// ---- Loading ----

int CJobLogDlg::PumpMessages()
{
    // Without a wait dialog nothing is pumped and the load runs on.
    return m_wait ? m_wait->PumpMessages() : CWaitDlg::kRunning;
}

void CJobLogDlg::RefreshView()
{
    // PumpMessages can deliver messages that ask for another load. m_loading turns those away
    // here, and HandleMessage records them for later.
    if (m_loading || m_abandoned)
        return;
    const BusyScope busy(*this);
    m_loading = true;
    // The main window is told at the start and again at the end of each load.
    PostToMainWindow(WindowMessages::kViewerLoading);
    // A wait dialog is created only when none is running; it is stopped and dropped at the end.
    if (!m_wait) {
        m_wait = std::make_unique<CWaitDlg>();
        m_wait->Start(CTallywickUiApp::Text(0), 1000000, false, this);
    }
    // The entry as it is now: the serial number may have come since the last load, and the plug-in may
    // have changed its columns.
    TakeEntry();
    PumpMessages();
    // Order matters: first the entry, then the columns built from it, then the rows read for those
    // columns.
    BuildColumns();
    FillRows();
    PumpMessages();
    m_wait->Stop();
    m_wait.reset();
    m_loading = false;
    PostToMainWindow(WindowMessages::kViewerLoading);
    // A change of columns or unit that came during the load is applied now, in one more load.
    if (m_reloadAsked && !m_abandoned) {
        m_reloadAsked = false;
        m_unit = store::JobLogViewSettings::Unit();
        SetUnitChecks();
        // Posted rather than called, so the new load does not nest inside this one.
        platform::PostMessage(Id(), WindowMessages::kColumnsChanged);
    }
}

void CJobLogDlg::Abandon()
{
    // The flag is checked by the load's progress callback, by the export and by every place that
    // would wait on the user. Dismissing this viewer's boxes and file dialogs lets their loops
    // return.
    m_abandoned = true;
    MessageBox::DismissBoxesOf(this);
    FileDialog::CloseDialogsOf(this);
}

void CJobLogDlg::CloseWhenIdle()
{
    if (!IsBusy()) {
        CloseSequence();
        return;
    }
    // A busy viewer is closed by the outermost BusyScope when its work unwinds.
    m_closeWhenIdle = true;
    Abandon();
}

void CJobLogDlg::BuildColumns()
{
    // Starts empty so that, without an entry, the view has no columns and no widths.
    m_request = {};
    m_widths.clear();
    if (!m_entry)
        return;
    const store::JobLogPrinter printer = comm::ToJobLogPrinter(*m_entry);
    const auto positions = store::JobLogViewSettings::Positions(printer);
    // The entry keeps the positions of this load (every ink pair the ink group's).
    const int pairs = std::clamp<int>(m_entry->pairCount, 0, comm::PrinterEntry::kMaxColumns);
    for (int k = 0; k < comm::PrinterEntry::kMaxColumns; ++k) {
        const int id = m_entry->columnTable[k].columnId;
        m_entry->columnTable[k].displayPosition = k < pairs && id >= 1 && id <= store::JobLogLayout::kKinds
                                                      ? positions[static_cast<size_t>(id)]
                                                      : -1;
    }
    // What this load shows, as the command line's export reads it by default.
    m_request = costview::JobLogRequest::AsViewerShows(ModelName(), m_entry->entrySerial, printer);
    app::CProfile profile = UserSettings();
    // Reads one width per request column, in the same order as the header's sections; a missing
    // key gives kDefaultColumnWidth.
    for (const store::JobLogColumn& column : m_request.Columns())
        m_widths.push_back(profile.ReadInt(kSection, WidthKey(column), kDefaultColumnWidth));
}

void CJobLogDlg::ApplyColumnWidths()
{
    QHeaderView* header = m_list->horizontalHeader();
    // Stops at whichever is shorter, the stored widths or the header's sections. It is called
    // after every Reset of the model, so the widths hold for the new table.
    for (size_t c = 0; c < m_widths.size() && static_cast<int>(c) < header->count(); ++c)
        header->resizeSection(static_cast<int>(c), m_widths[c]);
}

std::string CJobLogDlg::ModelName() const
{
    // Uses the entry's driver name, or one looked up by printer name when the entry has none.
    // m_entry must be set; callers check it first.
    const std::string driver = m_entry->driverName.empty()
                                   ? comm::CPrinterIdentity::GetDriverName(m_printerName)
                                   : m_entry->driverName;
    return comm::CPrinterIdentity::ModelName(driver);
}

std::optional<store::JobLogDateRange> CJobLogDlg::ReadDateRange()
{
    // A range applies only while the date bar is shown and Extract has been pressed; otherwise the
    // whole log is read.
    if (!m_dateBarVisible || !m_extractActive)
        return std::nullopt;
    const store::JobLogDateRange range(ToJobLogDate(m_startPicker->date()),
                                       ToJobLogDate(m_endPicker->date()));
    SetRangeTitle(range);
    char start[16], end[16];
    std::snprintf(start, sizeof start, "%04d%02d%02d", range.Start().year, range.Start().month,
                  range.Start().day);
    std::snprintf(end, sizeof end, "%04d%02d%02d", range.End().year, range.End().month, range.End().day);
    app::CProfile profile = UserSettings();
    // Stored as yyyymmdd, the form StoredDate reads back when the bar is next shown.
    profile.WriteString(kSection, "Select Start Date", start);
    profile.WriteString(kSection, "Select End Date", end);
    return range;
}

void CJobLogDlg::SetRangeTitle(const store::JobLogDateRange& range)
{
    const store::JobLogDate& s = range.Start();
    const store::JobLogDate& e = range.End();
    // 64 characters hold both dates with room to spare.
    char text[64];
    // English reads month, day, year; Japanese, and any other language, year, month, day.
    if (app::TextCatalogue::GetLanguage() == 2)
        std::snprintf(text, sizeof text, " %02d/%02d/%04d - %02d/%02d/%04d", s.month, s.day, s.year, e.month,
                      e.day, e.year);
    else
        std::snprintf(text, sizeof text, " %04d/%02d/%02d - %04d/%02d/%02d", s.year, s.month, s.day, e.year,
                      e.month, e.day);
    setWindowTitle(m_baseTitle + QString::fromLatin1(text));
}

void CJobLogDlg::FillRows()
{
    // Everything from a previous load is cleared first, so an early return leaves no stale rows,
    // no query for stored jobs and no log path for PollLog.
    m_model->Clear();
    m_storedJobsQuery.reset();
    m_lastRowId = 0;
    m_logIdentity = {0, 0};
    m_logPath.clear();
    if (!m_entry || m_entry->entrySerial.empty()) {
        ShowCatalogueMessage(90008);
        return;
    }
    app::CTallywickApp* app = app::CTallywickApp::GetCurrent();
    // The serial number becomes the log's context for this load and is cleared again before
    // returning.
    if (app)
        app->GetLog().SetContext(m_entry->entrySerial);

    bool failed = false;
    const std::string model = m_request.Model();
    // The date range must be set before the query is built from the request.
    m_request.SetDateRange(ReadDateRange());

    if (model.empty()) {
        failed = true;
    } else {
        // The account and cost columns are worked out from the stored row with the installation's price
        // list and account rules, read afresh for every load.
        store::JobLogQuery query = m_request.Query(app::Installation::GetInstallFolder());
        store::JobLogTable::Options options = m_request.LoadOptions();
        options.progressStep = kRowsPerStep;
        // Up to the log's last row as each read begins, so that the jobs stored later are read once, by
        // AddStoredJobs.
        options.upToLastRow = true;
        // The file's path, identity and signature are taken before reading, so that AddStoredJobs
        // can tell growth from a replaced file.
        m_logPath = store::CMainMDBFileAccess(model, m_entry->entrySerial).GetFilePath();
        m_logIdentity = FileIdentity(m_logPath);
        m_logSeen = LogSignature(m_logPath);
        const auto& columns = m_request.Columns();
        const auto start = std::find_if(columns.begin(), columns.end(),
                                        [](const store::JobLogColumn& c) { return c.id == kStartColumnId; });
        m_model->SetLoadedOrderColumn(start == columns.end() ? -1
                                                             : static_cast<int>(start - columns.begin()));
        // The newest rows first, so that the first screen is up before the rest is read.
        query.SetLimit(kFirstScreenRows);
        auto first = std::make_unique<store::JobLogTable>();
        const store::JobLogLoad loaded = first->Load(model, m_entry->entrySerial, query, options);
        const long firstRows = first->RowCount();
        m_model->Reset(std::move(first));
        ApplyColumnWidths();
        failed = loaded == store::JobLogLoad::OpenFailed || loaded == store::JobLogLoad::Mismatch;
        // A missing file keeps a query too, so jobs stored later are read without a reload. Only
        // OpenFailed and Mismatch count as failures.
        if (loaded == store::JobLogLoad::Loaded || loaded == store::JobLogLoad::NoFile) {
            m_storedJobsQuery = std::make_unique<store::JobLogQuery>(query);
            m_storedJobsQuery->SetLimit(0);
            m_storedJobsOptions = options;
            m_lastRowId = m_model->Table().LastRowId();
        }
        if (loaded == store::JobLogLoad::Loaded) {
            m_model->ShowRows(firstRows);
            PumpMessages();
        }
        // A first read that returned exactly the limit may have more rows behind it; a shorter one
        // is the whole log.
        if (loaded == store::JobLogLoad::Loaded && firstRows == kFirstScreenRows) {
            query.SetLimit(0);
            auto all = std::make_unique<store::JobLogTable>();
            // filling keeps a handle to the table after all has been moved into the model.
            store::JobLogTable* filling = all.get();
            // The whole log replaces the first rows once it has at least as many; from then on the rows are
            // shown as they come in.
            // Pending events are delivered every few hundredths of a second rather than every batch: the
            // window answers as quickly, and the list is not laid out and painted again for every batch.
            QElapsedTimer sincePump;
            sincePump.start();
            // The new table replaces the first rows at the first report after kPumpIntervalMs, not
            // earlier; if no report comes that late, it is handed over after the read. The
            // callback returns false once the viewer is abandoned.
            options.progress = [&](long rows) {
                if (m_abandoned)
                    return false;
                if (sincePump.elapsed() < kPumpIntervalMs)
                    return true;
                if (all) {
                    m_model->Reset(std::move(all));
                    ApplyColumnWidths();
                }
                m_model->ShowRows(rows);
                PumpMessages();
                sincePump.restart();
                return !m_abandoned;
            };
            const store::JobLogLoad rest = filling->Load(model, m_entry->entrySerial, query, options);
            if (all) {
                m_model->Reset(std::move(all));
                ApplyColumnWidths();
            }
            if (rest == store::JobLogLoad::Loaded) {
                m_model->ShowRows(filling->RowCount());
                m_lastRowId = filling->LastRowId();
            } else {
                // A failed second read leaves the list empty and stops reading stored jobs until
                // the next load.
                m_model->Reset(nullptr);
                m_storedJobsQuery.reset();
            }
            failed = rest == store::JobLogLoad::OpenFailed || rest == store::JobLogLoad::Mismatch;
        }
    }
    if (app)
        app->GetLog().SetContext("");
    // Message 90008 is shown only when the read failed and ReportDatabaseErrors returned 0.
    if (store::DatabaseErrors::ReportDatabaseErrors(this) == 0 && failed)
        ShowCatalogueMessage(90008);
}

// ---- Jobs stored while the viewer is open ----

bool CJobLogDlg::MayShowLog(const std::string& path) const
{
    // Before the request has a serial number any path matches; after that, only the loaded log's
    // path does.
    return m_request.Serial().empty() || path == m_logPath;
}

void CJobLogDlg::AddStoredJobs()
{
    if (m_abandoned)
        return;
    // A load or export holds the model's rows, and a box's loop may be inside either.
    if (m_loading || IsBusy()) {
        // The read is deferred: the outermost BusyScope posts kViewerJobsStored when the busy
        // section ends.
        m_storedJobsWaiting = true;
        return;
    }
    m_storedJobsWaiting = false;
    // Before the printer's first answer the viewer knows no log of its own; the answer has come now.
    if (m_request.Serial().empty()) {
        // A serial number in the new entry starts a full load; without one nothing is read.
        TakeEntry();
        if (m_entry && !m_entry->entrySerial.empty())
            RefreshView();
        return;
    }
    // The last load failed: only a reload can tell more.
    if (!m_storedJobsQuery)
        return;
    const BusyScope busy(*this);
    ++m_storedJobReads;
    // Taken before the read: a change made during it is looked at again.
    m_logSeen = LogSignature(m_logPath);
    const std::pair<unsigned long long, unsigned long long> identity = FileIdentity(m_logPath);
    if (identity == std::pair<unsigned long long, unsigned long long>{0, 0})
        return; // deleted since: nothing to add
    if (m_logIdentity != std::pair<unsigned long long, unsigned long long>{0, 0} &&
        identity != m_logIdentity) {
        RefreshView(); // another file under the log's name: its rows are not the ones shown
        return;
    }
    store::JobLogQuery query = *m_storedJobsQuery;
    // Only rows numbered after the last row already shown are read, with no row limit.
    query.SetRowIdRange(m_lastRowId, std::nullopt);
    store::JobLogTable stored;
    const store::JobLogLoad loaded =
        stored.Load(m_request.Model(), m_request.Serial(), query, m_storedJobsOptions);
    if (loaded != store::JobLogLoad::Loaded) {
        store::DatabaseErrors::ReportDatabaseErrors(this);
        return;
    }
    if (stored.LastRowId() < m_lastRowId) {
        RefreshView(); // rows numbered afresh: the log was made again
        return;
    }
    // The identity is recorded once a read has matched, which also covers a log created after a
    // NoFile load.
    m_logIdentity = identity;
    m_lastRowId = stored.LastRowId();
    if (stored.RowCount() == 0)
        return;
    // The rows in view stay in view, unless the list is at its top, where the newest jobs come in.
    QScrollBar* bar = m_list->verticalScrollBar();
    // A list scrolled away from its top keeps the row now at its top in place after the insert. At
    // the top nothing is kept, so the new rows show.
    const QPersistentModelIndex top = bar->value() > 0
                                          ? QPersistentModelIndex(m_model->index(m_list->rowAt(0), 0))
                                          : QPersistentModelIndex();
    m_model->InsertRows(stored);
    if (top.isValid())
        m_list->scrollTo(top, QAbstractItemView::PositionAtTop);
}

// ---- Sorting ----

void CJobLogDlg::SortByColumn(int column)
{
    // Ignored during a load and for a column past the model's last.
    if (m_loading || column >= m_model->columnCount())
        return;
    // A negative column sorts again by the current column and direction, and does nothing when no
    // sort was chosen. Clicking the sorted column flips its direction; clicking another sorts that
    // one ascending.
    if (column < 0) {
        if (m_sortColumn < 0)
            return;
    } else if (column == m_sortColumn) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortColumn = column;
        m_sortAscending = true;
    }
    m_model->SortBy(m_sortColumn, m_sortAscending);
    QHeaderView* header = m_list->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_sortColumn, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---- Date bar ----

void CJobLogDlg::ShowDateBar()
{
    if (QAction* select = MenuCommands::Find(m_viewMenu, kSelectDate))
        select->setChecked(true);
    // The strip is twice as high as a picker.
    m_dateBar->setFixedHeight(2 * m_startPicker->sizeHint().height());
    m_dateBar->show();
    m_dateBarVisible = true;

    app::CProfile profile = UserSettings();
    const QDate end = StoredDate(profile.ReadString(kSection, "Select End Date", ""));
    const QDate start = StoredDate(profile.ReadString(kSection, "Select Start Date", ""));
    // The end's minimum is lowered first, or a minimum left from an earlier start could hold back
    // the stored end date. The end is set before the start, whose change raises the end's minimum
    // again; the next line does that when the start did not change.
    m_endPicker->setMinimumDate(QDate(2000, 1, 1));
    m_endPicker->setDate(end);
    m_startPicker->setDate(start);
    m_endPicker->setMinimumDate(m_startPicker->date());
    m_startPicker->setFocus();
}

void CJobLogDlg::HideDateBar()
{
    m_dateBar->hide();
    m_dateBarVisible = false;
    if (QAction* select = MenuCommands::Find(m_viewMenu, kSelectDate))
        select->setChecked(false);
    setWindowTitle(m_baseTitle);
    // Leaving an extract reloads the whole log; hiding the bar when no extract is active loads
    // nothing.
    if (m_extractActive) {
        m_extractActive = false;
        RefreshView();
    }
}

void CJobLogDlg::Extract()
{
    // Starts a load with the pickers' range; ReadDateRange stores the range and shows it in the
    // title.
    m_extractActive = true;
    RefreshView();
}

// ---- Unit, delete, export ----

void CJobLogDlg::SetUnit(int unit)
{
    // Any unit other than 1 becomes 0.
    m_unit = unit == 1 ? 1 : 0;
    SetUnitChecks();
    UserSettings().WriteInt(kSection, "Unit", m_unit);
    PostToMainWindow(WindowMessages::kUnitChanged);
}

void CJobLogDlg::DeleteLog()
{
    if (m_loading || m_abandoned)
        return;
    const BusyScope busy(*this);
    app::CTallywickApp* app = app::CTallywickApp::GetCurrent();
    // Deleting needs the confirmation to answer 1. The viewer may have been abandoned while the
    // box was open, which the check after it catches.
    if (!app || app->Messages().ShowMessage(90006, this) != 1 || m_abandoned)
        return;
    if (m_entry && !m_entry->entrySerial.empty()) {
        const std::string model = ModelName();
        if (!model.empty())
            store::CMainMDBFileAccess(model, m_entry->entrySerial).DeleteDatabase();
    }
    // The reload then shows the log as it is after the delete.
    RefreshView();
}

void CJobLogDlg::SaveCsv()
{
    if (m_loading || m_abandoned)
        return;
    const BusyScope busy(*this);
    QString caption = CTallywickUiApp::Text(80012);
    // Trailing dots of the menu text are dropped for the file dialog's caption.
    while (caption.endsWith('.'))
        caption.chop(1);
    QString path = FileDialog::GetSaveFileName(this, caption.trimmed(),
                                               QDir::home().filePath(CTallywickUiApp::Text(30053) + ".CSV"),
                                               "CSV File (*.CSV *.csv)");
    if (path.isEmpty() || m_abandoned)
        return;
    // A name with no suffix gets ".CSV".
    if (QFileInfo(path).suffix().isEmpty())
        path += ".CSV";

    // A long list shows how far the export is and can be cancelled; a cancelled or failed export leaves no
    // file under the chosen name.
    CWaitDlg progress;
    progress.Start(CTallywickUiApp::Text(0), 1000000, true, this);
    // The wait dialog's message label, when it has one, shows the counts.
    auto* message = DialogControls::Find<QLabel>(&progress, CWaitDlg::kMessage);
    const QString line = CTallywickUiApp::Text(kSavingRowsText);
    const store::JobLogExportResult result =
        store::JobLogExport::ToFile(QFile::encodeName(path).toStdString(), store::JobLogExportFormat::Csv,
                                    m_model->Table(), m_model->Order(), [&](long done, long total) {
                                        if (message)
                                            message->setText(line.arg(done).arg(total));
                                        // Gives false when the wait dialog reports cancel or the
                                        // viewer is abandoned.
                                        return progress.PumpMessages() != CWaitDlg::kCancelled &&
                                               !m_abandoned;
                                    });
    progress.Stop();
    if (result == store::JobLogExportResult::Failed)
        ShowCatalogueMessage(90007);
}

// ---- Closing, settings ----

void CJobLogDlg::SaveViewSettings()
{
    app::CProfile profile = UserSettings();
    profile.WriteInt(kSection, "WindowLeft", pos().x());
    profile.WriteInt(kSection, "WindowTop", pos().y());
    profile.WriteInt(kSection, "WindowWidth", width());
    profile.WriteInt(kSection, "WindowHeight", height());
    const QHeaderView* header = m_list->horizontalHeader();
    const std::vector<store::JobLogColumn>& columns = m_request.Columns();
    // Widths are stored per request column under WidthKey, bounded by the header's section count.
    for (size_t c = 0; c < columns.size() && static_cast<int>(c) < header->count(); ++c)
        profile.WriteInt(kSection, WidthKey(columns[c]), header->sectionSize(static_cast<int>(c)));
    profile.WriteInt(kSection, "Unit", m_unit);
}

void CJobLogDlg::CloseSequence()
{
    SaveViewSettings();
    // The viewer never closes itself; the main window is handed the printer name and destroys the
    // viewer.
    PostToMainWindow(WindowMessages::kCloseViewer, reinterpret_cast<platform::WParam>(m_printerName.c_str()));
}

void CJobLogDlg::reject()
{
    // Escape and Cancel take the same path as the close box.
    CloseSequence();
}

void CJobLogDlg::closeEvent(QCloseEvent* event)
{
    // The main window destroys the viewer once it has handled 0x403.
    event->ignore();
    CloseSequence();
}

void CJobLogDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Enter nor Escape closes the viewer. F10 opens the menu bar, whatever the catalogue's texts
    // (they carry no mnemonics).
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    case Qt::Key_F10:
        m_menuBar->setActiveAction(m_fileMenu->menuAction());
        event->accept();
        return;
    default:
        CBgColorDialog::keyPressEvent(event);
    }
}

void CJobLogDlg::changeEvent(QEvent* event)
{
    CBgColorDialog::changeEvent(event);
    // Only gaining activation is reported, not losing it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        PostToMainWindow(WindowMessages::kViewerActivated);
}

void CJobLogDlg::ShowCatalogueMessage(int number)
{
    // An abandoned viewer starts nothing that waits for the user.
    if (m_abandoned)
        return;
    // The box runs its own loop. Being busy meanwhile defers any close or stored-jobs read that
    // arrives during it.
    const BusyScope busy(*this);
    if (app::CTallywickApp* app = app::CTallywickApp::GetCurrent())
        app->Messages().ShowMessage(number, this);
}

} // namespace tallywick::ui
