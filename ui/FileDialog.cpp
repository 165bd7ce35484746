// The save-file dialog wrapper.
#include "ui/FileDialog.h"

#include "ui/DialogControls.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <vector>

namespace tallywick::ui
{

namespace
{

struct Seams {
    // The prepared answer, consumed by the next dialog that is asked for.
    std::optional<QString> next;
    // Counts every dialog asked for, whether it was prepared, ended or shown.
    int asked = 0;
    QString caption;
    // Set by SetEnding; it makes dialogs without a prepared answer answer Cancel at once.
    bool ending = false;
};

// The dialogs open now (user-interface thread only).
std::vector<QPointer<QFileDialog>>& OpenDialogs()
{
    // QPointer entries become null when their dialog is destroyed, so the loops skip stale entries
    // and Run prunes them.
    static std::vector<QPointer<QFileDialog>> open;
    return open;
}

Seams& State()
{
    static Seams seams;
    return seams;
}

// The prepared answer, when a test gave one.
std::optional<QString> PreparedAnswer(const QString& caption)
{
    Seams& seams = State();
    // Counted before the answer is chosen, so dialogs that are really shown are counted too.
    ++seams.asked;
    seams.caption = caption;
    std::optional<QString> answer = seams.next;
    seams.next.reset();
    // A prepared answer takes precedence over ending; only without one does ending give the empty
    // text.
    if (!answer && seams.ending)
        answer = QString();
    return answer;
}

// A dialog object rather than the static calls, so that an end of the program can close it.
QString Run(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
            QFileDialog::AcceptMode mode)
{
    const QFileInfo startInfo(start);
    // isDir checks the file system, so a path that does not exist yet is treated as a file name:
    // "/data/out.csv" opens in "/data" with "out.csv" selected.
    const bool folder = start.isEmpty() || startInfo.isDir();
    QFileDialog dialog(parent, caption, folder ? start : startInfo.path(), filter);
    dialog.setAcceptMode(mode);
    // Saving accepts a new name, while opening requires an existing file.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!folder)
        dialog.selectFile(startInfo.fileName());
    // Registered before exec so that SetEnding or CloseDialogsOf can reject the dialog while its
    // nested event loop runs.
    OpenDialogs().emplace_back(&dialog);
    const int result = dialog.exec();
    // Removes this dialog together with any entries whose dialogs are gone.
    std::erase_if(OpenDialogs(),
                  [&dialog](const QPointer<QFileDialog>& p) { return p.isNull() || p == &dialog; });
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString FileDialog::GetSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter)
{
    if (const std::optional<QString> answer = PreparedAnswer(caption))
        return *answer;
    return Run(parent, caption, start, filter, QFileDialog::AcceptSave);
}

QString FileDialog::GetOpenFileName(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter)
{
    if (const std::optional<QString> answer = PreparedAnswer(caption))
        return *answer;
    return Run(parent, caption, start, filter, QFileDialog::AcceptOpen);
}

void FileDialog::SetEnding(bool ending)
{
    State().ending = ending;
    if (!ending)
        return;
    // Iterates a copy, since closing dialogs can run code that changes the list.
    const std::vector<QPointer<QFileDialog>> open = OpenDialogs();
    for (const QPointer<QFileDialog>& dialog : open)
        if (dialog)
            dialog->reject();
}

void FileDialog::CloseDialogsOf(const QWidget* owner)
{
    const std::vector<QPointer<QFileDialog>> open = OpenDialogs();
    // A null owner matches nothing, so nothing is closed.
    for (const QPointer<QFileDialog>& dialog : open)
        if (dialog && owner && DialogControls::IsOwnedBy(dialog, owner))
            dialog->reject();
}

bool FileDialog::HasDialogOf(const QWidget* owner)
{
    for (const QPointer<QFileDialog>& dialog : OpenDialogs())
        if (dialog && owner && DialogControls::IsOwnedBy(dialog, owner))
            return true;
    return false;
}

void FileDialog::SetNextFileName(const QString& path)
{
    State().next = path;
}

int FileDialog::TakeAskedCount(QString* lastCaption)
{
    Seams& seams = State();
    if (lastCaption)
        *lastCaption = seams.caption;
    const int asked = seams.asked;
    // Only the count is reset; the last caption stays until ResetSeams.
    seams.asked = 0;
    return asked;
}

void FileDialog::ResetSeams()
{
    // Clears the prepared answer, the count, the caption and the ending flag; the list of open
    // dialogs is kept.
    State() = Seams();
}

} // namespace tallywick::ui
