// The printer list window: its place and columns, the ticks that open and close viewers, and its menu.
#include "ui/CPrinterListDlg.h"

#include "app/CProfile.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/PrinterStatusBoard.h"
#include "ui/CQuickList.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"
#include "ui/MenuCommands.h"
#include "ui/WindowMessages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <tuple>

namespace tallywick::ui
{

namespace
{

// Catalogue texts.
constexpr int kTitleText = 10000;
constexpr int kCheckHeadingText = 10001;
constexpr int kNameHeadingText = 10002;
constexpr int kCloseText = 10003;
// The status columns' headings and the header menu's title.
constexpr int kStatusHeadingTexts[4] = {71530, 71531, 71532, 71533};
constexpr int kNeverText = 71534;
// The View menu's submenus: the order of the rows and the status columns shown, for the keyboard as the
// headings' click and menu are for the mouse.
constexpr int kSortByText = 71535;
constexpr int kColumnsText = 71536;

// Layout: the button's place from the client area's bottom right corner, and the space under the list.
constexpr int kButtonRight = 127;
constexpr int kButtonBottom = 34;
constexpr int kButtonWidth = 113;
constexpr int kButtonHeight = 22;
constexpr int kBelowList = 46;
constexpr int kSourceLeft = 14;

std::function<int()>& SourceQuery()
{
    static std::function<int()> query;
    return query;
}

std::function<const comm::PrinterStatusBoard*()>& StatusQuery()
{
    static std::function<const comm::PrinterStatusBoard*()> query;
    return query;
}

// Of the state column's sort: the states that need someone first when ascending.
int Urgency(const std::optional<comm::PrinterStatus>& status)
{
    using State = comm::PrinterStatus::State;
    if (!status)
        return 5;
    switch (status->state) {
    case State::Error:
        return 0;
    case State::NotAnswering:
        return 1;
    case State::Printing:
        return 2;
    case State::Idle:
        return 3;
    case State::Unknown:
        break;
    }
    return 4;
}

std::uint64_t MainWindow()
{
    const CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    return app ? app->GetMainWindowTarget() : 0;
}

// The printer name that travels with a posted 0x443 or 0x403. A posted message may be handled after this
// window has reloaded its names or has gone, and after the main window has rebuilt its entries; a name kept
// here stays valid for the rest of the run (one copy per distinct name, so it stays small).
const char* LastingName(const std::string& name)
{
    static std::mutex lock;
    static std::set<std::string> names;
    std::lock_guard<std::mutex> guard(lock);
    return names.insert(name).first->c_str();
}

std::string WidthKey(int column)
{
    char key[16];
    std::snprintf(key, sizeof key, "Item%02dWidth", column);
    return key;
}

} // namespace

CPrinterListDlg::CPrinterListDlg(QWidget* parent) : CBgColorDialog(parent, kWhite)
{
    // 1. Icon and title.
    m_icon = QApplication::windowIcon();
    setWindowIcon(m_icon);
    setWindowTitle(CTallywickUiApp::Text(kTitleText));
    setSizeGripEnabled(true);

    m_menuBar = new QMenuBar(this);
    m_list = new CQuickList(Id(), this);
    DialogControls::SetId(m_list, kList);
    m_sourceLine = new QLabel(this);
    DialogControls::SetId(m_sourceLine, kSourceLine);
    m_close = new QPushButton(this);
    DialogControls::SetId(m_close, kClose);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &CPrinterListDlg::reject);
    setTabOrder(m_list, m_close);

    // 2. Size and place, 3. layout and the button's text.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    PlaceWindow();
    Layout();
    const int ids[] = {kClose, kSourceLine};
    const int texts[] = {kCloseText, -1};
    CTallywickUiApp::SetControlTexts(this, ids, texts, 1);
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent()) {
        app->SetControlFonts(this, ids, texts, 1);
        m_list->setFont(app->GetBaseFont());
    }
    if (SourceQuery())
        if (const int source = SourceQuery()(); source > 0)
            m_sourceLine->setText(CTallywickUiApp::Text(source));

    // 5. The menu, relabelled from the catalogue. Before a menu opens, Setting is grayed while the column
    // settings dialog exists.
    m_fileMenu = m_menuBar->addMenu(CTallywickUiApp::Text(80005));
    MenuCommands::Add(m_fileMenu, kSettingCommand);
    m_fileMenu->addSeparator();
    MenuCommands::Add(m_fileMenu, kTotalsCommand);
    MenuCommands::Add(m_fileMenu, kPriceListCommand);
    m_fileMenu->addSeparator();
    MenuCommands::Add(m_fileMenu, kCloseCommand);
    m_viewMenu = m_menuBar->addMenu(CTallywickUiApp::Text(80008));
    MenuCommands::Add(m_viewMenu, kVersionCommand);
    const int commands[] = {kSettingCommand, kCloseCommand, kTotalsCommand, kPriceListCommand,
                            kVersionCommand};
    const int commandTexts[] = {80006, 80007, 71370, 71371, 80010};
    MenuCommands::SetTexts(m_fileMenu, commands, commandTexts, 4);
    MenuCommands::SetTexts(m_viewMenu, commands + 4, commandTexts + 4, 1);
    m_viewMenu->addSeparator();
    QMenu* sortMenu = m_viewMenu->addMenu(CTallywickUiApp::Text(kSortByText));
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] {
        sortMenu->clear();
        for (int column = 0; column < kColumnCount; ++column) {
            QAction* action =
                sortMenu->addAction(m_list->model()->headerData(column, Qt::Horizontal).toString());
            action->setCheckable(true);
            action->setChecked(column == m_sortColumn);
            connect(action, &QAction::triggered, this,
                    [this, column] { SortBy(column, column == m_sortColumn ? !m_sortAscending : true); });
        }
    });
    QMenu* columnsMenu = m_viewMenu->addMenu(CTallywickUiApp::Text(kColumnsText));
    connect(columnsMenu, &QMenu::aboutToShow, this, [this, columnsMenu] { FillColumnMenu(columnsMenu); });
    for (QMenu* menu : {m_fileMenu, m_viewMenu})
        connect(menu, &QMenu::aboutToShow, this, [this] {
            const bool columnSettingsOpen =
                platform::SendMessage(MainWindow(), WindowMessages::kGetColumnSettings) != 0;
            MenuCommands::Enable(m_fileMenu, kSettingCommand, !columnSettingsOpen);
        });
    // F10 opens the menu from the keyboard, whatever the catalogue's texts are.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { m_menuBar->setActiveAction(m_fileMenu->menuAction()); });
    connect(m_menuBar, &QMenuBar::triggered, this, [this](QAction* action) {
        switch (MenuCommands::CommandOf(action)) {
        case kSettingCommand:
            platform::PostMessage(MainWindow(), WindowMessages::kWatchSettings);
            break;
        case kCloseCommand:
            reject();
            break;
        case kVersionCommand:
            if (isEnabled())
                platform::PostMessage(MainWindow(), WindowMessages::kShowVersion);
            break;
        case kTotalsCommand:
            platform::PostMessage(MainWindow(), WindowMessages::kOpenTotals);
            break;
        case kPriceListCommand:
            platform::PostMessage(MainWindow(), WindowMessages::kOpenPriceList);
            break;
        default:
            break;
        }
    });

    // 6. Columns with their stored widths; a width dragged out of range snaps back.
    m_list->DeleteAllItems();
    m_list->horizontalHeader()->setMinimumSectionSize(kMinimumColumnWidth);
    app::CProfile user(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    m_list->InsertColumn(0, CTallywickUiApp::Text(kCheckHeadingText),
                         user.ReadInt(kSection, WidthKey(0), kDefaultColumnWidths[0]));
    m_list->InsertColumn(1, CTallywickUiApp::Text(kNameHeadingText),
                         user.ReadInt(kSection, WidthKey(1), kDefaultColumnWidths[1]));
    const std::string shown = user.ReadString(kSection, kShownColumnsKey, "2345");
    for (int column = kStateColumn; column < kColumnCount; ++column) {
        m_list->InsertColumn(
            column, CTallywickUiApp::Text(kStatusHeadingTexts[column - kStateColumn]),
            user.ReadInt(kSection, WidthKey(column), kDefaultStatusWidths[column - kStateColumn]),
            column >= kJobsColumn ? Qt::AlignRight : Qt::AlignLeft);
        m_list->setColumnHidden(column, shown.find(static_cast<char>('0' + column)) == std::string::npos);
    }
    for (int column = 0; column < kColumnCount; ++column)
        ClampColumn(column, m_list->horizontalHeader()->sectionSize(column));
    m_list->horizontalHeader()->setSortIndicatorShown(false);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { SortBy(column, column == m_sortColumn ? !m_sortAscending : true); });
    connect(m_list->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { ClampColumn(column, width); });
    connect(m_list, &CQuickList::EnterPressed, this, &CPrinterListDlg::OpenRow);

    // Read once: the catalogue reads its file at every question, and this text may fill a column.
    m_neverText = CTallywickUiApp::Text(kNeverText);

    // 7. The main window's printer entries, 8. names and ticks, and their status, looked at again while the
    // window is open.
    RefreshNames();
    RefreshStatus();
    RefreshCount();
    auto* statusTimer = new QTimer(this);
    connect(statusTimer, &QTimer::timeout, this, [this] {
        if (RefreshStatus()) {
            const int top = m_list->GetTopIndex();
            m_list->RedrawItems(top, top + m_list->GetCountPerPage());
        }
    });
    statusTimer->start(kStatusRefreshMs);
    if (m_list->GetItemCount() > 0)
        m_list->setCurrentIndex(m_list->model()->index(0, 0));
    m_list->setFocus();
}

CPrinterListDlg::~CPrinterListDlg() = default;

void CPrinterListDlg::SetPrinterSourceQuery(std::function<int()> query)
{
    SourceQuery() = std::move(query);
}

void CPrinterListDlg::SetStatusQuery(std::function<const comm::PrinterStatusBoard*()> query)
{
    StatusQuery() = std::move(query);
}

bool CPrinterListDlg::RefreshStatus()
{
    const comm::PrinterStatusBoard* board = StatusQuery() ? StatusQuery()() : nullptr;
    const std::uint64_t version = board ? board->Version() : 0;
    if (board == m_statusBoard && version == m_statusVersion && m_statuses.size() == m_names.size())
        return false;
    m_statusBoard = board;
    m_statusVersion = version;
    m_statuses.assign(m_names.size(), std::nullopt);
    if (board)
        for (comm::PrinterStatus& status : board->Snapshot())
            if (const auto row = m_nameIndex.find(status.printer); row != m_nameIndex.end())
                m_statuses[row->second] = std::move(status);
    if (m_sortColumn >= kStateColumn)
        Sort();
    return true;
}

void CPrinterListDlg::SortBy(int column, bool ascending)
{
    if (column < 0 || column >= kColumnCount)
        return;
    m_sortColumn = column;
    m_sortAscending = ascending;
    m_list->horizontalHeader()->setSortIndicatorShown(true);
    m_list->horizontalHeader()->setSortIndicator(column,
                                                 ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    Sort();
    const int top = m_list->GetTopIndex();
    m_list->RedrawItems(top, top + m_list->GetCountPerPage());
}

void CPrinterListDlg::Sort()
{
    m_order.resize(m_names.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = static_cast<int>(i);
    if (m_sortColumn < 0)
        return;
    // Keys from the records alone (no texts): a sort of a thousand rows stays a matter of milliseconds.
    // Errors go by their code, silent printers by how long they have been silent.
    const auto key = [this](int index) -> std::tuple<std::int64_t, std::int64_t> {
        const auto& status = m_statuses[static_cast<size_t>(index)];
        switch (m_sortColumn) {
        case kTickColumn:
            return {m_openFlags[static_cast<size_t>(index)], 0};
        case kStateColumn:
            return {Urgency(status), status ? status->statusCode + status->notAnsweringSince : 0};
        case kCollectedColumn:
            return {status ? status->lastCollection : -1, 0};
        case kJobsColumn:
            return {status ? status->jobsToday : -1, 0};
        case kMissedColumn:
            return {status ? status->missedToday : -1, 0};
        default:
            return {0, 0};
        }
    };
    // Ties go by name, always A to Z, so that a sort by state keeps each group in a readable order.
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const auto& nameA = m_names[static_cast<size_t>(a)];
        const auto& nameB = m_names[static_cast<size_t>(b)];
        if (m_sortColumn != kNameColumn) {
            const auto keyA = key(a), keyB = key(b);
            if (keyA != keyB)
                return m_sortAscending ? keyA < keyB : keyB < keyA;
            return nameA < nameB;
        }
        return m_sortAscending ? nameA < nameB : nameB < nameA;
    });
}

int CPrinterListDlg::IndexAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_order.size()) ? m_order[static_cast<size_t>(row)] : -1;
}

std::string CPrinterListDlg::NameAt(int row) const
{
    const int index = IndexAt(row);
    return index >= 0 ? m_names[static_cast<size_t>(index)] : std::string();
}

QString CPrinterListDlg::CellText(int row, int column)
{
    const int index = IndexAt(row);
    if (index < 0)
        return {};
    if (column == kNameColumn)
        return QString::fromStdString(m_names[static_cast<size_t>(index)]);
    const auto& status =
        index < static_cast<int>(m_statuses.size()) ? m_statuses[static_cast<size_t>(index)] : std::nullopt;
    switch (column) {
    case kStateColumn:
        return status ? QString::fromStdString(comm::StateText(*status)) : QString();
    case kCollectedColumn:
        if (!status)
            return {};
        return status->lastCollection > 0
                   ? QString::fromStdString(comm::LocalTimeText(status->lastCollection))
                   : m_neverText;
    case kJobsColumn:
        return status ? QString::number(status->jobsToday) : QString();
    case kMissedColumn:
        return status ? QString::number(status->missedToday) : QString();
    default:
        return {};
    }
}

std::uint32_t CPrinterListDlg::RowColour(int row) const
{
    const int index = IndexAt(row);
    if (index < 0 || index >= static_cast<int>(m_statuses.size()) || !m_statuses[static_cast<size_t>(index)])
        return CQuickList::kSystemColour;
    switch (m_statuses[static_cast<size_t>(index)]->state) {
    case comm::PrinterStatus::State::Error:
        return kErrorColour;
    case comm::PrinterStatus::State::NotAnswering:
        return kNotAnsweringColour;
    default:
        return CQuickList::kSystemColour;
    }
}

void CPrinterListDlg::ShowColumn(int column, bool shown)
{
    if (column < kStateColumn || column >= kColumnCount)
        return;
    m_list->setColumnHidden(column, !shown);
    SaveShownColumns();
}

void CPrinterListDlg::SaveShownColumns()
{
    std::string shown;
    for (int column = kStateColumn; column < kColumnCount; ++column)
        if (!m_list->isColumnHidden(column))
            shown += static_cast<char>('0' + column);
    app::CProfile user(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    user.WriteString(kSection, kShownColumnsKey, shown);
}

void CPrinterListDlg::FillColumnMenu(QMenu* menu)
{
    menu->clear();
    for (int column = kStateColumn; column < kColumnCount; ++column) {
        QAction* action = menu->addAction(CTallywickUiApp::Text(kStatusHeadingTexts[column - kStateColumn]));
        action->setCheckable(true);
        action->setChecked(!m_list->isColumnHidden(column));
        connect(action, &QAction::toggled, this, [this, column](bool on) { ShowColumn(column, on); });
    }
}

void CPrinterListDlg::ShowColumnMenu(const QPoint& at)
{
    QMenu menu(this);
    FillColumnMenu(&menu);
    menu.exec(at);
}

void CPrinterListDlg::PlaceWindow()
{
    resize(kDefaultWidth, kDefaultHeight);
    app::CProfile user(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    const int left = user.ReadInt(kSection, "WindowLeft", 0);
    const int top = user.ReadInt(kSection, "WindowTop", 0);
    const int width = user.ReadInt(kSection, "WindowWidth", 0);
    const int height = user.ReadInt(kSection, "WindowHeight", 0);
    QRect screen(0, 0, 1024, 768);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->availableGeometry();
    // Missing, not positive, or off the screen: the default size, centred.
    if (left < 1 || top < 1 || width < 1 || height < 1 || left + width > screen.x() + screen.width() ||
        top + height > screen.y() + screen.height()) {
        move(screen.x() + (screen.width() - kDefaultWidth) / 2,
             screen.y() + (screen.height() - kDefaultHeight) / 2);
        return;
    }
    move(left, top);
    resize(width, height);
}

void CPrinterListDlg::Layout()
{
    const int w = width();
    const int top = m_menuBar->sizeHint().height();
    const int h = height();
    m_menuBar->setGeometry(0, 0, w, top);
    m_list->setGeometry(0, top, w, std::max(h - top - kBelowList, 0));
    m_close->setGeometry(w - kButtonRight, h - kButtonBottom, kButtonWidth, kButtonHeight);
    m_sourceLine->setGeometry(kSourceLeft, h - kButtonBottom, std::max(w - kButtonRight - 2 * kSourceLeft, 0),
                              kButtonHeight);
}

void CPrinterListDlg::resizeEvent(QResizeEvent* event)
{
    CBgColorDialog::resizeEvent(event);
    Layout();
}

void CPrinterListDlg::ClampColumn(int column, int width)
{
    const int clamped = std::clamp(width, kMinimumColumnWidth, kMaximumColumnWidth);
    if (clamped != width)
        m_list->horizontalHeader()->resizeSection(column, clamped);
}

void CPrinterListDlg::SaveGeometry()
{
    app::CProfile user(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    user.WriteInt(kSection, "WindowLeft", pos().x());
    user.WriteInt(kSection, "WindowTop", pos().y());
    user.WriteInt(kSection, "WindowWidth", width());
    user.WriteInt(kSection, "WindowHeight", height());
    for (int column = 0; column < kColumnCount; ++column)
        if (!m_list->isColumnHidden(column))
            user.WriteInt(kSection, WidthKey(column), m_list->horizontalHeader()->sectionSize(column));
}

void CPrinterListDlg::reject()
{
    SaveGeometry();
    CBgColorDialog::reject();
}

void CPrinterListDlg::RefreshNames()
{
    m_names.clear();
    std::vector<comm::PrinterSnapshot> entries;
    platform::SendMessage(MainWindow(), WindowMessages::kGetPrinterEntries, 0,
                          reinterpret_cast<platform::LParam>(&entries));
    m_nameIndex.clear();
    for (const comm::PrinterSnapshot& entry : entries) {
        m_nameIndex.emplace(entry.entry.printerName, m_names.size());
        m_names.push_back(entry.entry.printerName);
    }
    RefreshTicks();
    m_statuses.clear();
    RefreshStatus();
    Sort();
}

void CPrinterListDlg::RefreshTicks()
{
    m_openFlags.assign(m_names.size(), 0);
    const CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    for (size_t row = 0; app && row < m_names.size(); ++row) {
        const auto requested = m_requested.find(m_names[row]);
        if (requested != m_requested.end())
            m_openFlags[row] = requested->second.second;
        else if (app->IsViewerOpen(m_names[row]))
            m_openFlags[row] = 1;
    }
}

void CPrinterListDlg::RefreshCount()
{
    m_list->setUpdatesEnabled(false);
    m_list->SetItemCount(static_cast<int>(m_names.size()));
    m_list->setUpdatesEnabled(true);
    const int top = m_list->GetTopIndex();
    m_list->RedrawItems(top, top + m_list->GetCountPerPage());
}

int CPrinterListDlg::GetOpenFlag(int row) const
{
    const int index = IndexAt(row);
    return index >= 0 && index < static_cast<int>(m_openFlags.size())
               ? m_openFlags[static_cast<size_t>(index)]
               : -1;
}

int CPrinterListDlg::FindName(const char* printerName) const
{
    if (!printerName)
        return -1;
    for (size_t row = 0; row < m_names.size(); ++row)
        if (m_names[row] == printerName)
            return static_cast<int>(row);
    return -1;
}

void CPrinterListDlg::PostToMain(std::uint32_t id, int row)
{
    platform::PostMessage(MainWindow(), id, reinterpret_cast<platform::WParam>(LastingName(NameAt(row))));
}

platform::MessageResult CPrinterListDlg::HandleMessage(std::uint32_t id, platform::WParam wParam,
                                                       platform::LParam lParam)
{
    switch (id) {
    case WindowMessages::kRedrawList:
        RefreshCount();
        return 0;
    case WindowMessages::kReloadPrinters:
        RefreshNames();
        return 0;
    case WindowMessages::kRequestHandled:
        std::erase_if(m_requested, [wParam](const auto& request) {
            return request.second.first <= static_cast<std::uint64_t>(wParam);
        });
        RefreshTicks();
        RefreshCount();
        return 0;
    case WindowMessages::kViewerClosed:
    case WindowMessages::kCloseRefused:
        // Taken afresh from the viewers that are open, not from a name in the message: two closes handled
        // in one round then tick and untick the rows they concern, whatever order they come in.
        RefreshTicks();
        RefreshCount();
        return 0;
    case CQuickList::kItemRequest:
        OnItemRequest(reinterpret_cast<void*>(lParam));
        return 0;
    case CQuickList::kClickReport:
        OnClick(reinterpret_cast<const void*>(lParam));
        return 0;
    case CQuickList::kEndLabelEdit:
        OnEndEdit(reinterpret_cast<const void*>(lParam));
        return 0;
    case CQuickList::kHeaderRightClick:
        ShowColumnMenu(reinterpret_cast<const CQuickList::HeaderClick*>(lParam)->screenPoint);
        return 0;
    default:
        return 0;
    }
}

void CPrinterListDlg::OnItemRequest(void* data)
{
    auto* request = static_cast<CQuickList::ItemRequest*>(data);
    if (request->column == 0) {
        request->checkBox = true;
        request->checkBoxCentred = true;
        request->checked = GetOpenFlag(request->row) == 1;
        // The tick the user clicked is on the screen now: the next click may go to the main window.
        if (request->forDrawing)
            m_clickPending = false;
    } else {
        request->text = CellText(request->row, request->column);
    }
    request->backColour = RowColour(request->row);
}

void CPrinterListDlg::OnClick(const void* data)
{
    const auto* report = static_cast<const CQuickList::ClickReport*>(data);
    if (!report->hitCheckBox)
        return;
    if (report->column != 0) {
        m_list->RedrawItems(report->row, report->row);
        return;
    }
    ToggleRow(report->row);
}

void CPrinterListDlg::ToggleRow(int row)
{
    const int index = IndexAt(row);
    if (index < 0 || index >= static_cast<int>(m_openFlags.size()))
        return;
    // A second click before the first one's tick was drawn is dropped, so the tick always shows what the
    // main window was asked for.
    if (m_clickPending)
        return;
    int& flag = m_openFlags[static_cast<size_t>(index)];
    flag = flag == 1 ? 0 : 1;
    PostToMain(flag == 1 ? WindowMessages::kOpenViewer : WindowMessages::kCloseViewer, row);
    // Until the main window has handled the request, the tick shows what was asked for, even when another
    // viewer's close makes the list take its ticks afresh in between. The note to itself comes after the
    // request in the same queue.
    m_requested[m_names[static_cast<size_t>(index)]] = {++m_requestCount, flag};
    platform::PostMessage(Id(), WindowMessages::kRequestHandled,
                          static_cast<platform::WParam>(m_requestCount), 0);
    m_clickPending = true;
    m_list->RedrawItems(row, row);
}

void CPrinterListDlg::OpenRow(int row)
{
    if (GetOpenFlag(row) < 0)
        return;
    // Enter opens the viewer, or brings an open one to the front.
    if (GetOpenFlag(row) == 1)
        PostToMain(WindowMessages::kOpenViewer, row);
    else
        ToggleRow(row);
}

void CPrinterListDlg::OnEndEdit(const void* data)
{
    const auto* result = static_cast<const CQuickList::EditResult*>(data);
    // The typed text is not kept: the cell shows the printer name again. Enter moves the edit on.
    m_list->RedrawItems(result->row, result->row);
    if (!result->text || m_list->GetLastEndKey() != CQuickList::kEnterKey)
        return;
    if (result->column == 0)
        m_list->EditSubItem(result->row, 1);
    else if (result->column == 1 && result->row + 1 < m_list->GetItemCount())
        m_list->EditSubItem(result->row + 1, 0);
}

} // namespace tallywick::ui
