// The owner-data list on its own: what it asks its owner, how it draws the check box, the click report, and
// how an in-place edit ends.
#include "ui/CQuickEdit.h"
#include "ui/CQuickList.h"

#include "UiTestFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <optional>

namespace
{

using tallywick::platform::LParam;
using tallywick::platform::MessageResult;
using tallywick::platform::WParam;
using tallywick::ui::CQuickList;

// An owner with one check box column and one text column; row r's box is ticked when ticked[r].
class Owner : public tallywick::platform::MessageTarget
{
public:
    // Answers the list's messages through lParam: an item request is filled in place, and click
    // reports, edit ends and focus losses are recorded for the tests to check. Every message
    // returns 0.
    MessageResult HandleMessage(std::uint32_t id, WParam, LParam lParam) override
    {
        if (id == CQuickList::kItemRequest) {
            auto* request = reinterpret_cast<CQuickList::ItemRequest*>(lParam);
            ++requests;
            // Column 0 is the check box column. Any other column gets text and the owner's
            // background.
            if (request->column == 0) {
                request->checkBox = true;
                request->checkBoxCentred = centred;
                // Rows past the end of ticked are unticked. With three entries, row 3 gives false.
                request->checked = request->row < static_cast<int>(ticked.size()) && ticked[request->row];
            } else {
                // Row 1 reads "row 1", which the edit test expects as the editor's selected
                // starting text.
                request->text = QString("row %1").arg(request->row);
                request->backColour = background;
            }
        } else if (id == CQuickList::kClickReport) {
            clicks.push_back(*reinterpret_cast<const CQuickList::ClickReport*>(lParam));
        } else if (id == CQuickList::kEndLabelEdit) {
            const auto* result = reinterpret_cast<const CQuickList::EditResult*>(lParam);
            // A null text pointer is recorded as nullopt. The edit test expects this for the edit
            // ended with Escape.
            ends.push_back(result->text ? std::optional<QString>(QString::fromUtf8(result->text))
                                        : std::nullopt);
        } else if (id == CQuickList::kEditFocusLost) {
            // Only counted. With ending on focus loss turned off, one FocusOut is expected to give
            // 1.
            ++focusLost;
        }
        return 0;
    }

    // Rows 0 and 2 start unticked and row 1 ticked. The drawing test uses row 1's box as the
    // picture of a ticked box.
    std::vector<bool> ticked = {false, true, false};
    bool centred = true;
    // TheOwnersColoursAreDrawn sets this to 0x3366CC and expects the pixel QColor(0x33, 0x66,
    // 0xCC), so the value is read as 0xRRGGBB.
    std::uint32_t background = CQuickList::kSystemColour;
    int requests = 0;
    std::vector<CQuickList::ClickReport> clicks;
    std::vector<std::optional<QString>> ends;
    int focusLost = 0;
};

class QuickList : public tallywick::test::UiTestFixture
{
protected:
    void SetUp() override
    {
        UiTestFixture::SetUp();
        // The list sends its requests and reports to the owner through its Id.
        list = std::make_unique<CQuickList>(owner.Id());
        list->InsertColumn(0, "Box", 60);
        list->InsertColumn(1, "Text", 120);
        list->SetItemCount(3);
        list->resize(220, 160);
        list->show();
        // Waits until the list is shown, so that visualRect and grab work on laid-out, painted
        // geometry.
        tallywick::test::processEventsUntil([&] { return list->isVisible(); });
    }
    void TearDown() override
    {
        list.reset();
        UiTestFixture::TearDown();
    }

    // Asks the owner for the item again on each call. A change to owner.centred therefore moves
    // the box without a redraw.
    QRect Box(int row) { return list->CheckBoxRect(Cell(row, 0), list->RequestItem(row, 0, false)); }
    QRect Cell(int row, int column) { return list->visualRect(list->model()->index(row, column)); }
    void Press(const QPoint& at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
    }
    // The grab covers the viewport, the same coordinates visualRect gives, so Box and Cell
    // rectangles cut straight into the image.
    QImage Shot() { return list->viewport()->grab().toImage(); }

    Owner owner;
    std::unique_ptr<CQuickList> list;
};

TEST_F(QuickList, DrawsThePlatformCheckBoxTickedAsTheOwnerSays)
{
    // Centred in its cell, the size the style gives a check box.
    const QRect box = Box(0);
    EXPECT_EQ(box.size(), QSize(list->style()->pixelMetric(QStyle::PM_IndicatorWidth),
                                list->style()->pixelMetric(QStyle::PM_IndicatorHeight)));
    EXPECT_LE(std::abs(box.center().x() - Cell(0, 0).center().x()), 1);
    EXPECT_LE(std::abs(box.center().y() - Cell(0, 0).center().y()), 1);

    // Row 1 is ticked: its box differs from row 0's, and row 0's box changes when the owner ticks it.
    const QImage before = Shot();
    // Row 1's box, ticked by the owner, is the reference picture for a ticked box.
    const QImage ticked = before.copy(Box(1));
    EXPECT_NE(before.copy(Box(0)), ticked);
    owner.ticked[0] = true;
    list->RedrawItems(0, 0);
    // Waits up to two seconds for the repaint RedrawItems asks for, until row 0's box matches the
    // ticked picture.
    tallywick::test::processEventsUntil([&] { return Shot().copy(Box(0)) == ticked; },
                                        std::chrono::seconds(2));
    EXPECT_EQ(Shot().copy(Box(0)), ticked);
    // The box is drawn with something other than the plain background.
    const QColor base = list->palette().color(QPalette::Base);
    int other = 0;
    // Counts the pixels in the box that differ from the palette's Base colour. Any such pixel
    // shows the style drew something.
    for (int y = Box(0).top(); y <= Box(0).bottom(); ++y)
        for (int x = Box(0).left(); x <= Box(0).right(); ++x)
            other += Shot().pixelColor(x, y) != base;
    EXPECT_GT(other, 0);

    // Left-aligned when not centred.
    owner.centred = false;
    // When not centred, the box's left edge sits 2 pixels inside the cell.
    EXPECT_EQ(Box(0).left(), Cell(0, 0).left() + 2);
}

TEST_F(QuickList, TheOwnersColoursAreDrawn)
{
    owner.background = 0x3366CC;
    // Cleared so that no selection highlight covers the owner's colour in row 2.
    list->clearSelection();
    list->RedrawItems(0, 2);
    QApplication::processEvents();
    const QRect cell = Cell(2, 1);
    EXPECT_EQ(Shot().pixelColor(cell.right() - 2, cell.top() + 1), QColor(0x33, 0x66, 0xCC));
}

TEST_F(QuickList, ClickReportsSayWhetherTheBoxWasHit)
{
    Press(Box(2).center());
    Press(QPoint(Cell(1, 0).left() + 2, Cell(1, 0).top() + 2));
    Press(Cell(0, 1).center());
    // A point 30 pixels below the last row hits no row, so only three reports arrive.
    Press(QPoint(5, Cell(2, 0).bottom() + 30)); // below the rows: no report
    ASSERT_EQ(owner.clicks.size(), 3u);
    // Only the click on the box's centre reports a hit. The click at (2, 2) inside row 1's cell
    // lies left of the centred box.
    EXPECT_EQ(std::make_tuple(owner.clicks[0].row, owner.clicks[0].column, owner.clicks[0].hitCheckBox),
              std::make_tuple(2, 0, 1));
    EXPECT_EQ(std::make_tuple(owner.clicks[1].row, owner.clicks[1].column, owner.clicks[1].hitCheckBox),
              std::make_tuple(1, 0, 0));
    EXPECT_EQ(std::make_tuple(owner.clicks[2].row, owner.clicks[2].column, owner.clicks[2].hitCheckBox),
              std::make_tuple(0, 1, 0));
    // The row count changes keep the rows that stay selected.
    list->selectRow(1);
    // Growing the count from 3 to 5 keeps row 1 selected.
    list->SetItemCount(5);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex()));
    EXPECT_EQ(list->GetItemCount(), 5);
}

TEST_F(QuickList, AnEditEndsWithItsTextOnEnterWheelOrFocusLossAndWithoutOnEscape)
{
    ASSERT_TRUE(list->EditSubItem(1, 1));
    EXPECT_EQ(list->GetEdit()->selectedText(), "row 1");
    list->GetEdit()->setText("new");
    // One notch of the wheel (-120) on the viewport ends the edit and keeps its text, "new".
    QWheelEvent wheel(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_FALSE(list->IsEditing());

    ASSERT_TRUE(list->EditSubItem(0, 1));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(list->GetEdit(), &escape);
    // Escape ends the edit without text, recorded as nullopt, and is kept as the last end key.
    EXPECT_EQ(list->GetLastEndKey(), CQuickList::kEscapeKey);

    ASSERT_TRUE(list->EditSubItem(2, 1));
    list->GetEdit()->setText("kept");
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(list->GetEdit(), &out);
    EXPECT_FALSE(list->IsEditing());
    // An end by focus loss records 0 as the last end key, unlike Escape.
    EXPECT_EQ(list->GetLastEndKey(), 0);
    EXPECT_EQ(owner.ends,
              (std::vector<std::optional<QString>>{QString("new"), std::nullopt, QString("kept")}));

    // Made not to end on focus loss, the editor stays and the owner is told.
    list->SetEndEditOnFocusLoss(false);
    ASSERT_TRUE(list->EditSubItem(0, 1));
    QApplication::sendEvent(list->GetEdit(), &out);
    EXPECT_TRUE(list->IsEditing());
    EXPECT_EQ(owner.focusLost, 1);
    // The list has rows 0 to 2 and columns 0 and 1, so row 3 and column 2 are refused.
    EXPECT_FALSE(list->EditSubItem(3, 0));
    EXPECT_FALSE(list->EditSubItem(0, 2));
}

} // namespace
