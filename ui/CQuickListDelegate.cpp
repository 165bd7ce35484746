// Cell drawing of the owner-data list.
#include "ui/CQuickListDelegate.h"

#include "ui/CQuickList.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionProgressBar>

#include <algorithm>

namespace tallywick::ui
{

namespace
{

// Gap in pixels kept between the cell's edges and its text, and between a check box or image and
// the text after it.
constexpr int kTextMargin = 4;

// A request colour, or the palette's when it asks for the system colour.
QColor Pick(std::uint32_t colour, const QColor& system)
{
    // Only the exact value kSystemColour selects the palette colour; anything else uses its low 24
    // bits as red, green and blue and drops the top byte. For example, 0x00336699 gives red 0x33,
    // green 0x66 and blue 0x99.
    return colour == CQuickList::kSystemColour ? system : QColor::fromRgb(colour & 0xFFFFFF);
}

} // namespace

// The list is the Qt parent, so the list owns the delegate.
CQuickListDelegate::CQuickListDelegate(CQuickList* list) : QStyledItemDelegate(list), m_list(list) {}

void CQuickListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool hot = option.state & QStyle::State_MouseOver;
    // The request is the list's single record: copy what is needed before anything can ask again.
    CQuickList::ItemRequest request = m_list->RequestItem(index.row(), index.column(), true);
    // What the view's option state says about selection and hover overrides whatever the owner
    // left in these two fields.
    request.selected = selected;
    request.hot = hot;
    const QPalette& palette = option.palette;
    const bool focus = m_list->hasFocus();
    const QRect cell = option.rect;

    painter->save();
    // These are the unselected colours; selection replaces both of them below.
    QColor back = Pick(request.backColour, palette.color(QPalette::Base));
    QColor text = Pick(request.textColour, palette.color(QPalette::Text));
    if (selected) {
        const QPalette::ColorGroup group = focus ? QPalette::Active : QPalette::Inactive;
        // A selected row in an unfocused list uses selectedBackNoFocusColour, falling back to the
        // inactive Highlight; with the focus it uses selectedBackColour and the active group.
        back = Pick(focus ? request.selectedBackColour : request.selectedBackNoFocusColour,
                    palette.color(group, QPalette::Highlight));
        text = Pick(request.selectedTextColour, palette.color(group, QPalette::HighlightedText));
    } else if (hot && request.hotTextColour != CQuickList::kSystemColour) {
        // The hot colour applies only when the owner set one; otherwise hovering leaves the text
        // colour as it was.
        text = Pick(request.hotTextColour, text);
    }
    // The background is filled first, so the box, image, bar and text are drawn over it.
    painter->fillRect(cell, back);

    QStyle* style = m_list->style();
    // The text area starts inset by the margin on both sides: a 100-pixel cell leaves 92 pixels.
    QRect textRect = cell.adjusted(kTextMargin, 0, -kTextMargin, 0);
    if (request.checkBox) {
        QStyleOptionButton box;
        box.initFrom(m_list);
        // The list computes the box rectangle, so the drawn box matches what the list uses for the
        // same cell.
        box.rect = m_list->CheckBoxRect(cell, request);
        // The focus flag is cleared so the style draws no focus frame on the box itself.
        box.state = (box.state & ~QStyle::State_HasFocus) | QStyle::State_Enabled |
                    (request.checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_list);
        // A centred box leaves the text area as it was; otherwise the text starts 4 pixels right
        // of the box.
        if (!request.checkBoxCentred)
            textRect.setLeft(box.rect.right() + kTextMargin);
    }
    const QRect image = m_list->ImageRect(cell, request);
    // The image list and index are touched only when ImageRect gave a non-empty rectangle.
    if (!image.isEmpty()) {
        request.imageList->at(request.imageIndex).paint(painter, image);
        textRect.setLeft(image.right() + kTextMargin);
    }
    // The bar fills the text area, inset 2 pixels at top and bottom, and is drawn before the text
    // so the text sits on it. A value of 150 against a maximum of 100 is clamped to a full bar.
    if (request.progressMaximum > 0) {
        QStyleOptionProgressBar bar;
        bar.initFrom(m_list);
        bar.rect = textRect.adjusted(0, 2, 0, -2);
        bar.minimum = 0;
        bar.maximum = request.progressMaximum;
        bar.progress = std::clamp(request.progressValue, 0, request.progressMaximum);
        bar.textVisible = false;
        bar.palette.setColor(QPalette::Highlight,
                             Pick(request.progressColour, palette.color(QPalette::Highlight)));
        bar.palette.setColor(QPalette::Base, Pick(request.progressBackColour, palette.color(QPalette::Base)));
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, m_list);
    }
    // Nothing is drawn when the check box or image pushed the text area's left edge past its right
    // edge.
    if (!request.text.isEmpty() && textRect.width() > 0) {
        painter->setPen(text);
        painter->setFont(option.font);
        const QString shown = option.fontMetrics.elidedText(request.text, request.elide, textRect.width());
        painter->drawText(textRect, request.textFormat, shown);
    }
    // The frame is drawn only in the column-0 cell and only while the list has the focus, inset
    // one pixel, over the colour just filled.
    if ((option.state & QStyle::State_HasFocus) && index.column() == 0 && focus) {
        // The focus frame spans the row, as the current row is what Space and Enter act on.
        QStyleOptionFocusRect frame;
        frame.initFrom(m_list);
        frame.rect = cell.adjusted(1, 1, -1, -1);
        frame.backgroundColor = back;
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, m_list);
    }
    // Undoes the pen and font changes so the next cell starts clean.
    painter->restore();
}

} // namespace tallywick::ui
