// The message box wrapper: prepared answers for tests, real QMessageBox otherwise, and the list of open
// boxes that a shutdown can close.
#include "ui/MessageBox.h"

#include "ui/DialogControls.h"

#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <deque>

namespace tallywick::ui
{

namespace
{

// Touched on the user-interface thread only, as every box is.
struct Seams {
    // These are the answers queued by SetNextAnswer; Show takes them from the front, one per box.
    std::deque<int> next;
    // The default answer is used only once no queued answer is left.
    std::optional<int> fallback;
    // Every call to Show is recorded here, including boxes that were answered in advance.
    std::vector<MessageBox::Record> shown;
    std::function<void(const MessageBox::Record&)> hook;
    // QPointer turns a box destroyed elsewhere into null instead of a dangling pointer.
    std::vector<QPointer<QMessageBox>> open;
    bool ending = false;
};

Seams& State()
{
    static Seams seams;
    return seams;
}

} // namespace

int MessageBox::Show(QWidget* owner, int number, const QString& title, const QString& text, Style style)
{
    Seams& seams = State();
    const Record record{number, title, text, style};
    // The record is stored and the hook called before an answer is chosen, so tests also see boxes
    // answered in advance.
    seams.shown.push_back(record);
    if (seams.hook)
        seams.hook(record);
    // Answers are chosen in this order: a queued answer, then the default answer, then the ending
    // answer, then a real box. For example, with one queued kOk and a default of kCancel, the
    // first call returns kOk and the second returns kCancel.
    if (!seams.next.empty()) {
        const int answer = seams.next.front();
        seams.next.pop_front();
        return answer;
    }
    if (seams.fallback)
        return *seams.fallback;
    const bool question = style == Style::OkCancelQuestion;
    if (seams.ending)
        return question ? kCancel : kOk;

    QMessageBox box(owner);
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(question                  ? QMessageBox::Question
                : style == Style::OkError ? QMessageBox::Critical
                                          : QMessageBox::NoIcon);
    box.setStandardButtons(question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(question ? QMessageBox::Cancel : QMessageBox::Ok);
    // The box is registered while exec runs so that CloseOpenBoxes, SetEnding and DismissBoxesOf
    // can reach it; it lives in this stack frame.
    seams.open.emplace_back(&box);
    const int result = box.exec();
    // This removes this box and also prunes entries whose boxes are already gone.
    std::erase_if(seams.open, [&box](const QPointer<QMessageBox>& p) { return p.isNull() || p == &box; });
    if (result == QMessageBox::Ok)
        return kOk;
    if (result == QMessageBox::Cancel)
        return kCancel;
    // Any other result, such as closing the window, is mapped the way Escape is.
    return question ? kCancel : kOk;
}

void MessageBox::SetNextAnswer(int button)
{
    State().next.push_back(button);
}

void MessageBox::SetDefaultAnswer(std::optional<int> button)
{
    State().fallback = button;
}

std::vector<MessageBox::Record> MessageBox::TakeShown()
{
    std::vector<Record> shown;
    // The swap empties the stored list and returns what it held.
    shown.swap(State().shown);
    return shown;
}

void MessageBox::SetShowHook(std::function<void(const Record&)> hook)
{
    State().hook = std::move(hook);
}

void MessageBox::ResetSeams()
{
    Seams& seams = State();
    seams.next.clear();
    seams.fallback.reset();
    seams.shown.clear();
    seams.hook = nullptr;
    // The open list is kept, so real boxes still running stay reachable.
    seams.ending = false;
}

void MessageBox::CloseOpenBoxes(int button)
{
    // Any button other than kCancel is treated as OK.
    const QMessageBox::StandardButton pressed = button == kCancel ? QMessageBox::Cancel : QMessageBox::Ok;
    // Copied: done() may run handlers that open or close boxes.
    const std::vector<QPointer<QMessageBox>> open = State().open;
    for (const QPointer<QMessageBox>& box : open)
        if (box)
            box->done(pressed);
}

namespace
{
// As Escape closes it: the escape button set when the box was made.
void Dismiss(QMessageBox& box)
{
    // A box with a Cancel button is a question box, as Show builds it.
    const bool question = box.standardButtons().testFlag(QMessageBox::Cancel);
    box.done(question ? QMessageBox::Cancel : QMessageBox::Ok);
}
} // namespace

void MessageBox::SetEnding(bool ending)
{
    State().ending = ending;
    // Turning ending off only lets later boxes show; boxes already dismissed stay closed.
    if (!ending)
        return;
    const std::vector<QPointer<QMessageBox>> open = State().open;
    for (const QPointer<QMessageBox>& box : open)
        if (box)
            Dismiss(*box);
}

bool MessageBox::IsEnding()
{
    return State().ending;
}

void MessageBox::DismissBoxesOf(const QWidget* owner)
{
    if (!owner)
        return;
    const std::vector<QPointer<QMessageBox>> open = State().open;
    for (const QPointer<QMessageBox>& box : open)
        if (box && DialogControls::IsOwnedBy(box, owner))
            Dismiss(*box);
}

bool MessageBox::HasBoxOf(const QWidget* owner)
{
    const std::vector<QPointer<QMessageBox>>& open = State().open;
    // A null owner gives false.
    return owner && std::any_of(open.begin(), open.end(),
                                [owner](const QPointer<QMessageBox>& box) { return box && DialogControls::IsOwnedBy(box, owner); });
}

int MessageBox::OpenBoxCount()
{
    int count = 0;
    // Only live boxes are counted; entries whose box was destroyed are skipped.
    for (const QPointer<QMessageBox>& box : State().open)
        if (box)
            ++count;
    return count;
}

} // namespace tallywick::ui
