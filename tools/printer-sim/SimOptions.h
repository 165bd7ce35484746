// The simulator's command line and fleet file, turned into one configuration per printer.
#pragma once

#include <string>
#include <vector>

#include "tools/printer-sim/PrinterConfig.h"

namespace tallywick::tools
{

class SimOptions
{
public:
    // Parses the arguments (without the program name). With --fleet, the options on the command line are the
    // defaults and each section of the fleet file (one printer) overrides them with keys of the same names
    // (Family, Model, Serial, Status, Tcp, Snmp, Community, Records, Random, NewJobEvery, Burst, ClockFile,
    // Silent, Garbage, Delay, SerialAfter, Seed). False with a reason for an unknown option, a bad value or
    // an unreadable fleet.
    static bool Parse(const std::vector<std::string>& arguments, std::vector<PrinterConfig>* printers,
                      std::string* error, bool* helpAsked);

    static std::string Usage();

private:
    // Applies one option by its name (without "--", lower case, e.g. "new-job-every") to config.
    static bool Apply(const std::string& name, const std::string& value, PrinterConfig* config,
                      std::string* error);
};

} // namespace tallywick::tools
