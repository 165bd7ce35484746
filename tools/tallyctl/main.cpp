// tallyctl: Tallywick's job logs from the command line, and the collector as a service.
#include "app/CTallywickApp.h"
#include "tools/tallyctl/TallyCtl.h"

#include <iostream>

int main(int argc, char** argv)
{
    // The application object without windows: the catalogue, the plug-in table, the diagnostic log. Every
    // setting comes from the installation in use, which need not be the folder of this program file.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string installation = tallywick::tools::TallyCtl::InstallationArgument(arguments);
    if (!installation.empty())
        tallywick::app::CTallywickApp::SetInstallFolder(installation);
    tallywick::app::CTallywickApp app;
    app.GetLog().Init();
    tallywick::tools::TallyCtl command(std::cout, std::cerr);
    const int status = command.Run(arguments);
    std::cout.flush();
    return status;
}
