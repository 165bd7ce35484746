// The in-place editor: Enter keeps the text, Escape drops it; both end the edit.
#include "ui/CQuickEdit.h"

#include <QKeyEvent>

namespace tallywick::ui
{

CQuickEdit::CQuickEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(true);
}

void CQuickEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        emit KeyEnded(13);
        return;
    case Qt::Key_Escape:
        event->accept();
        emit KeyEnded(27);
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void CQuickEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu of the field itself takes the focus for a moment; that does not end the edit.
    if (event->reason() != Qt::PopupFocusReason)
        emit FocusLost();
}

} // namespace tallywick::ui
