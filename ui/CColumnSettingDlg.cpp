// The column settings dialog.
#include "ui/CColumnSettingDlg.h"

#include "app/CProfile.h"
#include "platform/messages/MessageTarget.h"
#include "store/JobLogComputedColumns.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"
#include "ui/WindowMessages.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>

#include <algorithm>
#include <array>
#include <cstdio>

namespace tallywick::ui
{

namespace
{
// Settings section shared with the job log viewers, which read the same "Item%02dOrder" keys.
const char* const kSection = "Joblog";
// Each list item carries its column kind identifier under this role, and KindsOf reads it back, so
// the lists' texts never affect what is stored.
constexpr int kIdRole = Qt::UserRole + 1;
// The places of kinds 1 to 18 run from 0 to 18. With 18 kinds in 19 slots, Fill's search for a
// free slot always ends.
constexpr int kSlots = 19;

// Builds the settings key of a kind, such as "Item05Order" for 5 or "Item20Order" for 20.
std::string OrderKey(int id)
{
    char key[32];
    std::snprintf(key, sizeof key, "Item%02dOrder", id);
    return key;
}

// Computed columns take their heading from JobLogComputedColumns, and every other kind takes
// catalogue text 50008 plus its identifier. Items are read-only, so no kind can be renamed in the
// list.
QStandardItem* KindItem(int id)
{
    const bool computed = store::JobLogComputedColumns::IsComputed(id);
    auto* item = new QStandardItem(
        CTallywickUiApp::Text(computed ? store::JobLogComputedColumns::HeadingText(id) : 50008 + id));
    item->setData(id, kIdRole);
    item->setEditable(false);
    return item;
}

// Does nothing when there is no application or no main window target; the dialog then stays open
// and no one is told.
void PostClosed(int button)
{
    const CTallywickUiApp* app = CTallywickUiApp::GetCurrent();
    if (app && app->GetMainWindowTarget())
        platform::PostMessage(app->GetMainWindowTarget(), WindowMessages::kColumnSettingsClosed,
                              static_cast<platform::WParam>(button));
}
} // namespace

// Only builds the controls and their wiring. Their places, fonts and texts come in Create, looked
// up by the identifiers set here.
CColumnSettingDlg::CColumnSettingDlg(QWidget* parent) : CBgColorDialog(parent, kWhite)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* shownLabel = new QLabel(this);
    auto* hiddenLabel = new QLabel(this);
    DialogControls::SetId(shownLabel, kShownLabel);
    DialogControls::SetId(hiddenLabel, kHiddenLabel);
    m_shown = new QStandardItemModel(this);
    m_hidden = new QStandardItemModel(this);
    m_shownList = new QListView(this);
    m_hiddenList = new QListView(this);
    DialogControls::SetId(m_shownList, kShownList);
    DialogControls::SetId(m_hiddenList, kHiddenList);
    m_shownList->setModel(m_shown);
    m_hiddenList->setModel(m_hidden);
    for (QListView* list : {m_shownList, m_hiddenList}) {
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Every selection change in either list runs UpdateButtons again, so Add, Remove, Up and
        // Down follow the selection.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &CColumnSettingDlg::UpdateButtons);
    }
    shownLabel->setBuddy(m_shownList);
    hiddenLabel->setBuddy(m_hiddenList);
    const auto button = [this](int id) {
        auto* made = new QPushButton(this);
        DialogControls::SetId(made, id);
        // No button becomes default by having focus. With OK made default below, Enter always
        // means OK.
        made->setAutoDefault(false);
        return made;
    };
    m_add = button(kAddButton);
    m_remove = button(kRemoveButton);
    m_up = button(kUpButton);
    m_down = button(kDownButton);
    m_ok = button(kOkButton);
    auto* cancel = button(kCancelButton);
    m_ok->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, [this] { MoveSelected(m_hiddenList, m_hidden, m_shown); });
    connect(m_remove, &QPushButton::clicked, this, [this] { MoveSelected(m_shownList, m_shown, m_hidden); });
    connect(m_up, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
    connect(m_ok, &QPushButton::clicked, this, &CColumnSettingDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CColumnSettingDlg::reject);
    // Tab walks the dialog as it reads: the shown list, add and remove, the hidden list, up and down, OK,
    // Cancel.
    setTabOrder(m_shownList, m_add);
    setTabOrder(m_add, m_remove);
    setTabOrder(m_remove, m_hiddenList);
    setTabOrder(m_hiddenList, m_up);
    setTabOrder(m_up, m_down);
    setTabOrder(m_down, m_ok);
    setTabOrder(m_ok, cancel);
}

bool CColumnSettingDlg::Create()
{
    setWindowTitle(CTallywickUiApp::Text(50000));
    setFixedSize(500, 400);
    // The four tables are parallel: entry i of rects, texts and labels belongs to ids[i], and the
    // count 10 passed below must match their length.
    static const int ids[] = {kShownLabel,   kHiddenLabel, kShownList,  kHiddenList, kAddButton,
                              kRemoveButton, kUpButton,    kDownButton, kOkButton,   kCancelButton};
    static const ControlRect rects[] = {{12, 11, 149, 26},   {299, 11, 436, 26},   {12, 39, 196, 299},
                                        {299, 39, 483, 299}, {212, 101, 284, 125}, {212, 149, 284, 173},
                                        {12, 312, 93, 336},  {114, 312, 195, 336}, {292, 334, 380, 355},
                                        {396, 334, 484, 355}};
    static const int texts[] = {50007, 50008, 0, 0, 50001, 50002, 50003, 50004, 50005, 50006};
    static const int labels[] = {50007, 50008, -1, -1, 50001, 50002, 50003, 50004, 50005, 50006};
    CTallywickUiApp::MoveControls(this, ids, rects, 10);
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        app->SetControlFonts(this, ids, texts, 10);
    CTallywickUiApp::SetControlTexts(this, ids, labels, 10);
    Fill();
    // Centres the dialog on its own screen, falling back to the primary screen while it has none.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    activateWindow();
    m_shownList->setFocus();
    return true;
}

// Rebuilds both lists from the stored places, so it may run again, and it ends with the buttons
// matching the new lists.
void CColumnSettingDlg::Fill()
{
    m_shown->clear();
    m_hidden->clear();
    app::CProfile profile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    std::array<int, kSlots> occupied{};
    for (int id = 1; id <= kKinds; ++id) {
        // A kind with no stored place takes its default, its identifier minus one. A place of 19
        // or more falls back to the same default.
        int place = profile.ReadInt(kSection, OrderKey(id), id - 1);
        if (place >= kSlots)
            place = id - 1;
        if (place < 0) {
            m_hidden->appendRow(KindItem(id));
            continue;
        }
        // A taken slot passes the kind on to the next free one, wrapping at the end. If kinds 1
        // and 5 both store 4, kind 1 takes slot 4 and kind 5 slot 5, and kind 6, with default 5,
        // moves on to 6.
        while (occupied[static_cast<size_t>(place)] != 0)
            place = (place + 1) % kSlots;
        occupied[static_cast<size_t>(place)] = id;
    }
    // Slot order is shown order; empty slots leave no gap.
    for (int id : occupied)
        if (id != 0)
            m_shown->appendRow(KindItem(id));
    // The account and cost columns: hidden unless a place among the shown kinds is stored for them.
    std::vector<std::pair<int, int>> computed;
    for (int id : store::JobLogComputedColumns::kIds) {
        // Computed columns default to -1, hidden, unlike the base kinds.
        const int place = profile.ReadInt(kSection, OrderKey(id), -1);
        if (place < 0)
            m_hidden->appendRow(KindItem(id));
        else
            computed.emplace_back(place, id);
    }
    std::stable_sort(computed.begin(), computed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Two columns with one place keep their identifiers' order, as the viewers place them.
    int last = -1;
    for (const auto& [place, id] : computed) {
        // A place past the list's end appends. A place at or before the previous insertion goes
        // right after it, so two columns stored at 3 land at rows 3 and 4.
        int at = std::min(place, m_shown->rowCount());
        if (at <= last)
            at = last + 1;
        m_shown->insertRow(at, KindItem(id));
        last = at;
    }
    UpdateButtons();
}

std::vector<int> CColumnSettingDlg::KindsOf(const QStandardItemModel* model)
{
    std::vector<int> kinds;
    for (int row = 0; row < model->rowCount(); ++row)
        kinds.push_back(model->item(row)->data(kIdRole).toInt());
    return kinds;
}

std::vector<int> CColumnSettingDlg::ShownKinds() const
{
    return KindsOf(m_shown);
}

std::vector<int> CColumnSettingDlg::HiddenKinds() const
{
    return KindsOf(m_hidden);
}

// Enables each button from the current selections and row counts; every change to either list or
// its selection ends here.
void CColumnSettingDlg::UpdateButtons()
{
    const QModelIndexList shown = m_shownList->selectionModel()->selectedRows();
    const int hiddenSelected = static_cast<int>(m_hiddenList->selectionModel()->selectedRows().size());
    const int shownSelected = static_cast<int>(shown.size());
    const int shownCount = m_shown->rowCount();
    m_add->setEnabled(hiddenSelected > 0);
    // One column always stays shown.
    m_remove->setEnabled(shownSelected > 0 && shownSelected < shownCount);
    // Up and Down need exactly one selected row that is not already at the edge it moves toward:
    // row 0 disables Up, the last row disables Down.
    m_up->setEnabled(shownSelected == 1 && shown.first().row() > 0);
    m_down->setEnabled(shownSelected == 1 && shown.first().row() < shownCount - 1);
    m_ok->setEnabled(shownCount > 0);
}

void CColumnSettingDlg::MoveSelected(QListView* from, QStandardItemModel* fromModel,
                                     QStandardItemModel* toModel)
{
    QList<int> rows;
    for (const QModelIndex& index : from->selectionModel()->selectedRows())
        rows << index.row();
    // Sorted ascending so that each takeRow, which shifts later rows up by one, is corrected by
    // the count already taken: selected rows 2 and 5 are taken as 2 and then 4.
    std::sort(rows.begin(), rows.end());
    // The current row before the move. Afterwards the same row, held to the new last row, becomes
    // current and selected, so repeated clicks walk down the list.
    const int caret = from->currentIndex().isValid() ? from->currentIndex().row() : 0;
    int removed = 0;
    for (int row : rows) {
        const QList<QStandardItem*> taken = fromModel->takeRow(row - removed);
        ++removed;
        // Only the first item is moved, the models having one column.
        if (!taken.isEmpty())
            toModel->appendRow(taken.first());
    }
    from->selectionModel()->clearSelection();
    if (fromModel->rowCount() > 0) {
        const QModelIndex next = fromModel->index(std::min(caret, fromModel->rowCount() - 1), 0);
        from->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    }
    UpdateButtons();
}

// Works only on a single selection in the shown list, one row at a time. The moved row stays
// selected so the button can be pressed again.
void CColumnSettingDlg::MoveCurrent(int step)
{
    const QModelIndexList selected = m_shownList->selectionModel()->selectedRows();
    if (selected.size() != 1)
        return;
    const int row = selected.first().row();
    const int to = row + step;
    if (to < 0 || to >= m_shown->rowCount())
        return;
    const QList<QStandardItem*> taken = m_shown->takeRow(row);
    m_shown->insertRow(to, taken);
    m_shownList->selectionModel()->setCurrentIndex(m_shown->index(to, 0),
                                                   QItemSelectionModel::ClearAndSelect);
    UpdateButtons();
}

void CColumnSettingDlg::accept()
{
    // The same rule that disables OK in UpdateButtons, kept for a call that does not come through
    // the button.
    if (m_shown->rowCount() == 0)
        return;
    // A kind in neither list is written as 0. The kinds 1 to 18 count their places among themselves, as they
    // always have; the computed columns theirs among every shown kind.
    std::array<int, kSlots + 1> order{};
    std::array<int, 3> computedOrder{-1, -1, -1};
    const std::vector<int> shown = ShownKinds();
    int basePlace = 0;
    // Example, with every other kind hidden: shown [3, 20, 1] writes 3 as 0 and 1 as 1, and 20 as
    // row 1, which Fill inserts back between them.
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] >= 1 && shown[i] <= kSlots)
            order[static_cast<size_t>(shown[i])] = basePlace++;
        for (size_t k = 0; k < std::size(store::JobLogComputedColumns::kIds); ++k)
            if (shown[i] == store::JobLogComputedColumns::kIds[k])
                computedOrder[k] = static_cast<int>(i);
    }
    // Hidden base kinds are written as -1, which Fill reads as hidden.
    for (int id : HiddenKinds())
        if (id >= 1 && id <= kSlots)
            order[static_cast<size_t>(id)] = -1;
    app::CProfile profile(app::CProfile::Root::CurrentUser, app::CProfile::kProgramKey);
    for (int id = 1; id <= kKinds; ++id)
        profile.WriteInt(kSection, OrderKey(id), order[static_cast<size_t>(id)]);
    for (size_t k = 0; k < std::size(store::JobLogComputedColumns::kIds); ++k)
        profile.WriteInt(kSection, OrderKey(store::JobLogComputedColumns::kIds[k]), computedOrder[k]);
    // The dialog is neither hidden nor closed here; it stays until the main window destroys it.
    PostClosed(1);
}

void CColumnSettingDlg::reject()
{
    // The base reject is not called, so Cancel and Escape leave the dialog open until the main
    // window acts.
    PostClosed(2);
}

void CColumnSettingDlg::closeEvent(QCloseEvent* event)
{
    // The close box only reports Cancel; ignoring the event keeps the window for the main window
    // to destroy.
    event->ignore();
    reject();
}

} // namespace tallywick::ui
