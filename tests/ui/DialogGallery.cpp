// Not a test: shows the small dialogs on a real display for a few seconds each, to look at them (screenshots
// under Xvfb). Run with the installation folder in TALLYWICK_INSTALL_DIR: dialog-gallery wait|version [ms].
#include "ui/CAbout.h"
#include "ui/CTallywickUiApp.h"
#include "ui/CWaitDlg.h"

#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    tallywick::ui::CTallywickUiApp app;
    const char* which = argc > 1 ? argv[1] : "wait";
    const int ms = argc > 2 ? std::atoi(argv[2]) : 8000;
    QTimer::singleShot(ms, [] { QCoreApplication::exit(0); });
    if (std::strcmp(which, "version") == 0) {
        tallywick::ui::CAbout about;
        about.show();
        return QApplication::exec();
    }
    tallywick::ui::CWaitDlg wait;
    wait.Start(tallywick::ui::CTallywickUiApp::Text(0), 1000000, false);
    const int result = QApplication::exec();
    wait.Stop();
    return result;
}
