// A report list that holds no row data: it knows only how many rows there are, asks its owner for every
// cell it draws, measures or hit-tests (an item request), draws the cells itself (text, check box, image,
// progress bar, colours), reports clicks to its owner and edits a cell in place with CQuickEdit.
//
// The owner is a window-message target on the same thread; the list sends it the messages below, with
// wParam = the list (a CQuickList*) unless said otherwise. The owner answers an item request by filling the
// fields it wants; everything else keeps its default.
#pragma once

#include "platform/messages/MessageTarget.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <cstdint>

namespace tallywick::ui
{

class CQuickEdit;
class CQuickListModel;

class CQuickList : public QTableView
{
    Q_OBJECT
public:
    // ---- Messages sent to the owner ----
    // lParam = ItemRequest*: before a cell is drawn, measured or hit-tested.
    static constexpr std::uint32_t kItemRequest = 3003;
    // lParam = ClickReport*: after a left click on a row (also Space on the current row, as a click on the
    // row's first check box).
    static constexpr std::uint32_t kClickReport = 3005;
    // lParam = HeaderClick*: after a right click on the header.
    static constexpr std::uint32_t kHeaderRightClick = 3006;
    // The in-place editor lost the focus while it was not made to end on focus loss.
    static constexpr std::uint32_t kEditFocusLost = 3007;
    // wParam = column, lParam = row: a double click outside a check box opened the editor.
    static constexpr std::uint32_t kEditStarted = 3008;
    // lParam = EditResult*: an in-place edit ended (the list's end-of-label-edit notice).
    static constexpr std::uint32_t kEndLabelEdit = 3009;

    // A colour field with this value means the system (palette) colour.
    static constexpr std::uint32_t kSystemColour = 0xFF000000;
    // The keys that end an edit, as GetLastEndKey reports them (0: the edit ended another way).
    static constexpr int kEnterKey = 13;
    static constexpr int kEscapeKey = 27;

    // What the list asks of its owner for one cell. Reset to these defaults before every request.
    struct ItemRequest {
        QString text;
        QString tooltip;
        int row = 0;
        int column = 0;
        bool selected = false;
        bool hot = false;        // the row under the mouse
        bool forDrawing = false; // true when the cell is about to be drawn, false for measuring and hit tests
        int textFormat = 0; // Qt alignment and text flags: single line, vertically centred, column alignment
        Qt::TextElideMode elide = Qt::ElideRight;
        int imageIndex = -1;
        const QList<QIcon>* imageList = nullptr; // the list's small image list
        bool checkBox = false;
        bool checkBoxCentred = false;
        bool checked = false;
        int progressMaximum = -1; // no progress bar while below 1
        int progressValue = 0;
        std::uint32_t progressColour = kSystemColour;
        std::uint32_t progressBackColour = kSystemColour;
        std::uint32_t textColour = kSystemColour;
        std::uint32_t backColour = kSystemColour;
        std::uint32_t hotTextColour = kSystemColour;
        std::uint32_t selectedTextColour = kSystemColour;
        std::uint32_t selectedBackColour = kSystemColour;        // the list has the focus
        std::uint32_t selectedBackNoFocusColour = kSystemColour; // the list has not
    };

    // Where a left click landed.
    struct ClickReport {
        std::int32_t row = -1;
        std::int32_t column = -1;
        std::uint8_t hitImage = 0;
        std::uint8_t hitCheckBox = 0;
    };

    struct HeaderClick {
        int column = -1;
        QPoint screenPoint;
    };

    // How an in-place edit ended: text is nullptr when it was cancelled (Escape).
    struct EditResult {
        int row = -1;
        int column = -1;
        const char* text = nullptr;
    };

    // owner: the message target that answers the item requests and receives the reports.
    explicit CQuickList(std::uint64_t owner, QWidget* parent = nullptr);
    ~CQuickList() override;

    // Columns, in order.
    void InsertColumn(int column, const QString& heading, int width, Qt::Alignment alignment = Qt::AlignLeft);
    int GetColumnCount() const;
    // The virtual row count. Rows that stay keep their selection.
    void SetItemCount(int count);
    int GetItemCount() const;
    void DeleteAllItems() { SetItemCount(0); }
    // Redraws rows first..last (clamped to the rows there are).
    void RedrawItems(int first, int last);
    // The first visible row and how many rows fit in the view.
    int GetTopIndex() const;
    int GetCountPerPage() const;

    // The small image list that item requests offer.
    void SetImageList(const QList<QIcon>& images) { m_images = images; }
    // Whether the editor ends the edit (keeping its text) when it loses the focus; on by default. Off, the
    // owner is told with kEditFocusLost instead.
    void SetEndEditOnFocusLoss(bool end) { m_endEditOnFocusLoss = end; }

    // Opens the in-place editor over (row, column) with the cell's text selected. False when the cell does
    // not exist. An open edit ends first, keeping its text.
    bool EditSubItem(int row, int column);
    bool IsEditing() const;
    CQuickEdit* GetEdit() const;
    // The key that ended the last edit (kEnterKey, kEscapeKey, or 0).
    int GetLastEndKey() const { return m_lastEndKey; }

    // Asks the owner for a cell (the request is reset first) and returns the filled request.
    const ItemRequest& RequestItem(int row, int column, bool forDrawing);
    // Where a cell's check box and image are drawn, from the cell's rectangle and its request; empty when the
    // cell has none.
    QRect CheckBoxRect(const QRect& cell, const ItemRequest& request) const;
    QRect ImageRect(const QRect& cell, const ItemRequest& request) const;

signals:
    // Enter or Return on the current row.
    void EnterPressed(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void ReportClick(const QModelIndex& index, const QPoint& point);
    void EndEdit(int key, bool keepText);
    void EditorLostFocus();
    std::intptr_t SendToOwner(std::uint32_t id, std::uintptr_t wParam, std::intptr_t lParam);

    std::uint64_t m_owner;
    CQuickListModel* m_model;
    ItemRequest m_request;
    QList<QIcon> m_images;
    QPointer<CQuickEdit> m_edit;
    int m_editRow = -1;
    int m_editColumn = -1;
    int m_lastEndKey = 0;
    bool m_endEditOnFocusLoss = true;
};

} // namespace tallywick::ui
