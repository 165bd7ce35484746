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

// The prepared answer, when a test gave one.
std::optional<QString> PreparedAnswer(const QString& caption)
{
    Seams& seams = State();
    ++seams.asked;
    seams.caption = caption;
    std::optional<QString> answer = seams.next;
    seams.next.reset();
    return answer;
}

} // namespace

QString FileDialog::GetSaveFileName(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter)
{
    if (const std::optional<QString> answer = PreparedAnswer(caption))
        return *answer;
    return QFileDialog::getSaveFileName(parent, caption, start, filter);
}

QString FileDialog::GetOpenFileName(QWidget* parent, const QString& caption, const QString& start,
                                    const QString& filter)
{
    if (const std::optional<QString> answer = PreparedAnswer(caption))
        return *answer;
    return QFileDialog::getOpenFileName(parent, caption, start, filter);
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
