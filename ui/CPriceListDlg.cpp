// The price list and accounts window.
#include "ui/CPriceListDlg.h"

#include "accounting/AccountRules.h"
#include "accounting/PriceList.h"
#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "app/SystemHelpers.h"
#include "ui/AccountRulesModel.h"
#include "ui/ChoiceDelegate.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/PriceListModel.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tallywick::ui
{

namespace
{
// Text numbers for the window's own strings; the captions of the controls are set by number
// further down, in the ids and texts tables of Build.
constexpr int kTitleText = 71300;
constexpr int kPricesTabText = 71301;
constexpr int kAccountsTabText = 71302;
constexpr int kCurrencyCodeText = 71354;
constexpr int kCannotSaveText = 71356;
constexpr int kCannotReadText = 71357;
constexpr int kCannotWriteText = 71358;
constexpr int kDiscardText = 71359;

// One query shared by every price list window: it is a function-local static, so
// SetMayChangeSettings affects them all. It stays empty until a test sets it.
std::function<bool()>& MayChange()
{
    static std::function<bool()> query;
    return query;
}

// Whether this user may change the machine-wide settings (the watch settings' test, or the tests' answer).
bool MayChangeSettings()
{
    // A query that was set decides alone; otherwise only a result of exactly 1 from
    // IsAdministrator counts as yes, and any other value makes the window read-only.
    return MayChange() ? MayChange()() : app::IsAdministrator() == 1;
}

// Shared set-up for both tables: whole rows are selected, several at once; editing starts on
// double-click, the edit key or any typed key. Row heights are fixed here and sized from the font
// at the end of Build.
QTableView* MakeTable(QWidget* parent, QAbstractItemModel* model)
{
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setWordWrap(false);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Tab leaves the table for the buttons; the arrows move between cells.
    view->setTabKeyNavigation(false);
    return view;
}
} // namespace

// The window is not deleted on close: reject only hides it, so the same object is opened again by
// Open, which reloads the files.
CPriceListDlg::CPriceListDlg(QWidget* parent) : CBgColorDialog(parent, kWhite)
{
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    Build();
}

CPriceListDlg::~CPriceListDlg() = default;

void CPriceListDlg::SetMayChangeSettings(std::function<bool()> query)
{
    MayChange() = std::move(query);
}

// Controls get ids through DialogControls::SetId so that their texts and fonts can be set by id in
// one pass. The buttons are not auto-default, so Enter does not press the last focused button.
void CPriceListDlg::Build()
{
    setWindowTitle(CTallywickUiApp::Text(kTitleText));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    DialogControls::SetId(m_tabs, kTabs);
    layout->addWidget(m_tabs, 1);

    const auto button = [this](QWidget* parent, int id) {
        auto* made = new QPushButton(parent);
        DialogControls::SetId(made, id);
        made->setAutoDefault(false);
        return made;
    };
    const auto label = [](QWidget* parent, int id) {
        auto* made = new QLabel(parent);
        DialogControls::SetId(made, id);
        return made;
    };

    // Prices.
    auto* pricesPage = new QWidget(m_tabs);
    auto* prices = new QVBoxLayout(pricesPage);
    auto* currencyRow = new QHBoxLayout();
    QLabel* currencyLabel = label(pricesPage, kCurrencyLabel);
    m_currency = new QLineEdit(pricesPage);
    DialogControls::SetId(m_currency, kCurrency);
    // A currency code holds at most 8 characters and the decimals run from 0 to 4; IsValidCurrency
    // checks the code again at Save.
    m_currency->setMaxLength(8);
    QLabel* decimalsLabel = label(pricesPage, kDecimalsLabel);
    m_decimals = new QSpinBox(pricesPage);
    DialogControls::SetId(m_decimals, kDecimals);
    m_decimals->setRange(0, 4);
    currencyLabel->setBuddy(m_currency);
    decimalsLabel->setBuddy(m_decimals);
    currencyRow->addWidget(currencyLabel);
    currencyRow->addWidget(m_currency);
    currencyRow->addSpacing(16);
    currencyRow->addWidget(decimalsLabel);
    currencyRow->addWidget(m_decimals);
    currencyRow->addStretch(1);
    prices->addLayout(currencyRow);
    QLabel* priceNote = label(pricesPage, kPriceNote);
    priceNote->setWordWrap(true);
    prices->addWidget(priceNote);
    m_prices = new PriceListModel(this);
    m_priceView = MakeTable(pricesPage, m_prices);
    DialogControls::SetId(m_priceView, kPriceTable);
    // The Kind and Unit cells are edited by choosing from a list of names; the delegate writes the
    // chosen value through kValueRole, not the shown name.
    m_priceView->setItemDelegateForColumn(
        PriceListModel::kKind,
        new ChoiceDelegate(PriceListModel::KindNames(), PriceListModel::kValueRole, m_priceView));
    m_priceView->setItemDelegateForColumn(
        PriceListModel::kUnit,
        new ChoiceDelegate(PriceListModel::UnitNames(), PriceListModel::kValueRole, m_priceView));
    prices->addWidget(m_priceView, 1);
    auto* priceButtons = new QHBoxLayout();
    QPushButton* addPrice = button(pricesPage, kAddPrice);
    QPushButton* removePrice = button(pricesPage, kRemovePrice);
    QPushButton* importCsv = button(pricesPage, kImportCsv);
    QPushButton* exportCsv = button(pricesPage, kExportCsv);
    // Add and Remove sit on the left, Import and Export on the right, split by the stretch.
    for (QPushButton* b : {addPrice, removePrice})
        priceButtons->addWidget(b);
    priceButtons->addStretch(1);
    for (QPushButton* b : {importCsv, exportCsv})
        priceButtons->addWidget(b);
    prices->addLayout(priceButtons);
    m_tabs->addTab(pricesPage, CTallywickUiApp::Text(kPricesTabText));

    // Accounts.
    auto* rulesPage = new QWidget(m_tabs);
    auto* rules = new QVBoxLayout(rulesPage);
    QLabel* ruleNote = label(rulesPage, kRuleNote);
    ruleNote->setWordWrap(true);
    rules->addWidget(ruleNote);
    m_rules = new AccountRulesModel(this);
    m_ruleView = MakeTable(rulesPage, m_rules);
    DialogControls::SetId(m_ruleView, kRuleTable);
    m_ruleView->setItemDelegateForColumn(
        AccountRulesModel::kField,
        new ChoiceDelegate(AccountRulesModel::FieldNames(), AccountRulesModel::kValueRole, m_ruleView));
    rules->addWidget(m_ruleView, 1);
    auto* ruleButtons = new QHBoxLayout();
    QPushButton* addRule = button(rulesPage, kAddRule);
    QPushButton* removeRule = button(rulesPage, kRemoveRule);
    QPushButton* up = button(rulesPage, kRuleUp);
    QPushButton* down = button(rulesPage, kRuleDown);
    for (QPushButton* b : {addRule, removeRule, up, down})
        ruleButtons->addWidget(b);
    ruleButtons->addStretch(1);
    rules->addLayout(ruleButtons);
    m_tabs->addTab(rulesPage, CTallywickUiApp::Text(kAccountsTabText));

    // Bottom: the read-only note, Save and Close.
    m_readOnlyNote = label(this, kReadOnlyNote);
    m_readOnlyNote->setWordWrap(true);
    m_readOnlyNote->hide();
    layout->addWidget(m_readOnlyNote);
    auto* bottom = new QHBoxLayout();
    QPushButton* save = button(this, kSave);
    QPushButton* close = button(this, kClose);
    bottom->addStretch(1);
    bottom->addWidget(save);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // ids and texts are parallel arrays, and count is taken from ids, so both must keep the same
    // length and order. For example, kReadOnlyNote is the 13th entry and gets 71313. Add and
    // Remove use the same two captions on both tabs.
    const int ids[] = {kCurrencyLabel, kDecimalsLabel, kPriceNote,    kAddPrice, kRemovePrice,
                       kImportCsv,     kExportCsv,     kRuleNote,     kAddRule,  kRemoveRule,
                       kRuleUp,        kRuleDown,      kReadOnlyNote, kSave,     kClose};
    const int texts[] = {71303, 71304, 71315, 71305, 71306, 71309, 71310, 71314,
                         71305, 71306, 71307, 71308, 71313, 71311, 71312};
    const int count = static_cast<int>(std::size(ids));
    CTallywickUiApp::SetControlTexts(this, ids, texts, count);
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent()) {
        app->SetControlFonts(this, ids, texts, count);
        m_priceView->setFont(app->GetBaseFont());
        m_ruleView->setFont(app->GetBaseFont());
    }
    // Runs after the fonts are set, so a row is the height of the new font plus 8 pixels.
    for (QTableView* view : {m_priceView, m_ruleView})
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);

    // The controls that read-only mode disables. Export and Close are not among them, so the price
    // list can still be exported when it cannot be saved.
    m_editing = {m_currency, m_decimals, addPrice, removePrice, importCsv,
                 addRule,    removeRule, up,       down,        save};

    // The new row goes at the current row, or -1 when nothing is current. The new row's Price cell
    // becomes current and the table takes focus, so typing starts editing at once.
    connect(addPrice, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_priceView->currentIndex();
        const int row = m_prices->AddRow(current.isValid() ? current.row() : -1);
        m_priceView->setCurrentIndex(m_prices->index(row, PriceListModel::kPrice));
        m_priceView->setFocus();
    });
    // Removes the selected rows, or the current row when nothing is selected.
    connect(removePrice, &QPushButton::clicked, this,
            [this] { m_prices->RemoveRows(SelectedRows(m_priceView)); });
    connect(importCsv, &QPushButton::clicked, this, &CPriceListDlg::ImportCsv);
    connect(exportCsv, &QPushButton::clicked, this, &CPriceListDlg::ExportCsv);
    connect(addRule, &QPushButton::clicked, this, [this] {
        const QModelIndex current = m_ruleView->currentIndex();
        const int row = m_rules->AddRow(current.isValid() ? current.row() : -1);
        m_ruleView->setCurrentIndex(m_rules->index(row, AccountRulesModel::kPattern));
        m_ruleView->setFocus();
    });
    connect(removeRule, &QPushButton::clicked, this,
            [this] { m_rules->RemoveRows(SelectedRows(m_ruleView)); });
    // Up moves the current rule by -1 and Down by +1. A negative result from MoveRow leaves the
    // selection as it was. Otherwise the whole moved row is selected, in the same column.
    for (auto [b, step] : {std::pair{up, -1}, std::pair{down, 1}})
        connect(b, &QPushButton::clicked, this, [this, step = step] {
            const QModelIndex current = m_ruleView->currentIndex();
            if (!current.isValid())
                return;
            const int row = m_rules->MoveRow(current.row(), step);
            if (row >= 0)
                m_ruleView->selectionModel()->setCurrentIndex(m_rules->index(row, current.column()),
                                                              QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
        });
    connect(save, &QPushButton::clicked, this, &CPriceListDlg::Save);
    connect(close, &QPushButton::clicked, this, &CPriceListDlg::reject);
    // Edits in either model mark the window modified. textEdited fires only for typing, not for
    // setText in Load, so it needs no guard.
    connect(m_prices, &PriceListModel::Edited, this, &CPriceListDlg::MarkModified);
    connect(m_rules, &AccountRulesModel::Edited, this, &CPriceListDlg::MarkModified);
    connect(m_currency, &QLineEdit::textEdited, this, &CPriceListDlg::MarkModified);
    // valueChanged also fires for the setValue in Load, hence the m_loading guard.
    connect(m_decimals, &QSpinBox::valueChanged, this, [this] {
        if (!m_loading)
            MarkModified();
    });
    resize(760, 480);
}

// Read-only mode covers both models, every control in m_editing and the visible note; Save and
// ImportCsv check m_readOnly as well.
void CPriceListDlg::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_prices->SetReadOnly(readOnly);
    m_rules->SetReadOnly(readOnly);
    for (QWidget* control : m_editing)
        control->setEnabled(!readOnly);
    m_readOnlyNote->setVisible(readOnly);
}

// Both files are always read. Each failure shows its own message, naming the file and the error,
// and either failure makes the window read-only.
void CPriceListDlg::Load()
{
    const std::string folder = app::Installation::GetInstallFolder();
    accounting::PriceList prices;
    accounting::AccountRules rules;
    std::string error;
    bool readable = prices.Load(accounting::PriceList::PathIn(folder), &error);
    if (!readable)
        ShowText(CTallywickUiApp::Text(kCannotReadText)
                     .arg(QString::fromStdString(accounting::PriceList::FileName() + ": " + error)),
                 true);
    if (!rules.Load(accounting::AccountRules::PathIn(folder), &error)) {
        readable = false;
        ShowText(CTallywickUiApp::Text(kCannotReadText)
                     .arg(QString::fromStdString(accounting::AccountRules::FileName() + ": " + error)),
                 true);
    }
    // m_loading is true only while the controls are filled from the files, so the decimals change
    // is not counted as an edit.
    m_loading = true;
    m_currency->setText(QString::fromStdString(prices.currency.code));
    m_decimals->setValue(prices.currency.decimals);
    m_prices->SetEntries(prices.entries);
    m_rules->SetRules(rules.rules);
    m_loading = false;
    // After fitting the contents, each column but the last (which stretches) is widened by 24, to
    // at least 90. A width of 50 becomes 90; a width of 120 becomes 144.
    for (QTableView* view : {m_priceView, m_ruleView}) {
        view->resizeColumnsToContents();
        // Room to type a longer name than the widest one there.
        for (int c = 0; c + 1 < view->model()->columnCount(); ++c)
            view->setColumnWidth(c, std::max(view->columnWidth(c) + 24, 90));
    }
    // What was just loaded counts as unchanged.
    m_modified = false;
    const bool mayChange = MayChangeSettings();
    // A file that cannot be read is not overwritten from here: what it holds would be lost.
    SetReadOnly(!mayChange || !readable);
}

// Open reloads from the files every time, so the tables always show what is stored.
void CPriceListDlg::Open()
{
    Load();
    show();
    raise();
    activateWindow();
    m_priceView->setFocus();
}

// error picks the error style of the box, otherwise the plain one; both have only OK.
void CPriceListDlg::ShowText(const QString& text, bool error)
{
    MessageBox::Show(this, -1, CTallywickUiApp::Text(kTitleText), text,
                     error ? MessageBox::Style::OkError : MessageBox::Style::OkPlain);
}

// With no selection, the current row alone is used. With neither, the list is empty.
QList<int> CPriceListDlg::SelectedRows(QTableView* view) const
{
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty() && view->currentIndex().isValid())
        rows << view->currentIndex().row();
    return rows;
}

// The checks run in order: read-only, currency, price rows, rule rows, rights. A failing table
// switches to its tab and makes the offending cell current. Nothing is written until all the
// checks pass.
bool CPriceListDlg::Save()
{
    if (m_readOnly)
        return false;
    accounting::PriceList prices;
    prices.currency.code = m_currency->text().trimmed().toStdString();
    prices.currency.decimals = m_decimals->value();
    if (!accounting::IsValidCurrency(prices.currency)) {
        m_tabs->setCurrentIndex(0);
        m_currency->setFocus();
        ShowText(CTallywickUiApp::Text(kCurrencyCodeText), true);
        return false;
    }
    QString message;
    // Entries and Rules fill message, row and column when they fail, giving the cell to show.
    int row = 0, column = 0;
    if (!m_prices->Entries(&prices.entries, &message, &row, &column)) {
        m_tabs->setCurrentIndex(0);
        m_priceView->setCurrentIndex(m_prices->index(row, column));
        m_priceView->setFocus();
        ShowText(message, true);
        return false;
    }
    accounting::AccountRules rules;
    if (!m_rules->Rules(&rules.rules, &message, &row, &column)) {
        m_tabs->setCurrentIndex(1);
        m_ruleView->setCurrentIndex(m_rules->index(row, column));
        m_ruleView->setFocus();
        ShowText(message, true);
        return false;
    }
    // Asked again at the moment of saving: the rights may have changed since the window opened.
    const bool mayChange = MayChangeSettings();
    const std::string folder = app::Installation::GetInstallFolder();
    std::string error;
    if (!mayChange) {
        SetReadOnly(true);
        // The same text as the read-only note below the tabs.
        ShowText(CTallywickUiApp::Text(71313), true);
        return false;
    }
    // Prices are written before rules; error holds the message of whichever save failed. m_saved,
    // when set, runs only after both succeed.
    if (!prices.Save(accounting::PriceList::PathIn(folder), &error) ||
        !rules.Save(accounting::AccountRules::PathIn(folder), &error)) {
        ShowText(CTallywickUiApp::Text(kCannotSaveText).arg(QString::fromStdString(error)), true);
        return false;
    }
    m_modified = false;
    if (m_saved)
        m_saved();
    return true;
}

// The file's rows replace every price row. The currency and decimals fields are left as they are.
void CPriceListDlg::ImportCsv()
{
    if (m_readOnly)
        return;
    // The dialog title is the Import button's caption (text 71309) with its "..." removed.
    const QString path = FileDialog::GetOpenFileName(this, CTallywickUiApp::Text(71309).remove("..."),
                                                     QDir::homePath(), "CSV (*.csv *.CSV)");
    if (path.isEmpty())
        return;
    accounting::PriceList imported;
    std::string error;
    if (!imported.ImportCsv(QFile::encodeName(path).toStdString(), &error)) {
        ShowText(CTallywickUiApp::Text(kCannotReadText).arg(QString::fromStdString(error)), true);
        return;
    }
    m_prices->SetEntries(imported.entries);
    m_modified = true;
}

// Exports the rows as they are in the table, unsaved edits included. The rows must pass the same
// check as Save first.
void CPriceListDlg::ExportCsv()
{
    accounting::PriceList prices;
    QString message;
    int row = 0, column = 0;
    if (!m_prices->Entries(&prices.entries, &message, &row, &column)) {
        m_tabs->setCurrentIndex(0);
        m_priceView->setCurrentIndex(m_prices->index(row, column));
        ShowText(message, true);
        return;
    }
    QString path = FileDialog::GetSaveFileName(this, CTallywickUiApp::Text(71310).remove("..."),
                                               QDir::home().filePath("PriceList.csv"), "CSV (*.csv *.CSV)");
    if (path.isEmpty())
        return;
    // A name without a suffix gets ".csv": "prices" becomes "prices.csv", while "prices.txt" is
    // kept as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".csv";
    std::string error;
    if (!prices.ExportCsv(QFile::encodeName(path).toStdString(), &error))
        ShowText(CTallywickUiApp::Text(kCannotWriteText).arg(QString::fromStdString(error)), true);
}

// Asks only when there are changes that could be saved. Cancel keeps the window open with its
// edits. finished(Rejected) is emitted by hand because the window is hidden rather than closed
// through done.
void CPriceListDlg::reject()
{
    if (m_modified && !m_readOnly &&
        MessageBox::Show(this, -1, CTallywickUiApp::Text(kTitleText), CTallywickUiApp::Text(kDiscardText),
                         MessageBox::Style::OkCancelQuestion) != MessageBox::kOk)
        return;
    m_modified = false;
    hide();
    emit finished(Rejected);
}

// The close box is ignored here, and reject decides whether the window hides.
void CPriceListDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}

} // namespace tallywick::ui
