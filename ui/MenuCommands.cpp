// Menu entries found, relabelled and grayed by command number.
#include "ui/MenuCommands.h"

#include "app/TextCatalogue.h"

#include <QAction>
#include <QMenu>

namespace tallywick::ui
{

QAction* MenuCommands::Add(QMenu* menu, int command, const QString& text)
{
    QAction* action = menu->addAction(text);
    // The command number is stored in the action's data, where CommandOf reads it back.
    action->setData(command);
    return action;
}

QAction* MenuCommands::Find(const QMenu* menu, int command)
{
    if (!menu)
        return nullptr;
    const QList<QAction*> actions = menu->actions();
    // The search is depth-first: each entry is checked before its submenu, so the first match in
    // menu order wins. For a plain entry, menu() is null and the recursive Find returns nullptr at
    // once.
    for (QAction* action : actions) {
        if (CommandOf(action) == command)
            return action;
        if (QAction* inner = Find(action->menu(), command))
            return inner;
    }
    return nullptr;
}

int MenuCommands::CommandOf(const QAction* action)
{
    if (!action || action->isSeparator())
        return 0;
    bool ok = false;
    // Data that does not convert to an int gives 0, which is the same value separators report.
    const int command = action->data().toInt(&ok);
    return ok ? command : 0;
}

void MenuCommands::SetTexts(QMenu* menu, const int* commands, const int* numbers, int count)
{
    for (int i = 0; i < count; ++i)
        if (QAction* action = Find(menu, commands[i]); action && numbers[i] != -1)
            action->setText(QString::fromStdString(app::TextCatalogue::GetText(numbers[i])));
}

void MenuCommands::Enable(QMenu* menu, int command, bool enabled)
{
    if (QAction* action = Find(menu, command))
        action->setEnabled(enabled);
}

} // namespace tallywick::ui
