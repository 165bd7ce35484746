// The save-file dialog wrapper.
#include "ui/FileDialog.h"

#include <QFileDialog>

namespace tallywick::ui
{

namespace
{

struct Seams {
    std::optional<QString> next;
    int asked = 0;
    QString caption;
};

Seams& State()
{
    static Seams seams;
    return seams;
}

} // namespace

QString FileDialog::GetSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter)
{
    Seams& seams = State();
    ++seams.asked;
    seams.caption = caption;
    if (seams.next) {
        const QString answer = *seams.next;
        seams.next.reset();
        return answer;
    }
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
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
    seams.asked = 0;
    return asked;
}

void FileDialog::ResetSeams()
{
    State() = Seams();
}

} // namespace tallywick::ui
