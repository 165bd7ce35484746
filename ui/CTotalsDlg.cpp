// The totals window.
#include "ui/CTotalsDlg.h"

#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/TextCatalogue.h"
#include "comm/CPrinterIdentity.h"
#include "comm/CPtrListDLLFunc.h"
#include "comm/PrinterEntry.h"
#include "platform/messages/MessageTarget.h"
#include "store/DatabaseErrors.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/TotalsCharts.h"
#include "ui/TotalsReport.h"
#include "ui/TotalsTableModel.h"
#include "ui/WindowMessages.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace tallywick::ui
{

namespace
{
// Text ids looked up through CTallywickUiApp::Text; kDayText and kGroupTexts are each the first of
// three consecutive ids, read in Build as base plus combo index, and kGroupTexts and kGroupTexts +
// 1 also name the two stack choices.
constexpr int kTitleText = 71210;
constexpr int kDayText = 71212;    // day, week, month
constexpr int kGroupTexts = 71216; // printer, account, media
constexpr int kComputingText = 71228;
constexpr int kCostChartText = 71270;
constexpr int kInkChartText = 71271;
constexpr int kCostAxisText = 71272;
constexpr int kInkAxisText = 71273;
constexpr int kReportTitleText = 71280;
constexpr int kMadeOnText = 71281;
constexpr int kDatesText = 71282;
constexpr int kAllDatesText = 71283;
constexpr int kCannotWriteReportText = 71284;
constexpr int kCannotWriteText = 71358;
constexpr int kReportFileText = 71285;
// The charts in the report, in pixels (drawn at this size, then scaled to the page's width).
constexpr int kReportChartWidth = 1000;
constexpr int kReportChartHeight = 500;

// A single chooser shared by every totals window, as a function-local static made on first use; it
// stays empty until SetPrinterChooser fills it, and while empty Print falls back to a
// QPrintDialog.
std::function<bool(QPrinter&, QWidget*)>& PrinterChooser()
{
    static std::function<bool(QPrinter&, QWidget*)> chooser;
    return chooser;
}

// The current UI app's main window target, or 0 when no UI app exists; the messages sent and
// posted from this window go to this target.
std::uint64_t MainWindow()
{
    const CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    return app ? app->GetMainWindowTarget() : 0;
}

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

// A top-level window with its own minimise, maximise and close buttons rather than a plain dialog
// frame; Build makes every control here, so the setters and Open can be called right after
// construction.
CTotalsDlg::CTotalsDlg(QWidget* parent) : CBgColorDialog(parent, kWhite)
{
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setWindowTitle(CTallywickUiApp::Text(kTitleText));
    Build();
}

// Stopping and joining the worker before the members go means the thread's captured this pointer
// is never used on a half-destroyed window.
CTotalsDlg::~CTotalsDlg()
{
    StopWorker();
}

// Static, so it holds for every instance and for every later Print until replaced.
void CTotalsDlg::SetPrinterChooser(std::function<bool(QPrinter&, QWidget*)> chooser)
{
    PrinterChooser() = std::move(chooser);
}

// Once set, each Compute uses these and never asks the main window; an empty vector still counts
// as given.
void CTotalsDlg::SetSources(std::vector<costview::TotalsSource> sources)
{
    m_sources = std::move(sources);
    m_sourcesGiven = true;
}

void CTotalsDlg::Build()
{
    auto* layout = new QVBoxLayout(this);
    // Labels get only their control id here; their text comes from SetControlTexts at the end of
    // Build.
    const auto label = [this](int id) {
        auto* made = new QLabel(this);
        DialogControls::SetId(made, id);
        return made;
    };
    // setAutoDefault(false) keeps a focused button from becoming the dialog's default, so Enter in
    // a combo box or date editor presses no button.
    const auto button = [this](int id) {
        auto* made = new QPushButton(this);
        DialogControls::SetId(made, id);
        made->setAutoDefault(false);
        return made;
    };

    // The choices: period, grouping, dates, Add up.
    auto* choices = new QHBoxLayout();
    QLabel* periodLabel = label(kPeriodLabel);
    m_period = new QComboBox(this);
    DialogControls::SetId(m_period, kPeriod);
    // Period() casts the index straight to accounting::TotalsPeriod, so the item order must match
    // that enum; index 2 is the one chosen at start.
    for (int i = 0; i < 3; ++i)
        m_period->addItem(CTallywickUiApp::Text(kDayText + i));
    m_period->setCurrentIndex(2);
    QLabel* groupLabel = label(kGroupLabel);
    m_group = new QComboBox(this);
    DialogControls::SetId(m_group, kGroup);
    // Group() casts this index to costview::TotalsGroup, so the order must match that enum.
    for (int i = 0; i < 3; ++i)
        m_group->addItem(CTallywickUiApp::Text(kGroupTexts + i));
    m_rangeCheck = new QCheckBox(this);
    DialogControls::SetId(m_rangeCheck, kRangeCheck);
    m_from = new QDateEdit(this);
    m_to = new QDateEdit(this);
    DialogControls::SetId(m_from, kFrom);
    DialogControls::SetId(m_to, kTo);
    QLabel* toLabel = label(kToLabel);
    // Language 2 shows month first, every other language year first; MakeReport writes dates in
    // its own fixed yyyy-MM-dd.
    const QString format = app::TextCatalogue::GetLanguage() == 2 ? "MM/dd/yyyy" : "yyyy/MM/dd";
    const QDate today = QDate::currentDate();
    for (QDateEdit* picker : {m_from, m_to}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(format);
        // Job logs keep two-digit years.
        picker->setDateRange(QDate(2000, 1, 1), QDate(2099, 12, 31));
        // Both pickers stay disabled until the range box is ticked (the toggled handler below).
        picker->setEnabled(false);
    }
    // The default range runs from the first of the month two months back to today, e.g. on the
    // 17th of month 5 it starts on the 1st of month 3; addMonths wraps the year, so in January it
    // starts on 1 November of the year before.
    m_from->setDate(QDate(today.year(), today.month(), 1).addMonths(-2));
    m_to->setDate(today);
    m_addUp = button(kAddUp);
    periodLabel->setBuddy(m_period);
    groupLabel->setBuddy(m_group);
    toLabel->setBuddy(m_to);
    choices->addWidget(periodLabel);
    choices->addWidget(m_period);
    choices->addSpacing(12);
    choices->addWidget(groupLabel);
    choices->addWidget(m_group);
    choices->addSpacing(12);
    choices->addWidget(m_rangeCheck);
    choices->addWidget(m_from);
    choices->addWidget(toLabel);
    choices->addWidget(m_to);
    choices->addSpacing(12);
    choices->addWidget(m_addUp);
    choices->addStretch(1);
    layout->addLayout(choices);

    // The same label shows the computing text during a run and the warnings afterwards; it is
    // selectable so the text can be copied.
    m_warning = label(kWarning);
    m_warning->setWordWrap(true);
    m_warning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_warning);

    // The table above, the charts below.
    auto* splitter = new QSplitter(Qt::Vertical, this);
    // The model belongs to the dialog, while the table view and chart widget belong to the
    // splitter.
    m_model = new TotalsTableModel(this);
    m_table = new QTableView(splitter);
    DialogControls::SetId(m_table, kTable);
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // Rows get a fixed height, which is set only after the fonts are applied further down.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setStretchLastSection(false);

    auto* charts = new QWidget(splitter);
    auto* chartsLayout = new QVBoxLayout(charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    auto* stackRow = new QHBoxLayout();
    auto* stackLabel = new QLabel(charts);
    DialogControls::SetId(stackLabel, kStackLabel);
    // Only two stack choices exist; Stack() maps index 1 to Account and any other index to
    // Printer.
    m_stack = new QComboBox(charts);
    DialogControls::SetId(m_stack, kStack);
    m_stack->addItem(CTallywickUiApp::Text(kGroupTexts));
    m_stack->addItem(CTallywickUiApp::Text(kGroupTexts + 1));
    stackLabel->setBuddy(m_stack);
    stackRow->addWidget(stackLabel);
    stackRow->addWidget(m_stack);
    stackRow->addStretch(1);
    chartsLayout->addLayout(stackRow);
    auto* chartRow = new QHBoxLayout();
    // The charts start empty, without an axis title; FillCharts refills these same QChart objects,
    // so the views never need a new chart.
    m_costChart = TotalsCharts::MakeStackedBars(CTallywickUiApp::Text(kCostChartText), {}, {}, QString());
    m_inkChart = TotalsCharts::MakeStackedBars(CTallywickUiApp::Text(kInkChartText), {}, {}, QString());
    m_costView = new QChartView(m_costChart, charts);
    m_inkView = new QChartView(m_inkChart, charts);
    DialogControls::SetId(m_costView, kCostChart);
    DialogControls::SetId(m_inkView, kInkChart);
    for (QChartView* view : {m_costView, m_inkView}) {
        view->setRenderHint(QPainter::Antialiasing);
        // Pictures, nothing to act on: Tab passes them by rather than stopping where no focus shows.
        view->setFocusPolicy(Qt::NoFocus);
        view->setMinimumHeight(220);
        // The dialog watches both viewports' paint events, which eventFilter uses to time the
        // first chart painted with figures.
        view->viewport()->installEventFilter(this);
        chartRow->addWidget(view, 1);
    }
    chartsLayout->addLayout(chartRow, 1);
    splitter->addWidget(m_table);
    splitter->addWidget(charts);
    // Equal stretch factors split extra height evenly between the table and the charts.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    auto* bottom = new QHBoxLayout();
    QPushButton* priceList = button(kPriceList);
    QPushButton* saveCsv = button(kSaveCsv);
    QPushButton* savePdf = button(kSavePdf);
    QPushButton* print = button(kPrint);
    QPushButton* close = button(kClose);
    bottom->addWidget(priceList);
    bottom->addStretch(1);
    for (QPushButton* b : {saveCsv, savePdf, print, close})
        bottom->addWidget(b);
    layout->addLayout(bottom);
    // These three act on the totals, so they are disabled here and during each run, and enabled
    // again by ShowTotals.
    m_needTotals = {saveCsv, savePdf, print};

    // ids, texts and fonts pair by position, so all three arrays must keep the same order and
    // length; count is taken from ids.
    const int ids[] = {kPeriodLabel, kGroupLabel, kRangeCheck, kToLabel,   kAddUp, kStackLabel,
                       kSaveCsv,     kPrint,      kSavePdf,    kPriceList, kClose, kWarning};
    const int texts[] = {71211, 71215, 71219, 71220, 71221, 71222, 71223, 71224, 71225, 71226, 71227, -1};
    const int count = static_cast<int>(std::size(ids));
    CTallywickUiApp::SetControlTexts(this, ids, texts, count);
    // Fonts are set only when a UI app exists; the table takes the app's base font.
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent()) {
        const int fonts[] = {71211, 71215, 71219, 71220, 71221, 71222,
                             71223, 71224, 71225, 71226, 71227, 71260};
        app->SetControlFonts(this, ids, fonts, count);
        m_table->setFont(app->GetBaseFont());
    }
    // The row height follows the table's font as set just above, plus 6 pixels, so this must come
    // after the fonts.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);

    // A new period needs a new run, while group and stack only regroup the totals already held;
    // activated fires on user choice only, not on setCurrentIndex, which is why the setters call
    // these slots themselves.
    connect(m_period, &QComboBox::activated, this, &CTotalsDlg::Compute);
    connect(m_group, &QComboBox::activated, this, &CTotalsDlg::ShowTotals);
    connect(m_stack, &QComboBox::activated, this, &CTotalsDlg::FillCharts);
    connect(m_rangeCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_from->setEnabled(on);
        m_to->setEnabled(on);
    });
    // Keeps the To date from being earlier than the From date.
    connect(m_from, &QDateEdit::dateChanged, this, [this](const QDate& from) { m_to->setMinimumDate(from); });
    connect(m_addUp, &QPushButton::clicked, this, &CTotalsDlg::Compute);
    connect(saveCsv, &QPushButton::clicked, this, &CTotalsDlg::SaveCsv);
    connect(savePdf, &QPushButton::clicked, this, &CTotalsDlg::SavePdf);
    connect(print, &QPushButton::clicked, this, &CTotalsDlg::Print);
    // Posted, so the click does not wait for the main window to open its price list.
    connect(priceList, &QPushButton::clicked, this,
            [] { platform::PostMessage(MainWindow(), WindowMessages::kOpenPriceList); });
    // Close goes through reject, which hides the window rather than destroying it.
    connect(close, &QPushButton::clicked, this, &CTotalsDlg::reject);
    for (QPushButton* b : m_needTotals)
        b->setEnabled(false);
    resize(980, 680);
}

// SendMessage waits for the main window to fill the local vector whose address it carries, so the
// pointer stays valid for the whole call; entries with an empty serial, or whose RefreshColumnIds
// does not return 1, are skipped.
std::vector<costview::TotalsSource> CTotalsDlg::SourcesFromMainWindow() const
{
    std::vector<costview::TotalsSource> sources;
    // Copies, taken under the entries' lock: the worker rewrites an entry's column table at every visit.
    std::vector<comm::PrinterSnapshot> snapshots;
    platform::SendMessage(MainWindow(), WindowMessages::kGetPrinterEntries, 0,
                          reinterpret_cast<platform::LParam>(&snapshots));
    for (comm::PrinterSnapshot& snapshot : snapshots) {
        if (snapshot.entry.entrySerial.empty())
            continue;
        // The copy is a snapshot, so RefreshColumnIds changes no live entry.
        comm::PrinterEntry& copy = snapshot.entry;
        if (comm::RefreshColumnIds(copy) != 1)
            continue;
        // The entry's own driver name wins; only an empty one is looked up from the printer name.
        const std::string driver = copy.driverName.empty()
                                       ? comm::CPrinterIdentity::GetDriverName(copy.printerName)
                                       : copy.driverName;
        sources.push_back({copy.printerName, comm::CPrinterIdentity::ModelName(driver), copy.entrySerial,
                           comm::ToJobLogPrinter(copy)});
    }
    return sources;
}

// Each Open restarts the timer and clears the first-paint time, so every opening is measured anew;
// Compute comes last, after the window is shown.
void CTotalsDlg::Open()
{
    m_sinceOpen.start();
    m_firstChartMs = -1;
    show();
    raise();
    activateWindow();
    m_period->setFocus();
    Compute();
}

accounting::TotalsPeriod CTotalsDlg::Period() const
{
    return static_cast<accounting::TotalsPeriod>(m_period->currentIndex());
}

costview::TotalsGroup CTotalsDlg::Group() const
{
    return static_cast<costview::TotalsGroup>(m_group->currentIndex());
}

// Only two stackings exist; any index other than 1 means Printer.
costview::TotalsGroup CTotalsDlg::Stack() const
{
    return m_stack->currentIndex() == 1 ? costview::TotalsGroup::Account : costview::TotalsGroup::Printer;
}

// setCurrentIndex emits no activated, so each setter runs its own follow-up: Compute here,
// ShowTotals and FillCharts below.
void CTotalsDlg::SetPeriod(accounting::TotalsPeriod period)
{
    m_period->setCurrentIndex(static_cast<int>(period));
    Compute();
}

void CTotalsDlg::SetGroup(costview::TotalsGroup group)
{
    m_group->setCurrentIndex(static_cast<int>(group));
    ShowTotals();
}

void CTotalsDlg::SetStack(costview::TotalsGroup group)
{
    m_stack->setCurrentIndex(group == costview::TotalsGroup::Account ? 1 : 0);
    FillCharts();
}

// The range is ticked only when both dates are valid; a null date leaves that picker as it was,
// e.g. a valid From with a null To unticks the range but still sets From.
void CTotalsDlg::SetRange(const QDate& from, const QDate& to)
{
    m_rangeCheck->setChecked(from.isValid() && to.isValid());
    if (from.isValid())
        m_from->setDate(from);
    if (to.isValid())
        m_to->setDate(to);
    Compute();
}

// Sets the current run's flag, then blocks the UI thread until the worker returns; a later Compute
// replaces m_cancel with a fresh flag.
void CTotalsDlg::StopWorker()
{
    if (m_cancel)
        m_cancel->store(true);
    if (m_worker.joinable())
        m_worker.join();
}

void CTotalsDlg::Compute()
{
    // A second Compute during a run only sets m_again; Finish reads it when the run ends.
    if (m_computing) {
        // The run under way ends first; then the window adds up again with what is chosen now.
        m_again = true;
        return;
    }
    // Joins any finished but unjoined thread: assigning to a joinable std::thread further down
    // would call std::terminate.
    StopWorker();
    // Without given sources, the watched printers are read anew for each run.
    if (!m_sourcesGiven)
        m_sources = SourcesFromMainWindow();
    m_computing = true;
    m_again = false;
    m_warning->setText(CTallywickUiApp::Text(kComputingText));
    m_addUp->setEnabled(false);
    for (QPushButton* b : m_needTotals)
        b->setEnabled(false);

    costview::TotalsRun run;
    run.period = Period();
    // A date range is passed only when the box is ticked, taken from the pickers' dates.
    if (m_rangeCheck->isChecked())
        run.range =
            store::JobLogDateRange({m_from->date().year(), m_from->date().month(), m_from->date().day()},
                                   {m_to->date().year(), m_to->date().month(), m_to->date().day()});
    // Each run has its own flag; the thread keeps its own shared_ptr copy, so run.cancel's raw
    // pointer stays valid even after m_cancel is replaced.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    run.cancel = cancel.get();
    // The install folder is read on the UI thread before the thread starts.
    const std::string folder = app::Installation::GetInstallFolder();
    // sources, run and folder are captured by value, so changes made in the window during the run
    // do not reach it.
    m_worker = std::thread([this, sources = m_sources, run, cancel, folder] {
        std::vector<std::string> errors;
        auto totals =
            std::make_shared<accounting::CostTotals>(costview::TotalsSources::MakeTotals(folder, &errors));
        costview::TotalsSources::AddAll(*totals, sources, run, &errors);
        // A cancelled run posts nothing; reject and the destructor set the flag through
        // StopWorker.
        if (cancel->load())
            return;
        // Back to the window's own thread; a window already gone (its destructor joins this thread first)
        // never sees it.
        QMetaObject::invokeMethod(
            this, [this, totals, errors] { Finish(totals, errors); }, Qt::QueuedConnection);
    });
}

// Runs on the window's thread through the queued call; the worker has already posted, so the join
// returns at once or as soon as the thread ends.
void CTotalsDlg::Finish(std::shared_ptr<accounting::CostTotals> totals, std::vector<std::string> errors)
{
    if (m_worker.joinable())
        m_worker.join();
    m_computing = false;
    m_addUp->setEnabled(true);
    // A Compute asked for during the run drops these totals and starts over with the current
    // choices; Computed is then emitted only for the later run.
    if (m_again) {
        Compute();
        return;
    }
    // The totals are kept so that regrouping by table or stack needs no new run.
    m_totals = std::move(totals);
    m_errors = std::move(errors);
    ShowTotals();
    // Database failures met while reading (logged and counted by the store) are reported as the viewer does.
    store::DatabaseErrors::ReportDatabaseErrors(this);
    emit Computed();
}

void CTotalsDlg::ShowTotals()
{
    // Nothing to show before the first finished run.
    if (!m_totals)
        return;
    m_model->SetTable(costview::TotalsTable(*m_totals, Group()));
    m_table->resizeColumnsToContents();
    for (QPushButton* b : m_needTotals)
        b->setEnabled(true);
    m_warning->setText(WarningText());
    FillCharts();
}

QString CTotalsDlg::WarningText() const
{
    // Warning lines are joined with newlines here, and MakeReport splits them back into lines.
    return TotalsReport::Warnings(Table(), m_errors, m_sources.empty(), m_totals != nullptr).join("\n");
}

const costview::TotalsTable& CTotalsDlg::Table() const
{
    return m_model->Table();
}

void CTotalsDlg::FillCharts()
{
    if (!m_totals)
        return;
    // The charts group the same totals by the stack choice, independently of the table's grouping,
    // and keep that table in m_stackTable.
    m_stackTable = costview::TotalsTable(*m_totals, Stack());
    const costview::TotalsTable& table = m_stackTable;
    const QStringList periods = TotalsCharts::Periods(table);
    TotalsCharts::Fill(m_costChart, CTallywickUiApp::Text(kCostChartText), periods,
                       TotalsCharts::CostSeries(table),
                       CTallywickUiApp::Text(kCostAxisText).arg(FromStd(table.Currency().code)));
    TotalsCharts::Fill(m_inkChart, CTallywickUiApp::Text(kInkChartText), periods,
                       TotalsCharts::InkSeries(table), CTallywickUiApp::Text(kInkAxisText));
}

bool CTotalsDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Counts only a chart viewport's paint, only the first one, only once totals exist, and only
    // after Open has started the timer.
    if (event->type() == QEvent::Paint && m_firstChartMs < 0 && m_totals && m_sinceOpen.isValid() &&
        (watched == m_costView->viewport() || watched == m_inkView->viewport())) {
        // Measured once the paint has been handed on: the time includes drawing the chart.
        const bool handled = CBgColorDialog::eventFilter(watched, event);
        m_firstChartMs = m_sinceOpen.elapsed();
        emit FirstChartPainted(m_firstChartMs);
        return handled;
    }
    return CBgColorDialog::eventFilter(watched, event);
}

TotalsReport CTotalsDlg::MakeReport() const
{
    TotalsReport report;
    report.title = CTallywickUiApp::Text(kReportTitleText);
    report.lines
        << CTallywickUiApp::Text(kMadeOnText).arg(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm"));
    if (m_rangeCheck->isChecked())
        report.lines << CTallywickUiApp::Text(kDatesText)
                            .arg(m_from->date().toString("yyyy-MM-dd"), m_to->date().toString("yyyy-MM-dd"));
    else
        report.lines << CTallywickUiApp::Text(kAllDatesText);
    // Reuses the period and group label texts from Build, each followed by the current choice.
    report.lines << QString("%1 %2   %3 %4")
                        .arg(CTallywickUiApp::Text(71211), m_period->currentText(),
                             CTallywickUiApp::Text(71215), m_group->currentText());
    const QString warning = WarningText();
    // With no warnings the report's warning list stays empty.
    if (!warning.isEmpty())
        report.warnings = warning.split('\n');
    report.headings = m_model->Headings();
    report.rows = m_model->Rows();
    // Charts of their own, drawn at the report's size, so the window's charts stay as they are.
    for (QChart* shown : {m_costChart, m_inkChart}) {
        const auto axes = shown->axes(Qt::Vertical);
        QChart* chart = TotalsCharts::MakeStackedBars(shown->title(), TotalsCharts::CategoriesOf(shown),
                                                      TotalsCharts::SeriesOf(shown),
                                                      axes.isEmpty() ? QString() : axes.first()->titleText());
        report.charts << TotalsCharts::Render(chart, kReportChartWidth, kReportChartHeight);
        delete chart;
    }
    return report;
}

// Removes "..." from the caption and trims it, and offers the report file name with the extension
// in the home folder; e.g. a typed name "may" becomes "may.csv", while "may.txt" is kept as it is.
QString CTotalsDlg::AskSavePath(int captionText, const QString& extension, const QString& filter)
{
    QString caption = CTallywickUiApp::Text(captionText);
    caption.remove("...");
    QString path = FileDialog::GetSaveFileName(
        this, caption.trimmed(),
        QDir::home().filePath(CTallywickUiApp::Text(kReportFileText) + "." + extension), filter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += "." + extension;
    return path;
}

// The failure text's %1 takes the reason.
void CTotalsDlg::ShowFailure(int text, const QString& why)
{
    MessageBox::Show(this, -1, CTallywickUiApp::Text(kTitleText), CTallywickUiApp::Text(text).arg(why),
                     MessageBox::Style::OkError);
}

// Writes the table as the window shows it, grouped by the group choice; returns false when there
// are no totals yet, on Cancel, or on a failed write.
bool CTotalsDlg::SaveCsv()
{
    if (!m_totals)
        return false;
    const QString path = AskSavePath(71223, "csv", "CSV File (*.CSV *.csv)");
    if (path.isEmpty())
        return false;
    std::string error;
    // encodeName turns the path into the local 8-bit file name that the std::string writer takes.
    if (!Table().WriteCsv(QFile::encodeName(path).toStdString(), &error)) {
        ShowFailure(kCannotWriteText, FromStd(error));
        return false;
    }
    return true;
}

// Returns false when there are no totals yet, on Cancel, or when writing the PDF fails.
bool CTotalsDlg::SavePdf()
{
    if (!m_totals)
        return false;
    const QString path = AskSavePath(71225, "pdf", "PDF (*.pdf *.PDF)");
    if (path.isEmpty())
        return false;
    QString error;
    if (!MakeReport().WritePdf(path, &error)) {
        ShowFailure(kCannotWriteReportText, error);
        return false;
    }
    return true;
}

// The report prints in landscape at high resolution; nothing is printed when the chooser or dialog
// declines.
void CTotalsDlg::Print()
{
    if (!m_totals)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(CTallywickUiApp::Text(kReportTitleText));
    printer.setPageOrientation(QPageLayout::Landscape);
    const bool chosen = PrinterChooser() ? PrinterChooser()(printer, this) : [&] {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    }();
    if (chosen)
        MakeReport().Paint(&printer);
}

// Closing only hides: the worker is stopped and the window keeps its last totals for the next
// Open; finished(Rejected) is emitted here because QDialog::reject is not called.
void CTotalsDlg::reject()
{
    StopWorker();
    m_computing = false;
    hide();
    emit finished(Rejected);
}

void CTotalsDlg::closeEvent(QCloseEvent* event)
{
    // The close is ignored so the window is not closed the usual way; reject hides it instead.
    event->ignore();
    reject();
}

} // namespace tallywick::ui
