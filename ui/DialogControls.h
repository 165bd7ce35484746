// Control identifiers on Qt widgets. Dialogs are built in code; each control carries the number that the
// dialog's layout tables use, so the window operations (texts, fonts, moves) and the tests find it by number.
#pragma once

#include <QString>

class QWidget;

namespace tallywick::ui
{

class DialogControls
{
public:
    // The dynamic property that holds a control's identifier.
    static constexpr const char* kIdProperty = "tallywickControlId";

    // Gives control the identifier id; a control without an object name is also named "ctl<id>", which
    // helps when looking at a window tree.
    static void SetId(QWidget* control, int id);
    // The control's identifier, or -1 when it has none.
    static int GetId(const QWidget* control);
    // The first descendant of dialog (depth first, in creation order) that carries id, or nullptr.
    static QWidget* Find(const QWidget* dialog, int id);
    template <class Widget> static Widget* Find(const QWidget* dialog, int id)
    {
        return qobject_cast<Widget*>(Find(dialog, id));
    }

    // Sets the text a control shows, the way its kind shows one: a label's or button's text, a group box's
    // title, an edit field's contents; for any other widget its window title.
    static void SetText(QWidget* control, const QString& text);
    // The text SetText would replace.
    static QString GetText(const QWidget* control);

    // Keeps window above owner's window without making it a child: a disabled owner does not disable it, as
    // a Qt child window would be. Either may be null (nothing is done).
    static void SetOwner(QWidget* window, QWidget* owner);
    // True when owner is window's parent, or its parent's parent and so on, across windows (a box or a file
    // dialog made over a window is a window of its own). False when either is null.
    static bool IsOwnedBy(const QWidget* window, const QWidget* owner);
};

} // namespace tallywick::ui
