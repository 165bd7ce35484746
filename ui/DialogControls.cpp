// Finding controls by identifier, and setting the text of any kind of control.
#include "ui/DialogControls.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace tallywick::ui
{

void DialogControls::SetId(QWidget* control, int id)
{
    if (!control)
        return;
    // Example: id 1179 on an unnamed label gives it the object name "ctl1179"; an existing name is
    // kept.
    control->setProperty(kIdProperty, id);
    if (control->objectName().isEmpty())
        control->setObjectName(QStringLiteral("ctl%1").arg(id));
}

int DialogControls::GetId(const QWidget* control)
{
    if (!control)
        return -1;
    const QVariant id = control->property(kIdProperty);
    // A control never given an id reads as -1, so Find(dialog, -1) returns the first descendant
    // that has none.
    return id.isValid() ? id.toInt() : -1;
}

QWidget* DialogControls::Find(const QWidget* dialog, int id)
{
    if (!dialog)
        return nullptr;
    // findChildren searches every level below dialog, not only its direct children.
    const QList<QWidget*> children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children)
        if (GetId(child) == id)
            return child;
    return nullptr;
}

void DialogControls::SetText(QWidget* control, const QString& text)
{
    // The kinds are checked in this order, and each match sets that kind's own text; both edit
    // kinds take the text as plain text, so markup is shown as written.
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(control))
        rich->setPlainText(text);
    else if (control)
        control->setWindowTitle(text);
}

QString DialogControls::GetText(const QWidget* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (auto* line = qobject_cast<const QLineEdit*>(control))
        return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(control))
        return rich->toPlainText();
    // A null control gives an empty text.
    return control ? control->windowTitle() : QString();
}

void DialogControls::SetOwner(QWidget* window, QWidget* owner)
{
    if (!window || !owner)
        return;
    // winId creates the native windows, so both windowHandle calls return handles that the
    // transient parent can be set on.
    window->winId();
    owner->window()->winId();
    // The transient parent is the owner's top-level window, even when owner is a control inside
    // it.
    if (window->windowHandle() && owner->window()->windowHandle())
        window->windowHandle()->setTransientParent(owner->window()->windowHandle());
}

bool DialogControls::IsOwnedBy(const QWidget* window, const QWidget* owner)
{
    if (!owner)
        return false;
    // The walk starts at window's parent, so a window never counts as owned by itself.
    for (const QWidget* up = window ? window->parentWidget() : nullptr; up; up = up->parentWidget())
        if (up == owner)
            return true;
    return false;
}

} // namespace tallywick::ui
