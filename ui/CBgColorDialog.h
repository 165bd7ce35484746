// The dialog base that paints a dialog and the backgrounds of its controls in one solid colour. The job log
// viewer, the printer list, the printer selection and the column settings dialogs derive from it.
#pragma once

#include <QDialog>
#include <QRgb>

namespace tallywick::ui
{

class CBgColorDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr QRgb kWhite = 0xFFFFFF;

    // colour is an RGB value (0xRRGGBB); the dialog's background and that of every control without a
    // background of its own (labels, check boxes, group boxes) take it. Edit fields, lists and buttons keep
    // theirs.
    explicit CBgColorDialog(QWidget* parent = nullptr, QRgb colour = kWhite);

    QRgb GetBgColor() const { return m_colour; }
    void SetBgColor(QRgb colour);

private:
    QRgb m_colour;
};

} // namespace tallywick::ui
