// tallywick-report: `tallyctl report` with the PDF drawing, which needs Qt Widgets for the charts. It runs
// without a display (Qt's offscreen platform) so that a timer, a cron job or a shell over ssh can use it;
// tallyctl starts it for `report`, and it takes tallyctl's command line.
#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "tools/report/ReportPdf.h"
#include "tools/tallyctl/TallyCtl.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    // Never a window: no display is needed and none is used even when there is one.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string installation = tallywick::tools::TallyCtl::InstallationArgument(arguments);
    if (!installation.empty())
        tallywick::app::Installation::SetInstallFolder(installation);
    tallywick::app::CTallywickApp app;
    app.GetLog().Init();
    tallywick::tools::TallyCtl::SetReportWriter(&tallywick::tools::ReportPdf::Write);
    tallywick::tools::TallyCtl command(std::cout, std::cerr);
    const int status = command.Run(arguments);
    std::cout.flush();
    return status;
}
