// Tallywick: the tray-resident program that collects the job logs of large-format printers.
#include "ui/CTallywickDlg.h"
#include "ui/CTallywickUiApp.h"
#include "ui/SessionEnd.h"
#include "ui/TallywickIcon.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "Tallywick needs a desktop session: no display is set (DISPLAY, WAYLAND_DISPLAY).\n");
        return 1;
    }
    QApplication qt(argc, argv);
    // A tray program: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("Tallywick");
    QGuiApplication::setDesktopFileName("tallywick");
    QApplication::setWindowIcon(tallywick::ui::TallywickIcon::Make());

    tallywick::ui::CTallywickUiApp app;
    // The end of the session and SIGTERM end the program as the end of a Windows session does.
    tallywick::ui::SessionEnd sessionEnd([&app] {
        if (tallywick::ui::CTallywickDlg* window = app.GetMainDialog())
            window->ShutDown(tallywick::ui::CTallywickDlg::kShutDownSessionEnd);
        else
            QCoreApplication::exit(0);
    });

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!app.InitInstance(arguments))
        return 0;
    QApplication::exec();
    return app.ExitInstance();
}
