// The program's icon, drawn in code so that every size is sharp: a teal tile with a sheet of paper marked
// with a tally (four strokes and a fifth across). The build writes it as PNG files in the icon theme sizes
// for the desktop entries; the program draws it for its windows and the tray.
#pragma once

#include <QIcon>
#include <QImage>

namespace tallywick::ui
{

class TallywickIcon
{
public:
    // The theme sizes the build writes: 16, 22, 24, 32, 48, 64, 128, 256.
    static constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

    // The icon at size x size pixels, on a transparent background.
    static QImage Draw(int size);
    // Every theme size in one icon.
    static QIcon Make();
};

} // namespace tallywick::ui
