// tallyctl: Tallywick's job logs from the command line, and the collector as a service.
#include "app/CTallywickApp.h"
#include "store/DatabaseErrors.h"
#include "tools/tallyctl/TallyCtl.h"

#include <iostream>

int main(int argc, char** argv)
{
    // The application object without windows: the catalogue, the plug-in table, the diagnostic log.
    tallywick::app::CTallywickApp app;
    app.GetLog().Init();
    app.LoadIgnoredStates();
    tallywick::store::DatabaseErrors::SetIgnoredStates(app.GetIgnoredStates());
    std::vector<std::string> arguments(argv + 1, argv + argc);
    tallywick::tools::TallyCtl command(std::cout, std::cerr);
    const int status = command.Run(arguments);
    std::cout.flush();
    return status;
}
