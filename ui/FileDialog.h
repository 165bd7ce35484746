// The save-file dialog behind a thin wrapper that tests answer in advance.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tallywick::ui
{

class FileDialog
{
public:
    // Asks for the name of a file to save: caption, the folder or file name to start from, and filters in
    // Qt's form ("CSV files (*.csv)"). Returns the chosen path, or an empty text when the user cancelled.
    // With an answer prepared, returns it at once without showing anything.
    static QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter);

    // Asks for an existing file to open; the same answers and seams as GetSaveFileName.
    static QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& start,
                                   const QString& filter);

    // The program is ending: the open dialogs close as Cancel would, and the ones asked for from now on
    // answer Cancel at once, unshown. False lets them show again.
    static void SetEnding(bool ending);
    // Closes, as Cancel would, the open dialogs whose parent is owner or one of its children.
    static void CloseDialogsOf(const QWidget* owner);
    // True while a dialog whose parent is owner or one of its children has not returned yet.
    static bool HasDialogOf(const QWidget* owner);

    // ---- Seams for tests ----
    // The answer of the next dialog: a path, or an empty text for Cancel. One dialog takes it.
    static void SetNextFileName(const QString& path);
    // How many dialogs were asked for since the last call (the count is reset), and the last caption; a
    // dialog answered Cancel because the program ends counts too.
    static int TakeAskedCount(QString* lastCaption = nullptr);
    static void ResetSeams();
};

} // namespace tallywick::ui
