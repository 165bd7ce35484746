// One background colour for a dialog and its controls, through the palette that the controls inherit.
#include "ui/CBgColorDialog.h"

#include <QPalette>

namespace tallywick::ui
{

CBgColorDialog::CBgColorDialog(QWidget* parent, QRgb colour) : QDialog(parent), m_colour(colour)
{
    SetBgColor(colour);
}

void CBgColorDialog::SetBgColor(QRgb colour)
{
    m_colour = colour & 0xFFFFFF;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(m_colour));
    setPalette(palette);
    setAutoFillBackground(true);
}

} // namespace tallywick::ui
