// tallyctl: Tallywick's job logs from the command line, and the collector as a service.
#include "app/CTallywickApp.h"
#include "app/Installation.h"
#include "tools/tallyctl/TallyCtl.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace
{

// `report` draws charts, which need Qt Widgets; this program links none. The program that does,
// tallywick-report, takes the same command line and runs it in this process's place: the one beside this
// program file, or else the one of the installation named (a copy of tallyctl may lie elsewhere). Without
// either, tallyctl runs the report itself and can write only its CSV.
void RunReportProgram(char** argv, const std::string& installation)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program;
    if (n > 0) {
        program.assign(self, static_cast<size_t>(n));
        program = program.substr(0, program.rfind('/') + 1) + "tallywick-report";
    }
    if ((program.empty() || ::access(program.c_str(), X_OK) != 0) && !installation.empty())
        program = installation + "/tallywick-report";
    if (program.empty() || ::access(program.c_str(), X_OK) != 0)
        return;
    argv[0] = program.data();
    ::execv(program.c_str(), argv);
    std::cerr << "tallyctl: cannot start " << program << ": " << std::strerror(errno) << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object without windows: the catalogue, the plug-in table, the diagnostic log. Every
    // setting comes from the installation in use, which need not be the folder of this program file.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string installation = tallywick::tools::TallyCtl::InstallationArgument(arguments);
    const size_t at = installation.empty() ? 0 : (arguments[0] == "--installation" ? 2 : 1);
    if (at < arguments.size() && arguments[at] == "report")
        RunReportProgram(argv, installation);
    if (!installation.empty())
        tallywick::app::Installation::SetInstallFolder(installation);
    tallywick::app::CTallywickApp app;
    app.GetLog().Init();
    tallywick::tools::TallyCtl command(std::cout, std::cerr);
    const int status = command.Run(arguments);
    std::cout.flush();
    return status;
}
