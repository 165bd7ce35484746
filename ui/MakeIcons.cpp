// Build tool: writes the program's icon as PNG files in the icon theme's layout,
// <folder>/hicolor/<n>x<n>/apps/tallywick.png for every theme size.
#include "ui/TallywickIcon.h"

#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icons folder>\n", argv[0]);
        return 2;
    }
    for (const int size : tallywick::ui::TallywickIcon::kSizes) {
        const QString folder =
            QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(folder) ||
            !tallywick::ui::TallywickIcon::Draw(size).save(folder + "/tallywick.png")) {
            std::fprintf(stderr, "cannot write %s/tallywick.png\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
