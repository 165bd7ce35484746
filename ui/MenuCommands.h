// Menu entries by command number: each action carries its command in its data, so a menu is relabelled from
// the catalogue, grayed and answered by number, the way the windows' command tables name their entries.
#pragma once

#include <QString>

class QAction;
class QMenu;

namespace tallywick::ui
{

class MenuCommands
{
public:
    // Appends an entry for command to menu (its text set later, usually from the catalogue).
    static QAction* Add(QMenu* menu, int command, const QString& text = QString());
    // The entry of command anywhere in menu or its submenus, or nullptr.
    static QAction* Find(const QMenu* menu, int command);
    // The command of an entry: its data, or 0 for a separator or an entry without one.
    static int CommandOf(const QAction* action);
    // Sets the text of every listed command that the menu has to its catalogue text; -1 leaves an entry as
    // it is.
    static void SetTexts(QMenu* menu, const int* commands, const int* numbers, int count);
    // Grays (enabled false) or enables the entry of command when the menu has it.
    static void Enable(QMenu* menu, int command, bool enabled);
};

} // namespace tallywick::ui
