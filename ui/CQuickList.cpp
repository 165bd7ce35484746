// The owner-data list: requests, click reports and in-place editing.
#include "ui/CQuickList.h"

#include "ui/CQuickEdit.h"
#include "ui/CQuickListDelegate.h"
#include "ui/CQuickListModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

namespace tallywick::ui
{

namespace
{
// Gap in pixels between the cell's left edge and a check box that is not centred, and again
// between such a box and the image after it.
constexpr int kCheckBoxMargin = 2;
}

// Every notice this list gives (item requests, clicks, header menu, edit start and end) goes as a
// message to the owner id through SendToOwner.
CQuickList::CQuickList(std::uint64_t owner, QWidget* parent)
    : QTableView(parent), m_owner(owner), m_model(new CQuickListModel(this))
{
    setModel(m_model);
    setItemDelegate(new CQuickListDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    // Tab leaves the list for the dialog's next control; the arrows move between rows.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fixed row height of the font's height plus 6; GetCountPerPage divides the viewport by this
    // same value.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click record lives on this lambda's stack, so the owner may use its address only while
    // handling the message; the column is -1 when the point lies past the last heading.
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        HeaderClick click;
        click.column = horizontalHeader()->logicalIndexAt(at);
        click.screenPoint = horizontalHeader()->mapToGlobal(at);
        SendToOwner(kHeaderRightClick, reinterpret_cast<std::uintptr_t>(this),
                    reinterpret_cast<std::intptr_t>(&click));
    });
}

CQuickList::~CQuickList()
{
    // Cuts the live editor's signals so that its focus loss while the list is torn down does not
    // call back into a half-destroyed list.
    if (m_edit)
        m_edit->disconnect(this);
}

std::intptr_t CQuickList::SendToOwner(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam)
{
    return platform::SendMessage(m_owner, id, wParam, lParam);
}

void CQuickList::InsertColumn(int column, const QString& heading, int width, Qt::Alignment alignment)
{
    m_model->InsertColumn(column, heading, alignment);
    // The clamp keeps the resized section inside the column count: with 3 columns after the
    // insert, a column of 7 sizes section 2.
    horizontalHeader()->resizeSection(std::clamp(column, 0, GetColumnCount() - 1), width);
}

int CQuickList::GetColumnCount() const
{
    return m_model->columnCount();
}

void CQuickList::SetItemCount(int count)
{
    // An edit on a row that is about to vanish ends first, text kept, so the owner gets its end
    // notice while that row still exists.
    if (m_edit && m_editRow >= count)
        EndEdit(0, true);
    m_model->SetRowCount(count);
}

int CQuickList::GetItemCount() const
{
    return m_model->rowCount();
}

void CQuickList::RedrawItems(int first, int last)
{
    m_model->RowsChanged(first, last);
    viewport()->update();
}

int CQuickList::GetTopIndex() const
{
    // rowAt gives -1 when no row is at the top (an empty list); that is reported as row 0.
    const int row = rowAt(0);
    return row < 0 ? 0 : row;
}

int CQuickList::GetCountPerPage() const
{
    // Both maxima keep the result at least 1: no division by zero, and a viewport shorter than one
    // row still counts one row.
    const int rowHeight = std::max(verticalHeader()->defaultSectionSize(), 1);
    return std::max(viewport()->height() / rowHeight, 1);
}

const CQuickList::ItemRequest& CQuickList::RequestItem(int row, int column, bool forDrawing)
{
    // One request record is reused for every call and reset here, so the returned reference is
    // overwritten by the next RequestItem; callers read it before asking again.
    m_request = ItemRequest();
    m_request.row = row;
    m_request.column = column;
    m_request.forDrawing = forDrawing;
    m_request.selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
    m_request.textFormat =
        Qt::TextSingleLine | Qt::AlignVCenter | static_cast<int>(m_model->ColumnAlignment(column));
    m_request.imageList = &m_images;
    SendToOwner(kItemRequest, reinterpret_cast<std::uintptr_t>(this),
                reinterpret_cast<std::intptr_t>(&m_request));
    return m_request;
}

QRect CQuickList::CheckBoxRect(const QRect& cell, const ItemRequest& request) const
{
    // Without a check box the rect is null: contains() is then false for every point, and the
    // Space handling skips the column by isNull().
    if (!request.checkBox)
        return {};
    const int width = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const int height = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    const int top = cell.top() + (cell.height() - height) / 2;
    // Example: cell left 10, width 40, indicator 13 wide: centred gives 10 + (40 - 13) / 2 = 23,
    // otherwise 10 + 2 = 12.
    const int left =
        request.checkBoxCentred ? cell.left() + (cell.width() - width) / 2 : cell.left() + kCheckBoxMargin;
    return QRect(left, top, width, height);
}

QRect CQuickList::ImageRect(const QRect& cell, const ItemRequest& request) const
{
    // An image index outside the owner's image list yields no image rect, so no click can hit it.
    if (!request.imageList || request.imageIndex < 0 || request.imageIndex >= request.imageList->size())
        return {};
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    int left = cell.left() + kCheckBoxMargin;
    // After a left-placed box the image starts one margin past the box's right edge; with a
    // centred box it stays at the cell's left margin.
    if (request.checkBox && !request.checkBoxCentred)
        left = CheckBoxRect(cell, request).right() + 1 + kCheckBoxMargin;
    return QRect(left, cell.top() + (cell.height() - size) / 2, size, size);
}

void CQuickList::ReportClick(const QModelIndex& index, const QPoint& point)
{
    ClickReport report;
    report.row = index.row();
    report.column = index.column();
    const QRect cell = visualRect(index);
    // The request is taken with forDrawing false, so the owner can tell a hit test from painting;
    // both hit flags are computed before the next request overwrites it.
    const ItemRequest& request = RequestItem(index.row(), index.column(), false);
    report.hitCheckBox = CheckBoxRect(cell, request).contains(point) ? 1 : 0;
    report.hitImage = ImageRect(cell, request).contains(point) ? 1 : 0;
    SendToOwner(kClickReport, reinterpret_cast<std::uintptr_t>(this),
                reinterpret_cast<std::intptr_t>(&report));
}

void CQuickList::mousePressEvent(QMouseEvent* event)
{
    // Any press first ends a running edit, keeping its text, before the table moves the selection.
    if (m_edit)
        EndEdit(0, true);
    QTableView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (index.isValid())
        ReportClick(index, point);
}

void CQuickList::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QTableView::mouseDoubleClickEvent(event);
        return;
    }
    // The second click of a double click on a check box is a click of its own: two quick clicks tick and
    // untick.
    const ItemRequest& request = RequestItem(index.row(), index.column(), false);
    if (CheckBoxRect(visualRect(index), request).contains(point)) {
        ReportClick(index, point);
        return;
    }
    // A double click outside the check box opens the editor; the start notice carries the column
    // in wParam and the row in lParam.
    if (EditSubItem(index.row(), index.column()))
        SendToOwner(kEditStarted, static_cast<std::uintptr_t>(index.column()), index.row());
}

void CQuickList::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    if (event->key() == Qt::Key_Space && current.isValid()) {
        // Space acts as a click on the row's first check box.
        for (int column = 0; column < GetColumnCount(); ++column) {
            const QModelIndex cell = m_model->index(current.row(), column);
            const ItemRequest& request = RequestItem(current.row(), column, false);
            const QRect box = CheckBoxRect(visualRect(cell), request);
            if (!box.isNull()) {
                // The box's centre is used as the click point, so the report comes out with
                // hitCheckBox set to 1.
                ReportClick(cell, box.center());
                event->accept();
                return;
            }
        }
    }
    // Enter on a current row is handed out as a signal and not passed to the table.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && current.isValid()) {
        event->accept();
        emit EnterPressed(current.row());
        return;
    }
    QTableView::keyPressEvent(event);
}

void CQuickList::wheelEvent(QWheelEvent* event)
{
    // The editor sits at a fixed cell rect, so scrolling by wheel or otherwise ends the edit
    // rather than leaving it over the wrong cell.
    if (m_edit)
        EndEdit(0, true);
    QTableView::wheelEvent(event);
}

void CQuickList::scrollContentsBy(int dx, int dy)
{
    if (m_edit)
        EndEdit(0, true);
    QTableView::scrollContentsBy(dx, dy);
}

bool CQuickList::EditSubItem(int row, int column)
{
    // Out-of-range cells open nothing and return false, so no start notice is sent.
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= GetColumnCount())
        return false;
    if (m_edit)
        EndEdit(0, true);
    const QModelIndex index = m_model->index(row, column);
    scrollTo(index);
    // The editor starts with the owner's text for the cell, all selected.
    const QString text = RequestItem(row, column, false).text;
    auto* edit = new CQuickEdit(viewport());
    edit->setFont(font());
    edit->setGeometry(visualRect(index));
    edit->setText(text);
    edit->selectAll();
    m_edit = edit;
    m_editRow = row;
    m_editColumn = column;
    // Enter (13) keeps the text, Escape (27) drops it; both end the edit.
    connect(edit, &CQuickEdit::KeyEnded, this, [this](int key) { EndEdit(key, key == kEnterKey); });
    connect(edit, &CQuickEdit::FocusLost, this, &CQuickList::EditorLostFocus);
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    return true;
}

bool CQuickList::IsEditing() const
{
    return !m_edit.isNull();
}

CQuickEdit* CQuickList::GetEdit() const
{
    return m_edit.data();
}

void CQuickList::EditorLostFocus()
{
    if (!m_edit)
        return;
    // By the flag the list either ends the edit itself, keeping text, or leaves the decision to
    // the owner through kEditFocusLost.
    if (m_endEditOnFocusLoss)
        EndEdit(0, true);
    else
        SendToOwner(kEditFocusLost, reinterpret_cast<std::uintptr_t>(this), 0);
}

void CQuickList::EndEdit(int key, bool keepText)
{
    CQuickEdit* edit = m_edit;
    if (!edit)
        return;
    // Detach first: the owner may open the next edit while it handles the notice, and hiding this editor
    // moves the focus, which must not end anything again.
    m_edit = nullptr;
    edit->disconnect(this);
    // The text is copied as UTF-8 before the editor goes; result.text points into this local
    // array, so it is valid only during the send, and is null when the text is dropped.
    const QByteArray text = edit->text().toUtf8();
    const bool hadFocus = edit->hasFocus();
    edit->hide();
    // deleteLater, because EndEdit can run inside the editor's own KeyEnded emission from its
    // keyPressEvent; deleting it now would destroy the sender mid-call.
    edit->deleteLater();
    // The focus comes back to the list only when the editor held it, so an edit ended by a click
    // elsewhere does not pull the focus back.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    // The ending key stays recorded: 13, 27, or 0 for an end by click, scroll, wheel, focus loss
    // or a shrinking row count.
    m_lastEndKey = key;
    EditResult result;
    result.row = m_editRow;
    result.column = m_editColumn;
    result.text = keepText ? text.constData() : nullptr;
    SendToOwner(kEndLabelEdit, reinterpret_cast<std::uintptr_t>(this),
                reinterpret_cast<std::intptr_t>(&result));
}

} // namespace tallywick::ui
