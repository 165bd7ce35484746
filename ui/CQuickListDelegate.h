// Draws one cell of a CQuickList from the owner's answer to the item request: background, check box (the
// platform style's own check box), image, progress bar and text, in the request's colours.
#pragma once

#include <QStyledItemDelegate>

namespace tallywick::ui
{

class CQuickList;

class CQuickListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CQuickListDelegate(CQuickList* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The list edits with its own editor, never through the delegate.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override
    {
        return false;
    }

private:
    CQuickList* m_list;
};

} // namespace tallywick::ui
