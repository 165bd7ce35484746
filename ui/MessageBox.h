// The catalogue message box on Qt, behind a thin wrapper that tests answer in advance: every box of the
// program opens here, so windows are driven headless without timers.
#pragma once

#include "app/MessageBoxes.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace tallywick::ui
{

class MessageBox
{
public:
    // The buttons, numbered as the program's callers compare them.
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;

    using Style = app::MessageBoxes::MessageStyle;

    // What a box showed (or would have shown, when it was answered in advance).
    struct Record {
        int number = 0; // catalogue number; -1 for a fixed text
        QString title;
        QString text;
        Style style = Style::OkPlain;
    };

    // Shows a modal box owned by owner (may be null): the title, the text, OK alone or OK and Cancel, and
    // the question, error or no icon by style. Returns kOk or kCancel; closing the box or Escape gives
    // kCancel where there is a Cancel button, else kOk. Returns at once with the next prepared answer when
    // one is queued (or the default answer when set), without showing anything.
    static int Show(QWidget* owner, int number, const QString& title, const QString& text, Style style);

    // ---- Seams for tests ----
    // Queues the answer for the next box; each box takes one.
    static void SetNextAnswer(int button);
    // Answers every box that finds no queued answer; std::nullopt shows real boxes again.
    static void SetDefaultAnswer(std::optional<int> button);
    // The boxes shown or answered since the last call, oldest first; the list is emptied.
    static std::vector<Record> TakeShown();
    // Called with each box's record just before it is shown or answered: a test acts at the moment a box
    // comes up (for example while a real box is open, through a timer it starts here).
    static void SetShowHook(std::function<void(const Record&)> hook);
    // Drops queued answers, the default answer, the hook and the record list.
    static void ResetSeams();

    // Closes every box that is open now as if button had been pressed; their Show calls return it once the
    // event loop gets back to them. Used when the program must end while a box waits for the user.
    static void CloseOpenBoxes(int button);
    // The number of boxes open now.
    static int OpenBoxCount();

    // The program is ending: every open box closes as Escape would close it (Cancel where there is one, else
    // OK) and every box asked for from now on gets that answer at once, unshown, so that no box holds the
    // end up waiting for a user who has logged off. False again lets boxes show.
    static void SetEnding(bool ending);
    static bool IsEnding();
    // Closes the open boxes owned by owner or by one of its children, as Escape would.
    static void DismissBoxesOf(const QWidget* owner);
    // True while a box owned by owner or one of its children has not returned yet (closed or not): the
    // owner is then inside the box's event loop.
    static bool HasBoxOf(const QWidget* owner);
};

} // namespace tallywick::ui
