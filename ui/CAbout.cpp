// The version window and its version rule.
#include "ui/CAbout.h"

#include "platform/system/SystemInfo.h"
#include "ui/CTallywickUiApp.h"
#include "ui/DialogControls.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <cstdint>
#include <cstdio>

namespace tallywick::ui
{

CAbout::CAbout(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(CTallywickUiApp::Text(0));
    setFixedSize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    // Centres the window on the primary screen's free area. With no screen, the default position
    // stays.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));

    // Creates three labels and tags each with its id; later steps find them again through these
    // ids. Only the notice wraps.
    const int ids[] = {kName, kVersion, kNotice};
    for (const int id : ids) {
        auto* label = new QLabel(this);
        DialogControls::SetId(label, id);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(id == kNotice);
    }
    // The rectangle, font and text tables below are parallel to ids, one entry per label, hence
    // the count 3.
    const ControlRect rects[] = {{0, 20, 370, 35}, {0, 45, 370, 60}, {16, 70, 354, 120}};
    CTallywickUiApp::MoveControls(this, ids, rects, 3);
    const int fonts[] = {0, kVersionLabelText, kNoticeText};
    if (CTallywickUiApp* app = CTallywickUiApp::GetCurrent())
        app->SetControlFonts(this, ids, fonts, 3);
    // The version label's text is set separately below from the program version, not from the
    // catalogue.
    const int texts[] = {0, -1, kNoticeText};
    CTallywickUiApp::SetControlTexts(this, ids, texts, 3);
    DialogControls::SetText(
        DialogControls::Find(this, kVersion),
        MakeVersionText(CTallywickUiApp::Text(kVersionLabelText), platform::SystemInfo::ProgramVersion()));
    // A larger font than the fixed rectangles were made for (a bold title, a scaled desktop) grows a line
    // downwards instead of cutting its text off.
    for (const int id : ids)
        if (QWidget* label = DialogControls::Find(this, id); label->sizeHint().height() > label->height())
            label->resize(label->width(), label->sizeHint().height());
}

QString CAbout::MakeVersionText(const QString& label, const std::string& fileVersion)
{
    unsigned parts[4] = {0, 0, 0, 0};
    char tail = 0;
    uint32_t sum = 0;
    if (std::sscanf(fileVersion.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &tail) == 4 &&
        parts[0] <= 0xFFFF && parts[1] <= 0xFFFF && parts[2] <= 0xFFFF && parts[3] <= 0xFFFF) {
        const uint32_t mostSignificant = (parts[0] << 16) | parts[1];
        const uint32_t leastSignificant = (parts[2] << 16) | parts[3];
        sum = mostSignificant + (leastSignificant >> 16);
    }
    char text[64];
    // The leading space separates the label. The low half is padded to at least two digits, so 5
    // gives "05", but a value such as 300 prints in full as "300".
    std::snprintf(text, sizeof text, " %u.%02u", sum >> 16, sum & 0xFFFF);
    return label + QString::fromLatin1(text);
}

// A left-button release anywhere in the window accepts it. Other buttons keep the dialog's default
// handling.
void CAbout::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        accept();
    else
        QDialog::mouseReleaseEvent(event);
}

} // namespace tallywick::ui
