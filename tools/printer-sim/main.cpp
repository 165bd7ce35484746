// tallywick-printer-sim: plays one or more large-format printers on loopback sockets for tests and the demo,
// or writes a fleet of them (--make-fleet) to play.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <unistd.h>

#include "tools/printer-sim/FleetMaker.h"

#include "tools/printer-sim/SimOptions.h"
#include "tools/printer-sim/SimPrinter.h"
#include "tools/printer-sim/SimServer.h"

namespace
{

// The write end of the stop pipe. It is set before the handlers are installed, so a signal never
// writes to -1.
int g_stopWrite = -1;

void OnStopSignal(int)
{
    // Only a write runs in the handler, and write is async-signal-safe. The byte's value does not
    // matter; the write only makes stopFd readable so Run returns.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopWrite, &byte, 1);
}

// --make-fleet: the fleet file on standard output, the printer table where --printers-out says.
int MakeFleet(const std::vector<std::string>& arguments)
{
    using tallywick::tools::FleetMaker;
    tallywick::tools::FleetPlan plan;
    // Both the build's tools/ and the installation lie beside the driver package folder.
    std::error_code ignored;
    // Goes two levels up from the running executable and then into driver. If the link cannot be
    // read, the path is empty and this leaves the relative "driver".
    plan.driverDir =
        (std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().parent_path() / "driver")
            .string();
    std::string error;
    if (!FleetMaker::Parse(arguments, &plan, &error)) {
        std::cerr << "tallywick-printer-sim: " << error << "\n";
        return 2;
    }
    // The table is written before the fleet file, so when it cannot be written nothing reaches
    // standard output and the exit code is 1.
    if (!plan.printersOut.empty()) {
        std::ofstream table(plan.printersOut, std::ios::binary | std::ios::trunc);
        table << FleetMaker::PrinterTable(plan);
        table.close();
        if (!table) {
            std::cerr << "tallywick-printer-sim: cannot write " << plan.printersOut << "\n";
            return 1;
        }
    }
    std::cout << FleetMaker::FleetFile(plan);
    std::cout.flush();
    // Exit 0 only if writing and flushing standard output both succeeded.
    return std::cout ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tallywick::tools;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // --make-fleet is checked before normal option parsing, so its arguments never reach
    // SimOptions.
    if (FleetMaker::Asked(arguments))
        return MakeFleet(arguments);
    std::vector<PrinterConfig> configs;
    std::string error;
    bool help = false;
    if (!SimOptions::Parse(arguments, &configs, &error, &help)) {
        std::cerr << "tallywick-printer-sim: " << error << "\n" << SimOptions::Usage();
        return 2;
    }
    if (help) {
        std::cout << SimOptions::Usage();
        return 0;
    }

    std::vector<std::unique_ptr<SimPrinter>> printers;
    for (const PrinterConfig& config : configs) {
        std::vector<std::vector<uint8_t>> records;
        // A printer without a records file starts with an empty record list.
        if (!config.recordsFile.empty() && !SimPrinter::LoadRecords(config.recordsFile, &records, &error)) {
            std::cerr << "tallywick-printer-sim: " << config.name << ": " << error << "\n";
            return 2;
        }
        printers.push_back(std::make_unique<SimPrinter>(config, std::move(records)));
    }

    int stopPipe[2];
    // O_CLOEXEC keeps both pipe ends out of any program started through exec.
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
        std::perror("tallywick-printer-sim: pipe");
        return 1;
    }
    g_stopWrite = stopPipe[1];
    // Value-initialised, so sa_flags is zero and SA_RESTART is not set.
    struct sigaction action {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a client that has closed its socket fails with EPIPE
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    SimServer server;
    if (!server.Bind(std::move(printers), &error)) {
        std::cerr << "tallywick-printer-sim: " << error << "\n";
        return 1;
    }
    for (const std::string& line : server.ReadyLines())
        std::cout << line << "\n";
    // Flushed so that a parent reading standard output sees every ready line before Run blocks.
    std::cout.flush();

    server.Run(stopPipe[0]);
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
    return 0;
}
