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

    // ---- Seams for tests ----
    // The answer of the next dialog: a path, or an empty text for Cancel. One dialog takes it.
    static void SetNextFileName(const QString& path);
    // How many dialogs were asked for since the last call (the count is reset), and the last caption.
    static int TakeAskedCount(QString* lastCaption = nullptr);
    static void ResetSeams();
};

} // namespace tallywick::ui
